#pragma once

#include <string>

typedef struct _GtkWindow GtkWindow;

namespace quvo {

// Hands an address to the desktop's default application for its scheme (the browser, the
// mail program). Which addresses may leave the web view is decided before this is called.
// The program makes one and hands it to every page; tests pass a stand-in.
class ExternalOpener {
 public:
  virtual ~ExternalOpener() = default;
  // `parent` is the window the request comes from, or null. False when nothing took the
  // address: no installed application handles its scheme, or the one that does failed.
  virtual bool open(const std::string& address, GtkWindow* parent) = 0;
};

// The desktop's opener: gtk_show_uri_on_window. A scheme no installed application handles
// is refused; nothing opens and only the scheme is logged, never the address.
class DesktopOpener final : public ExternalOpener {
 public:
  bool open(const std::string& address, GtkWindow* parent) override;
};

}  // namespace quvo
