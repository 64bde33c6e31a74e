#pragma once

#include "model/AppState.h"
#include "platform/Clock.h"
#include "platform/Lifetime.h"
#include "web/NavigationPolicy.h"
#include "web/PageChannel.h"
#include "web/PageDrags.h"
#include "web/PageProtocol.h"
#include "web/PageTools.h"
#include "web/PrivacyEngine.h"
#include "web/WebDownloads.h"
#include "web/WebNotification.h"

#include <giomm/networkmonitor.h>
#include <nlohmann/json.hpp>
#include <sigc++/sigc++.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _JSCValue JSCValue;

namespace quvo {

struct Account;
class Accounts;
class Preferences;

// One number's web view host: configures the web view on the number's own data, sets the
// language cookie, loads the web client, tracks the load state, keeps the privacy layer
// in place, recovers from errors, lost networks and crashed web processes, and receives
// the page's messages.
class WebController final {
 public:
  // The engine must be made on the same `prefs` and `state`. `accounts` gives the number's
  // website data when the view is made and is not kept. The page's dialogs, choosers and
  // save panels open through `panels`, addresses that leave it through `opener`; both must
  // outlive the controller. `tools` makes the page-tools host on first use; without it the
  // page has none.
  WebController(std::unique_ptr<PrivacyEngine> engine, const Account& account, Preferences& prefs, AppState& state,
                Accounts& accounts, Clock& clock, PagePanels& panels, ExternalOpener& opener,
                PageToolsFactory tools = {});
  ~WebController();
  WebController(const WebController&) = delete;
  WebController& operator=(const WebController&) = delete;

  WebKitWebView* webView() const { return m_webView; }
  // The one way into the page, for every call the program makes there.
  const PageChannel& channel() const { return m_channel; }
  PrivacyEngine& engine() { return *m_engine; }
  const std::string& accountID() const { return m_accountID; }
  const LoadState& loadState() const { return m_loadState; }
  bool isActive() const { return m_isActive; }
  // The shown number's controller mirrors its load state into the run state.
  void setActive(bool active);

  void load();
  void load(double after);
  void reload();
  // Do Not Disturb: the web client goes away until the next load(). A load still pending
  // (delayed, or waiting for its language cookie) is called off and cannot come back.
  void unload();
  void discard();
  void eraseAllData(std::function<void()> completion);

  // Page commands.
  void openChat(const std::string& phone, const std::optional<std::string>& text);
  void clickNotification(const std::string& id);
  // Of these notification titles, those the page counts as its hidden chats'; `done` is not
  // called when the page cannot answer.
  void hiddenTitles(const std::set<std::string>& titles, std::function<void(std::set<std::string>)> done);
  void cancelPdf();

  // View settings the application applies to every number's view.
  // Page zoom; kept within its range.
  void setZoom(double zoom);
  void setDeveloperExtras(bool on);
  // Spell checking in the page's text fields, in these dictionaries ("en_US", "ar").
  void setSpellChecking(bool on, const std::vector<std::string>& languages);

  // The page-tools host, made on first use; none without a factory, or once discarded.
  PageTools* r7();

  // What the page announces, emitted on the main loop. A discarded controller emits nothing.
  // The unread count, from the page title until the page sends badges.
  using SignalUnreadChange = sigc::signal<void(int)>;
  SignalUnreadChange& signalUnreadChange() { return m_signalUnreadChange; }
  // The unread count the page reads from its chat list.
  using SignalBadge = sigc::signal<void(int)>;
  SignalBadge& signalBadge() { return m_signalBadge; }
  // Chats whose unread marks went away, by title.
  using SignalRead = sigc::signal<void(const std::set<std::string>&)>;
  SignalRead& signalRead() { return m_signalRead; }
  using SignalNotification = sigc::signal<void(const WebNotification&)>;
  SignalNotification& signalNotification() { return m_signalNotification; }
  using SignalHideChat = sigc::signal<void(const std::string& fingerprint, bool unhide)>;
  SignalHideChat& signalHideChat() { return m_signalHideChat; }
  using SignalUnhideRow = sigc::signal<void(const std::string& fingerprint)>;
  SignalUnhideRow& signalUnhideRow() { return m_signalUnhideRow; }
  using SignalTool = sigc::signal<void(RailTool)>;
  SignalTool& signalTool() { return m_signalTool; }

  bool badgeAPIActive() const { return m_badgeAPIActive; }
  // The injection watchdog has not come to rest: a look is due or awaits its answer.
  bool watchdogRunning() const { return m_watchdog.pending() || m_watchdogLooking; }
  // A look of the watchdog awaits the page's answer.
  bool watchdogLooking() const { return m_watchdogLooking; }
  // The windows of time around a PDF document the page announced, owned by the downloads:
  // what the page says of it moves them, and they tell when the PDF comes. None once
  // discarded.
  PdfCapture* pdfCapture() const;

  // Navigation, pop-ups and page panels; downloads. None once discarded.
  NavigationPolicy* navigation() const { return m_navigation.get(); }
  WebDownloads* downloads() const { return m_downloads.get(); }
  // The page's drags, ended when a cover comes. None once discarded.
  PageDrags* drags() const { return m_drags.get(); }

  // The dispatcher of the page's messages: the body as the page posted it, and the address
  // the view showed when it arrived. Public so the bridge rules can be exercised directly.
  void receive(const nlohmann::json& body, const std::optional<std::string>& pageAddress);
  // A message too long to read whole, of which only the type and id were read.
  void receiveOversized(const nlohmann::json& typeAndID, const std::optional<std::string>& pageAddress);
  // A message that could not be read whole (nested too deep to write out), of which only
  // the type and id were read.
  void receiveUnreadable(const nlohmann::json& typeAndID, const std::optional<std::string>& pageAddress);
  // A message the page posted as JSON text: over what one message may cost (its bytes, its
  // values, its depth) it is refused unread, otherwise read and received.
  void receiveText(JSCValue* message, const std::optional<std::string>& pageAddress);
  // The unread count in a page title: a leading number in parentheses, else 0.
  static int unreadInTitle(const char* title);

 private:
  void setLoad(LoadState state);
  // Looks for missing page scripts soon after a load, then at growing intervals.
  void startWatchdog();
  void armWatchdog();
  void langCookie(std::function<void()> then);
  void requestHome();
  void requestAddress(const std::string& address);
  void handleLoadError(GError* error);
  void titleChanged(const char* title);
  void committed();
  void finished();
  void processEnded(int reason);
  void networkChanged(bool available);
  // Acts on one message that passed the checks.
  void dispatch(const PageMessage& message);

  static void onLoadChanged(WebKitWebView*, int event, gpointer self);
  static gboolean onLoadFailed(WebKitWebView*, int event, gchar* uri, GError* error, gpointer self);
  static void onProcessTerminated(WebKitWebView*, int reason, gpointer self);
  static void onTitle(GObject*, GParamSpec*, gpointer self);
  static void onScriptMessage(WebKitUserContentManager*, gpointer result, gpointer self);

  Preferences& m_prefs;
  AppState& m_state;
  Clock& m_clock;
  // Before the engine, which uses it: it goes after the engine.
  PageChannel m_channel;
  std::unique_ptr<PrivacyEngine> m_engine;
  std::string m_accountID;
  WebKitWebContext* m_context = nullptr;
  WebKitUserContentManager* m_contentManager = nullptr;
  WebKitWebView* m_webView = nullptr;
  LoadState m_loadState = LoadState::loading();
  bool m_isActive = false;
  bool m_badgeAPIActive = false;
  bool m_failedThisLoad = false;
  // Whether the view has held a document yet: its first one replaces no page.
  bool m_hadDocument = false;
  bool m_discarded = false;
  unsigned long m_loadGeneration = 0;
  Timer m_readyFallback;
  Timer m_pendingLoad;
  Timer m_watchdog;
  double m_watchdogWait = 0;
  int m_wholeLooks = 0;
  bool m_watchdogLooking = false;
  unsigned long m_watchdogGeneration = 0;
  Glib::RefPtr<Gio::NetworkMonitor> m_network;
  sigc::connection m_networkConnection;
  PageToolsFactory m_toolsFactory;
  std::unique_ptr<PageTools> m_r7;
  std::unique_ptr<NavigationPolicy> m_navigation;
  std::unique_ptr<WebDownloads> m_downloads;
  std::unique_ptr<PageDrags> m_drags;
  SignalUnreadChange m_signalUnreadChange;
  SignalBadge m_signalBadge;
  SignalRead m_signalRead;
  SignalNotification m_signalNotification;
  SignalHideChat m_signalHideChat;
  SignalUnhideRow m_signalUnhideRow;
  SignalTool m_signalTool;
  Lifetime m_lifetime;
};

}  // namespace quvo
