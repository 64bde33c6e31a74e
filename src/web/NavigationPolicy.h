#pragma once

#include "web/PagePanels.h"
#include "web/PopupCatcher.h"

#include <sigc++/connection.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWindow GtkWindow;

namespace quvo {

class AppState;
class Clock;
class ExternalOpener;

// Keeps a number's web view on the web client. It decides every navigation and response
// of the view: the web client, its frames and in-page data stay; links to other places
// open in the user's default applications, for a fixed set of schemes only; files become
// downloads. Windows the page opens never appear: one with an address is opened outside
// or downloaded, one without is caught by an invisible `PopupCatcher`. File choosers,
// camera and microphone requests and the page's alert, confirmation and text prompts get
// panels of their own.
//
// Nothing of the page shows while the application is blocked (locked or in panic): a
// confirmation, a prompt or a file chooser asked for then is answered with the page's
// "cancel" at once; an alert lets the page go on at once and waits until the application
// is unblocked, when one panel shows the first alert held and says how many more came
// (a page may alert in a loop: neither the panels nor what is held grow with it). Panels
// open when the lock comes are closed the same way. The page can never print: its print
// requests are swallowed, locked or not.
class NavigationPolicy {
 public:
  // What happens to a navigation or a response.
  enum class Decision { allow, cancel, download };
  // The frame a navigation targets, as far as it is known. The engine names no frame for a
  // navigation in an existing frame (`existing`); it does tell a new window (`none`).
  enum class Frame { main, sub, existing, none };

  // Answers for `view` from now on, until destroyed (the view is held until then). The
  // catchers' time limits run on `clock`; `state` says when the application is blocked.
  // The page's dialogs and choosers open through `panels`, addresses that leave the view
  // through `opener`; both must outlive the policy.
  NavigationPolicy(WebKitWebView* view, AppState& state, Clock& clock, PagePanels& panels, ExternalOpener& opener);
  ~NavigationPolicy();
  NavigationPolicy(const NavigationPolicy&) = delete;
  NavigationPolicy& operator=(const NavigationPolicy&) = delete;

  // The lower-cased scheme of an address; "" when it has none.
  static std::string schemeOf(const std::string& address);
  // "http", "https", "mailto", "tel", "sms", "facetime": what may open outside.
  static bool isExternalScheme(std::string_view scheme);
  // "blob", "data", "about": in-page data that stays in the view.
  static bool isInPageScheme(std::string_view scheme);
  // The address is on the web client's origin: https, its host (any letter case) and port.
  static bool isWhatsAppHost(const std::optional<std::string>& address);

  // Opens the address with the default application when its scheme is an external one;
  // otherwise nothing.
  void openExternally(const std::string& address);

  // The navigation rule (first match wins): downloads download; no address or no scheme,
  // in-page data, sub-frames and the web client's host stay; anything else is opened
  // outside (when its scheme allows) and cancelled. A navigation in an `existing` frame
  // over http or https to another host goes on here and is decided by its response, where
  // the engine does tell the main frame.
  Decision decideNavigation(const std::optional<std::string>& address, Frame frame, bool shouldDownload = false);
  // The response rule: the main frame's document from another host is opened outside and
  // cancelled; what the view cannot show, and attachments, download; the rest is shown.
  Decision decideResponse(const std::optional<std::string>& address, bool mainFrameDocument, bool canShow,
                          const std::optional<std::string>& contentDisposition);
  // A window the page opens: an address is opened outside (a "blob" is downloaded in the
  // number's view) and no window is made; without an address (or "about:blank") a
  // catcher stands in, whose view is returned. Only on the user's gesture (a click, a key):
  // a page that opens windows by itself opens nothing. At most kMaxCatchers wait at once.
  WebKitWebView* createWindow(const std::optional<std::string>& address, bool userGesture);
  static constexpr std::size_t kMaxCatchers = 4;

  // The catchers still waiting.
  const std::vector<std::unique_ptr<PopupCatcher>>& popupCatchers() const { return m_catchers; }

  // Whether a page on `address` may use the camera and microphone: only the web client's
  // origin.
  static bool mayCapture(const std::optional<std::string>& address);

  // The most of a held alert's text that is kept (characters).
  static constexpr long kHeldAlertChars = 2000;

 private:
  static int onDecidePolicy(WebKitWebView*, void* decision, int type, void* self);
  static void* onCreate(WebKitWebView*, void* action, void* self);
  static int onFileChooser(WebKitWebView*, void* request, void* self);
  static int onPermission(WebKitWebView*, void* request, void* self);
  static int onScriptDialog(WebKitWebView*, void* dialog, void* self);
  static int onPrint(WebKitWebView*, void* operation, void* self);

  GtkWindow* window() const;
  void catcherFinished(PopupCatcher& catcher);
  void showDialog(void* dialog);
  void chooseFiles(void* request);
  // The page's "cancel" to a dialog or chooser the user may not see.
  static void refuse(void* object, bool dialog);
  void blockedChanged();
  void holdAlert(const char* message);
  void showHeldAlerts();

  // A panel that is open, with what it answers for; closed and answered when this goes.
  struct Pending {
    unsigned long id;
    void* object;  // the engine's script dialog or file chooser request; null for a held alert
    bool dialog;
    PagePanels::Handle panel;
  };
  void settle(unsigned long id);
  // A dialog or chooser whose panel never opened (it failed on the way), from inside the
  // engine's signal that asked for it: the page gets its "cancel" rather than waiting for
  // ever. Nothing when `object` is not waiting.
  void dropUnanswered(void* object);

  AppState& m_state;
  Clock& m_clock;
  PagePanels& m_panels;
  ExternalOpener& m_opener;
  WebKitWebView* m_view;  // the controller's view, referenced: it outlives the controller's own hold
  std::vector<std::unique_ptr<PopupCatcher>> m_catchers;
  std::vector<std::unique_ptr<PopupCatcher>> m_retired;  // finished, released on the next turn
  sigc::connection m_release;
  std::vector<Pending> m_pending;
  unsigned long m_nextPending = 1;
  // The first alert held while blocked (its text cut to kHeldAlertChars) and how many more
  // came after it, waiting for the lock to go.
  std::optional<std::string> m_heldAlert;
  std::size_t m_moreHeldAlerts = 0;
  sigc::connection m_lockedChanged;
  sigc::connection m_panicChanged;
};

}  // namespace quvo
