/*
 * Runs a hidden web view just long enough to learn where a pop-up is heading. The policy handler
 * lets blank navigations through and cancels the first real one, passing its address to the opener
 * callback. That, a close from the page or the timer all end in the same one-time finish.
 */
#include "web/PopupCatcher.h"

#include "platform/Escaped.h"

#include <webkit2/webkit2.h>

namespace quvo {

PopupCatcher::PopupCatcher(WebKitWebView* related, Clock& clock, Open open, Finished finished)
    : m_open(std::move(open)), m_finished(std::move(finished)) {
  m_webView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, nullptr));
  // Takes over the new widget's floating reference, which the destructor gives back.
  g_object_ref_sink(m_webView);
  g_signal_connect(m_webView, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(m_webView, "close", G_CALLBACK(onClose), this);
  m_limit = clock.after(kLimitSeconds, [this] { finish(); });
}

PopupCatcher::~PopupCatcher() {
  m_limit.cancel();
  // The handlers hold a raw pointer to this object, so they must go before it does, even if
  // something else keeps the view alive.
  g_signal_handlers_disconnect_by_data(m_webView, this);
  webkit_web_view_stop_loading(m_webView);
  g_object_unref(m_webView);
}

bool PopupCatcher::staysOpen(const std::optional<std::string>& address) {
  const char* scheme = address ? g_uri_peek_scheme(address->c_str()) : nullptr;
  // An address without a scheme counts as blank, so a missing one stays open just as "about:blank"
  // does, while an https one does not.
  return !scheme || std::string_view(scheme) == "about";
}

void PopupCatcher::caught(const std::string& address) {
  if (m_done) return;
  const char* scheme = g_uri_peek_scheme(address.c_str());
  const std::string_view name = scheme ? scheme : "";
  // Page data reached by a pop-up is dropped, not downloaded.
  if (name != "blob" && name != "data") m_open(address);
  finish();
}

void PopupCatcher::finish() {
  if (m_done) return;
  // Set before the callback runs, so a nested call returns at once.
  m_done = true;
  m_limit.cancel();
  webkit_web_view_stop_loading(m_webView);
  m_finished(*this);
}

int PopupCatcher::onDecidePolicy(WebKitWebView*, void* decision, int type, void* self) try {
  auto* catcher = static_cast<PopupCatcher*>(self);
  // FALSE leaves responses to WebKit's default handling; the other decision types carry the
  // navigation action read below.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::optional<std::string> address;
  if (uri && *uri) address = uri;
  if (!catcher->m_done && staysOpen(address)) {
    webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
  }
  // Cancelled first, then handed on: the window itself never loads anything real.
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  if (address) catcher->caught(*address);
  return TRUE;
} catch (...) {
  // An exception must not unwind into the C code that emitted the signal.
  logEscaped("PopupCatcher::onDecidePolicy");
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

void PopupCatcher::onClose(WebKitWebView*, void* self) try {
  static_cast<PopupCatcher*>(self)->finish();
} catch (...) {
  logEscaped("PopupCatcher::onClose");
}

}  // namespace quvo
