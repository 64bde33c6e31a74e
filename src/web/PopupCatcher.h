#pragma once

#include "platform/Clock.h"

#include <functional>
#include <optional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace quvo {

// Stands in for a window the page opened without an address: an invisible web view that
// is never placed in a window. It waits up to 15 s for the window's first real address,
// hands that on and finishes; it also finishes when the page closes the window, or when
// the time is up, whichever comes first.
class PopupCatcher {
 public:
  static constexpr double kLimitSeconds = 15.0;

  using Open = std::function<void(const std::string& address)>;
  using Finished = std::function<void(PopupCatcher&)>;

  // `related` is the web view that opened the window: the engine requires the new view to
  // share its web process. The new view gets settings and page scripts of its own, so
  // none of the program's page code runs in it. The time limit runs on `clock`.
  PopupCatcher(WebKitWebView* related, Clock& clock, Open open, Finished finished);
  ~PopupCatcher();
  PopupCatcher(const PopupCatcher&) = delete;
  PopupCatcher& operator=(const PopupCatcher&) = delete;

  WebKitWebView* webView() const { return m_webView; }
  bool done() const { return m_done; }

  // Whether a navigation of the caught window may go on: only to "about:" addresses (or
  // to none at all).
  static bool staysOpen(const std::optional<std::string>& address);
  // The window went for a real address: it is handed to `open` unless it is page data
  // ("blob", "data"), and the catcher finishes. Nothing once finished.
  void caught(const std::string& address);
  // Stops the view and calls `finished`, once; later calls do nothing.
  void finish();

 private:
  static int onDecidePolicy(WebKitWebView*, void* decision, int type, void* self);
  static void onClose(WebKitWebView*, void* self);

  WebKitWebView* m_webView = nullptr;
  Open m_open;
  Finished m_finished;
  bool m_done = false;
  Timer m_limit;
};

}  // namespace quvo
