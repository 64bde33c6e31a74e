#pragma once

#include <sigc++/sigc++.h>

#include <set>

typedef struct _GtkWidget GtkWidget;
typedef struct _GObject GObject;

namespace quvo {

// Whether one of Quvo's menus is open (a menu of the menu bar, a context menu, a menu
// of the indicator, a popover menu).
class MenuWatch {
 public:
  using Signal = sigc::signal<void()>;

  virtual ~MenuWatch() = default;
  // The first menu opened while none was open.
  Signal& signalOpened() { return m_opened; }
  // The last open menu closed.
  Signal& signalClosed() { return m_closed; }

 protected:
  Signal m_opened;
  Signal m_closed;
};

// The real watch: every menu widget of the process that is mapped on screen.
class GtkMenuWatch final : public MenuWatch {
 public:
  GtkMenuWatch();
  ~GtkMenuWatch() override;
  GtkMenuWatch(const GtkMenuWatch&) = delete;
  GtkMenuWatch& operator=(const GtkMenuWatch&) = delete;

  bool anyOpen() const { return !m_open.empty(); }

 private:
  void mapped(GtkWidget* menu, bool on);
  // A menu that is destroyed while open never reports its unmap; its end still counts.
  static void forget(void* self, GObject* menu);

  std::set<GtkWidget*> m_open;
  unsigned long m_mapHook = 0;
  unsigned long m_unmapHook = 0;
};

}  // namespace quvo
