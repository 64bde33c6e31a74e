#include "web/NavigationPolicy.h"

#include "model/AppState.h"
#include "model/L.h"
#include "platform/Escaped.h"
#include "web/ExternalOpener.h"
#include "web/WebClient.h"

#include <glibmm/main.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>

namespace quvo {

namespace {

constexpr std::array<std::string_view, 6> kExternalSchemes = {"http", "https", "mailto", "tel", "sms", "facetime"};
constexpr std::array<std::string_view, 3> kInPageSchemes = {"blob", "data", "about"};

std::string lower(const std::string& text) {
  gchar* folded = g_utf8_strdown(text.c_str(), static_cast<gssize>(text.size()));
  std::string out = folded ? folded : "";
  g_free(folded);
  return out;
}

std::optional<std::string> text(const char* value) {
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace

NavigationPolicy::NavigationPolicy(WebKitWebView* view, AppState& state, Clock& clock, PagePanels& panels,
                                   ExternalOpener& opener)
    : m_state(state), m_clock(clock), m_panels(panels), m_opener(opener), m_view(WEBKIT_WEB_VIEW(g_object_ref(view))) {
  g_signal_connect(m_view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(m_view, "create", G_CALLBACK(onCreate), this);
  g_signal_connect(m_view, "run-file-chooser", G_CALLBACK(onFileChooser), this);
  g_signal_connect(m_view, "permission-request", G_CALLBACK(onPermission), this);
  g_signal_connect(m_view, "script-dialog", G_CALLBACK(onScriptDialog), this);
  g_signal_connect(m_view, "print", G_CALLBACK(onPrint), this);
  m_lockedChanged = m_state.locked.signalChanged().connect(sigc::mem_fun(*this, &NavigationPolicy::blockedChanged));
  m_panicChanged = m_state.panic.signalChanged().connect(sigc::mem_fun(*this, &NavigationPolicy::blockedChanged));
}

NavigationPolicy::~NavigationPolicy() {
  m_lockedChanged.disconnect();
  m_panicChanged.disconnect();
  m_release.disconnect();
  g_signal_handlers_disconnect_by_data(m_view, this);
  // Whatever the page still waits for gets its answer: "no", "cancelled".
  for (auto& pending : m_pending) {
    pending.panel.reset();
    refuse(pending.object, pending.dialog);
  }
  m_pending.clear();
  m_catchers.clear();
  m_retired.clear();
  g_object_unref(m_view);
}

void NavigationPolicy::refuse(void* object, bool dialog) {
  if (!object) return;
  if (dialog) {
    // A confirmation answers false and a prompt null when closed unanswered.
    auto* script = static_cast<WebKitScriptDialog*>(object);
    if (webkit_script_dialog_get_dialog_type(script) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
      webkit_script_dialog_confirm_set_confirmed(script, FALSE);
    }
    webkit_script_dialog_close(script);
    webkit_script_dialog_unref(script);
  } else {
    auto* request = static_cast<WebKitFileChooserRequest*>(object);
    webkit_file_chooser_request_cancel(request);
    g_object_unref(request);
  }
}

void NavigationPolicy::blockedChanged() {
  if (!m_state.blocked()) {
    showHeldAlerts();
    return;
  }
  // The lock came while a panel was open: it goes now, before the cover is drawn over a
  // dialog that would stay above it.
  std::vector<Pending> open;
  open.swap(m_pending);
  for (auto& pending : open) {
    // A held alert on show has been seen once already: it just closes.
    if (pending.object && pending.dialog) {
      auto* script = static_cast<WebKitScriptDialog*>(pending.object);
      if (webkit_script_dialog_get_dialog_type(script) == WEBKIT_SCRIPT_DIALOG_ALERT) {
        holdAlert(webkit_script_dialog_get_message(script));
      }
    }
    pending.panel.reset();  // closed: its answer never comes
    refuse(pending.object, pending.dialog);
  }
}

void NavigationPolicy::holdAlert(const char* message) {
  if (m_heldAlert) {
    ++m_moreHeldAlerts;
    return;
  }
  // The engine hands over valid UTF-8; a text of any length is cut to what a panel shows.
  std::string text = message ? message : "";
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) &&
      g_utf8_strlen(text.data(), static_cast<gssize>(text.size())) > kHeldAlertChars) {
    text.resize(static_cast<std::size_t>(g_utf8_offset_to_pointer(text.data(), kHeldAlertChars) - text.data()));
    text += "…";
  }
  m_heldAlert = std::move(text);
}

void NavigationPolicy::showHeldAlerts() {
  if (!m_heldAlert) return;
  std::string text = std::move(*m_heldAlert);
  const std::size_t more = m_moreHeldAlerts;
  m_heldAlert.reset();
  m_moreHeldAlerts = 0;
  if (more == 1) {
    text += "\n\n" + L::t("1 more alert from this page came while Quvo was locked.");
  } else if (more > 1) {
    text += "\n\n" + L::fill(L::t("{} more alerts from this page came while Quvo was locked."), {std::to_string(more)});
  }
  // The page went on long ago: the panel only shows the text and answers nothing.
  const unsigned long id = m_nextPending++;
  m_pending.push_back({id, nullptr, true, nullptr});
  auto panel = m_panels.message(window(), {L::t("WhatsApp"), text, {L::t("OK")}}, [this, id](int) { settle(id); });
  auto it = std::find_if(m_pending.begin(), m_pending.end(), [id](const Pending& p) { return p.id == id; });
  if (it != m_pending.end()) it->panel = std::move(panel);
}

// ---- Rules ----------------------------------------------------------------------------

std::string NavigationPolicy::schemeOf(const std::string& address) {
  const char* scheme = g_uri_peek_scheme(address.c_str());  // lower-cased by GLib
  return scheme ? scheme : "";
}

bool NavigationPolicy::isExternalScheme(std::string_view scheme) {
  return std::find(kExternalSchemes.begin(), kExternalSchemes.end(), scheme) != kExternalSchemes.end();
}

bool NavigationPolicy::isInPageScheme(std::string_view scheme) {
  return std::find(kInPageSchemes.begin(), kInPageSchemes.end(), scheme) != kInPageSchemes.end();
}

bool NavigationPolicy::isWhatsAppHost(const std::optional<std::string>& address) {
  return address && WebClient::isClientAddress(*address);
}

bool NavigationPolicy::mayCapture(const std::optional<std::string>& address) {
  return address && WebClient::isClientAddress(*address);
}

void NavigationPolicy::openExternally(const std::string& address) {
  const std::string scheme = schemeOf(address);
  if (!isExternalScheme(scheme)) return;
  // A link that nothing on this computer takes (a phone number where no application calls)
  // says so rather than doing nothing.
  if (!m_opener.open(address, window())) {
    m_state.showToast(L::fill(L::t("No application on this computer opens “{}” links"), {scheme + ":"}),
                      "dialog-warning-symbolic");
  }
}

NavigationPolicy::Decision NavigationPolicy::decideNavigation(const std::optional<std::string>& address, Frame frame,
                                                              bool shouldDownload) {
  if (shouldDownload) return Decision::download;
  if (!address || address->empty()) return Decision::allow;
  const std::string scheme = schemeOf(*address);
  if (scheme.empty() || isInPageScheme(scheme)) return Decision::allow;
  if (frame == Frame::sub) return Decision::allow;
  if (isWhatsAppHost(address)) return Decision::allow;
  // Main frame or a frame inside it? The engine does not say until the response comes,
  // and then it does: a sub-frame may go anywhere, the main frame is stopped there.
  if (frame == Frame::existing && (scheme == "http" || scheme == "https")) return Decision::allow;
  openExternally(*address);
  return Decision::cancel;
}

NavigationPolicy::Decision NavigationPolicy::decideResponse(const std::optional<std::string>& address,
                                                            bool mainFrameDocument, bool canShow,
                                                            const std::optional<std::string>& contentDisposition) {
  if (mainFrameDocument && address && !isInPageScheme(schemeOf(*address)) && !isWhatsAppHost(address)) {
    openExternally(*address);
    return Decision::cancel;
  }
  if (!canShow) return Decision::download;
  if (contentDisposition && lower(*contentDisposition).rfind("attachment", 0) == 0) return Decision::download;
  return Decision::allow;
}

WebKitWebView* NavigationPolicy::createWindow(const std::optional<std::string>& address, bool userGesture) {
  // A page that opens windows by itself, in a loop or a timer, reaches nothing outside and
  // costs nothing here.
  if (!userGesture) return nullptr;
  if (address && !address->empty() && *address != "about:blank") {
    const std::string scheme = schemeOf(*address);
    if (scheme.empty()) return nullptr;
    if (scheme == "blob") {
      // A blob belongs to the page that made it: fetch it as a download of the number's
      // own view; the downloads take it from there.
      g_object_unref(webkit_web_view_download_uri(m_view, address->c_str()));
      return nullptr;
    }
    openExternally(*address);
    return nullptr;
  }
  // Catchers are web views: a few at a time, however fast the user clicks.
  if (m_catchers.size() >= kMaxCatchers) return nullptr;
  m_catchers.push_back(std::make_unique<PopupCatcher>(
      m_view, m_clock, [this](const std::string& found) { openExternally(found); },
      [this](PopupCatcher& catcher) { catcherFinished(catcher); }));
  return m_catchers.back()->webView();
}

void NavigationPolicy::catcherFinished(PopupCatcher& catcher) {
  auto it = std::find_if(m_catchers.begin(), m_catchers.end(), [&](const auto& c) { return c.get() == &catcher; });
  if (it == m_catchers.end()) return;
  // Finishing runs inside the catcher's own callbacks: release it on the next turn.
  m_retired.push_back(std::move(*it));
  m_catchers.erase(it);
  if (!m_release.connected()) {
    m_release = Glib::signal_idle().connect([this] {
      m_retired.clear();
      return false;
    });
  }
}

GtkWindow* NavigationPolicy::window() const {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(m_view));
  return (top && gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top)) ? GTK_WINDOW(top) : nullptr;
}

// ---- Engine callbacks -----------------------------------------------------------------

int NavigationPolicy::onDecidePolicy(WebKitWebView*, void* raw, int type, void* self) try {
  auto* policy = static_cast<NavigationPolicy*>(self);
  auto* decision = WEBKIT_POLICY_DECISION(raw);
  Decision verdict = Decision::allow;
  switch (static_cast<WebKitPolicyDecisionType>(type)) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const auto address = text(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
      const Frame frame = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ? Frame::existing : Frame::none;
      // A new window (a link with a target) leaves the view only on the user's gesture.
      if (frame == Frame::none && !webkit_navigation_action_is_user_gesture(action)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      // A link with a "download" attribute goes on here; the engine downloads it itself.
      verdict = policy->decideNavigation(address, frame);
      break;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      WebKitURIResponse* response = webkit_response_policy_decision_get_response(responseDecision);
      const auto address = text(webkit_uri_response_get_uri(response));
      std::optional<std::string> disposition;
      if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
        disposition = text(soup_message_headers_get_one(headers, "Content-Disposition"));
      }
      verdict = policy->decideResponse(address,
                                       webkit_response_policy_decision_is_main_frame_main_resource(responseDecision),
                                       webkit_response_policy_decision_is_mime_type_supported(responseDecision),
                                       disposition);
      break;
    }
    default:
      return FALSE;
  }
  switch (verdict) {
    case Decision::allow:
      webkit_policy_decision_use(decision);
      break;
    case Decision::cancel:
      webkit_policy_decision_ignore(decision);
      break;
    case Decision::download:
      webkit_policy_decision_download(decision);
      break;
  }
  return TRUE;
} catch (...) {
  logEscaped("NavigationPolicy::onDecidePolicy");
  // Undecided: the navigation does not happen.
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(raw));
  return TRUE;
}

void* NavigationPolicy::onCreate(WebKitWebView*, void* action, void* self) try {
  auto* navigation = static_cast<WebKitNavigationAction*>(action);
  const auto address = text(webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation)));
  return static_cast<NavigationPolicy*>(self)->createWindow(address,
                                                            webkit_navigation_action_is_user_gesture(navigation));
} catch (...) {
  logEscaped("NavigationPolicy::onCreate");
  return nullptr;  // no window
}

int NavigationPolicy::onPermission(WebKitWebView* view, void* raw, void*) try {
  auto* request = WEBKIT_PERMISSION_REQUEST(raw);
  bool grant = false;
  // The engine names no origin for a capture request; the page shown is the one asking,
  // and a frame of another site cannot ask unless that page lets it.
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    grant = !webkit_user_media_permission_is_for_display_device(media) && mayCapture(text(webkit_web_view_get_uri(view)));
  } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    // The names of the cameras and microphones, for choosing one in a call.
    grant = mayCapture(text(webkit_web_view_get_uri(view)));
  }
  // Geolocation, notifications (the page's go through the program's own bridge), pointer
  // lock, screen capture, storage access and the rest are refused.
  if (grant) webkit_permission_request_allow(request);
  else webkit_permission_request_deny(request);
  return TRUE;
} catch (...) {
  logEscaped("NavigationPolicy::onPermission");
  webkit_permission_request_deny(WEBKIT_PERMISSION_REQUEST(raw));
  return TRUE;
}

int NavigationPolicy::onFileChooser(WebKitWebView*, void* request, void* self) try {
  static_cast<NavigationPolicy*>(self)->chooseFiles(request);
  return TRUE;
} catch (...) {
  logEscaped("NavigationPolicy::onFileChooser");
  static_cast<NavigationPolicy*>(self)->dropUnanswered(request);
  return TRUE;
}

int NavigationPolicy::onScriptDialog(WebKitWebView*, void* raw, void* self) try {
  auto* policy = static_cast<NavigationPolicy*>(self);
  auto* dialog = static_cast<WebKitScriptDialog*>(raw);
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    // Leaving is always fine: a page must not hold up load() or reload().
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    return TRUE;
  }
  if (policy->m_state.blocked()) {
    // Nothing shows over the cover, and the page is not left waiting for the user (an
    // unanswered dialog stops its scripts, notifications included): answered now.
    // Handled here and now (not kept): a confirmation says false, a prompt null.
    if (type == WEBKIT_SCRIPT_DIALOG_ALERT) {
      policy->holdAlert(webkit_script_dialog_get_message(dialog));
    } else if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
    }
    return TRUE;
  }
  policy->showDialog(dialog);
  return TRUE;
} catch (...) {
  logEscaped("NavigationPolicy::onScriptDialog");
  static_cast<NavigationPolicy*>(self)->dropUnanswered(raw);
  return TRUE;
}

int NavigationPolicy::onPrint(WebKitWebView*, void*, void*) {
  // The page's print dialog could print the chats to a file; it is never offered. The
  // chat export makes its PDFs itself, without this signal.
  return TRUE;
}

// ---- Panels ---------------------------------------------------------------------------

void NavigationPolicy::showDialog(void* raw) {
  auto* dialog = webkit_script_dialog_ref(static_cast<WebKitScriptDialog*>(raw));
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  const char* message = webkit_script_dialog_get_message(dialog);
  const unsigned long id = m_nextPending++;
  m_pending.push_back({id, dialog, true, nullptr});
  PagePanels::Handle panel;
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    // The engine's own prompt would be a window of its own, outside these rules.
    const char* initial = webkit_script_dialog_prompt_get_default_text(dialog);
    PagePanels::AskText request{L::t("WhatsApp"), message ? message : "", initial ? initial : "", "",
                                {L::t("OK"), L::t("Cancel")}};
    panel = m_panels.askText(window(), request, [this, id, dialog](int button, std::string text, int) {
      if (button == 0) webkit_script_dialog_prompt_set_text(dialog, text.c_str());
      webkit_script_dialog_close(dialog);
      webkit_script_dialog_unref(dialog);
      settle(id);
    });
  } else {
    const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    PagePanels::Message request{L::t("WhatsApp"), message ? message : "", {L::t("OK")}};
    if (confirm) request.buttons.push_back(L::t("Cancel"));
    panel = m_panels.message(window(), request, [this, id, dialog, confirm](int button) {
      if (confirm) webkit_script_dialog_confirm_set_confirmed(dialog, button == 0);
      webkit_script_dialog_close(dialog);
      webkit_script_dialog_unref(dialog);
      settle(id);
    });
  }
  auto it = std::find_if(m_pending.begin(), m_pending.end(), [id](const Pending& p) { return p.id == id; });
  if (it != m_pending.end()) it->panel = std::move(panel);
}

void NavigationPolicy::chooseFiles(void* raw) {
  auto* request = WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(raw));
  if (m_state.blocked()) {
    refuse(request, false);
    return;
  }
  // Files always; several exactly when the page allows several. The engine offers no way
  // to ask for folders.
  PagePanels::OpenFiles panelRequest{L::t("Open"), L::t("Open"), L::t("Cancel"),
                                     static_cast<bool>(webkit_file_chooser_request_get_select_multiple(request)),
                                     {}};
  const unsigned long id = m_nextPending++;
  m_pending.push_back({id, request, false, nullptr});
  auto panel = m_panels.openFiles(
      window(), panelRequest, [this, id, request](std::optional<std::vector<std::string>> files) {
        if (files && !files->empty()) {
          std::vector<const gchar*> list;
          for (const auto& f : *files) list.push_back(f.c_str());
          list.push_back(nullptr);
          webkit_file_chooser_request_select_files(request, list.data());
        } else {
          webkit_file_chooser_request_cancel(request);
        }
        g_object_unref(request);
        settle(id);
      });
  auto it = std::find_if(m_pending.begin(), m_pending.end(), [id](const Pending& p) { return p.id == id; });
  if (it != m_pending.end()) it->panel = std::move(panel);
}

void NavigationPolicy::dropUnanswered(void* object) {
  auto it = std::find_if(m_pending.begin(), m_pending.end(),
                         [object](const Pending& p) { return p.object == object && !p.panel; });
  if (it == m_pending.end()) return;
  const bool dialog = it->dialog;
  m_pending.erase(it);
  if (!dialog) {
    refuse(object, false);
    return;
  }
  // Still inside the engine's own signal: the dialog is answered by returning from it (a
  // confirmation false, a prompt null), never closed here, which the engine does not
  // survive. Only the hold taken for the panel goes.
  auto* script = static_cast<WebKitScriptDialog*>(object);
  if (webkit_script_dialog_get_dialog_type(script) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(script, FALSE);
  }
  webkit_script_dialog_unref(script);
}

void NavigationPolicy::settle(unsigned long id) {
  auto it = std::find_if(m_pending.begin(), m_pending.end(), [id](const Pending& p) { return p.id == id; });
  if (it == m_pending.end()) return;
  // The panel is what is calling: let it go on the next turn rather than under its feet.
  PagePanels::release(std::move(it->panel));
  m_pending.erase(it);
}

}  // namespace quvo
