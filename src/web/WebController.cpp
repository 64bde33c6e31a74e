#include "web/WebController.h"

#include "model/Accounts.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "platform/JsonText.h"
#include "platform/Escaped.h"
#include "web/WebClient.h"

#include <giomm/init.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <climits>

namespace quvo {

using Json = nlohmann::json;

namespace {

constexpr double kReadyFallbackSeconds = 6.0;
constexpr double kInjectAfterCommitSeconds = 0.3;
// The look for missing page scripts: two seconds after a load, then ever less often up to
// the longest wait, so a still page is not woken every two seconds for nothing.
constexpr double kWatchdogSeconds = 2.0;
constexpr double kWatchdogLongestSeconds = 32.0;
constexpr int kWholeLooksToRest = 2;
constexpr double kCookieLifetimeSeconds = 31'536'000.0;
constexpr const char* kLangCookie = "wa_web_lang_pref";

// The languages the pages are offered (Accept-Language, navigator.languages): the list
// the shell keeps under "AppleLanguages" ("ar-AE", "en"), or, before it wrote one, the
// same rule from the interface language. WebKit takes them in lower case with hyphens.
std::vector<std::string> preferredWebLanguages(Preferences& prefs) {
  std::vector<std::string> languages;
  if (auto stored = prefs.defaults().object("AppleLanguages")) {
    if (const auto* list = stored->get<DefaultsValue::List>()) {
      for (const auto& item : *list) {
        if (const auto* language = item.get<std::string>(); language && !language->empty()) {
          languages.push_back(*language);
        }
      }
    }
  }
  if (languages.empty()) {
    languages = L::languageList(prefs.language());
  }
  for (auto& language : languages) {
    for (char& c : language) c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return languages;
}

}  // namespace

// ---- Configuration --------------------------------------------------------------------

WebController::WebController(std::unique_ptr<PrivacyEngine> engine, const Account& account, Preferences& prefs,
                             AppState& state, Accounts& accounts, Clock& clock, PagePanels& panels,
                             ExternalOpener& opener, PageToolsFactory tools)
    : m_prefs(prefs),
      m_state(state),
      m_clock(clock),
      m_engine(std::move(engine)),
      m_accountID(account.id),
      m_toolsFactory(std::move(tools)) {
  // The number's own website data: cookies, storage and cache of one number never mix
  // with another's.
  m_context = webkit_web_context_new_with_website_data_manager(accounts.dataStore(account));
  {
    // Offered in the interface language, so the web client starts in it too.
    const std::vector<std::string> languages = preferredWebLanguages(m_prefs);
    std::vector<const gchar*> names;
    for (const auto& language : languages) names.push_back(language.c_str());
    names.push_back(nullptr);
    webkit_web_context_set_preferred_languages(m_context, names.data());
  }
  m_contentManager = webkit_user_content_manager_new();

  WebKitSettings* settings = webkit_settings_new();
  // Windows open only on the user's gesture: a page's script alone opens none.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_fullscreen(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_user_agent(settings, WebClient::userAgent().c_str());

  m_webView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "user-content-manager",
                                           m_contentManager, "settings", settings, nullptr));
  g_object_ref_sink(m_webView);
  g_object_unref(settings);
  setDeveloperExtras(m_prefs.developerMode());

  // Connected before the engine registers the page's message handler, so no message is
  // missed.
  g_signal_connect(m_contentManager, PrivacyEngine::kMessageSignal, G_CALLBACK(onScriptMessage), this);
  m_channel.bind(m_webView);
  m_engine->attach(m_channel, m_contentManager);

  g_signal_connect(m_webView, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(m_webView, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(m_webView, "web-process-terminated", G_CALLBACK(onProcessTerminated), this);
  g_signal_connect(m_webView, "notify::title", G_CALLBACK(onTitle), this);

  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(m_webView, &clear);
  setZoom(m_prefs.zoom());
  titleChanged(webkit_web_view_get_title(m_webView));

  Gio::init();  // the C++ wrappers, also where no Gtk::Application made them ready
  // get_default() hands out GIO's own monitor without a reference of its own: take one,
  // or the first controller to go would free the process's monitor.
  m_network = Glib::wrap(g_network_monitor_get_default(), true);
  m_networkConnection = m_network->signal_network_changed().connect(sigc::mem_fun(*this, &WebController::networkChanged));

  m_navigation = std::make_unique<NavigationPolicy>(m_webView, m_state, m_clock, panels, opener);
  m_downloads = std::make_unique<WebDownloads>(m_webView, m_prefs, m_state, m_clock, panels);
  m_drags = std::make_unique<PageDrags>(m_webView, m_state);
}

WebController::~WebController() {
  m_lifetime.end();
  // Before the view it listens to goes.
  m_drags.reset();
  m_networkConnection.disconnect();
  g_signal_handlers_disconnect_by_data(m_contentManager, this);
  g_signal_handlers_disconnect_by_data(m_webView, this);
  if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(m_webView))) {
    gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(m_webView));
  }
  g_object_unref(m_webView);
  g_object_unref(m_contentManager);
  g_object_unref(m_context);
}

// ---- Load state -----------------------------------------------------------------------

void WebController::setActive(bool active) {
  m_isActive = active;
  if (active && !(m_state.load() == m_loadState)) m_state.load = m_loadState;
}

void WebController::setLoad(LoadState state) {
  if (!(state == m_loadState)) m_loadState = state;
  if (m_isActive && !(m_state.load() == m_loadState)) m_state.load = m_loadState;
}

void WebController::load() {
  m_pendingLoad.cancel();
  setLoad(LoadState::loading());
  // A later navigation (an opened chat, another load) makes this one stale, so a start
  // address still waiting for its cookie never overwrites it.
  const unsigned long generation = ++m_loadGeneration;
  Lifetime::Token alive = m_lifetime.token();
  langCookie([this, alive, generation] {
    if (alive.expired() || generation != m_loadGeneration) return;
    requestHome();
  });
}

void WebController::load(double after) {
  m_pendingLoad.cancel();
  m_pendingLoad = m_clock.after(after, [this] {
    m_pendingLoad = Timer();
    if (!m_state.dnd()) load();
  });
}

void WebController::requestHome() {
  if (m_discarded) return;
  webkit_web_view_load_uri(m_webView, WebClient::home().c_str());
  startWatchdog();
}

void WebController::requestAddress(const std::string& address) {
  if (m_discarded) return;
  webkit_web_view_load_uri(m_webView, address.c_str());
  startWatchdog();
}

void WebController::unload() {
  if (m_discarded) return;
  m_pendingLoad.cancel();
  // A start address still waiting for its language cookie must not bring the page back.
  ++m_loadGeneration;
  webkit_web_view_stop_loading(m_webView);
  webkit_web_view_load_uri(m_webView, "about:blank");
}

void WebController::reload() {
  const char* uri = webkit_web_view_get_uri(m_webView);
  if (uri && WebClient::isClientAddress(uri)) {
    webkit_web_view_reload(m_webView);
  } else {
    load();
  }
}

void WebController::startWatchdog() {
  m_watchdogWait = kWatchdogSeconds;
  m_wholeLooks = 0;
  m_watchdogLooking = false;
  ++m_watchdogGeneration;
  armWatchdog();
}

void WebController::armWatchdog() {
  m_watchdog = m_clock.after(m_watchdogWait, [this] {
    Lifetime::Token alive = m_lifetime.token();
    const unsigned long generation = m_watchdogGeneration;
    m_watchdogLooking = true;
    m_engine->ensureInjected([this, alive, generation](bool whole) {
      if (alive.expired() || m_discarded || generation != m_watchdogGeneration) return;
      m_watchdogLooking = false;
      // Nothing but a navigation takes the page scripts out of a page (the page cannot reach
      // their world), and every navigation starts the watchdog again: once the page was found
      // whole twice in a row, it rests, and a still page is not woken for it.
      m_wholeLooks = whole ? m_wholeLooks + 1 : 0;
      if (m_wholeLooks >= kWholeLooksToRest) return;
      m_watchdogWait = std::min(m_watchdogWait * 2, kWatchdogLongestSeconds);
      armWatchdog();
    });
  });
}

// ---- View settings ------------------------------------------------------------------

void WebController::setZoom(double zoom) {
  webkit_web_view_set_zoom_level(m_webView, clampZoom(zoom));
}

void WebController::setDeveloperExtras(bool on) {
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(m_webView), on);
}

void WebController::setSpellChecking(bool on, const std::vector<std::string>& languages) {
  std::vector<const gchar*> names;
  for (const auto& language : languages) names.push_back(language.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(m_context, names.data());
  webkit_web_context_set_spell_checking_enabled(m_context, on);
}

// ---- Language cookie ------------------------------------------------------------------

namespace {
// The job holds the number's website data manager, which owns the cookie manager: a
// controller (with its context) can go while the job still waits for an answer, and a
// cookie manager outliving its data manager crashes the engine. The hold is let go from
// the main loop, after the engine has dropped its own hold on the finished request.
struct CookieJob {
  WebKitWebsiteDataManager* data;
  WebKitCookieManager* manager;
  SoupCookie* cookie;
  std::function<void()> then;
  int deletesLeft = 0;

  CookieJob(WebKitWebsiteDataManager* store, SoupCookie* made, std::function<void()> next)
      : data(WEBKIT_WEBSITE_DATA_MANAGER(g_object_ref(store))),
        manager(webkit_website_data_manager_get_cookie_manager(store)),
        cookie(made),
        then(std::move(next)) {}
  ~CookieJob() {
    soup_cookie_free(cookie);
    g_idle_add(
        [](gpointer store) {
          g_object_unref(store);
          return G_SOURCE_REMOVE;
        },
        data);
  }
  void setCookie() {
    webkit_cookie_manager_add_cookie(
        manager, cookie, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<CookieJob> job(static_cast<CookieJob*>(data));
          webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
          try {
            job->then();
          } catch (...) {
            logEscaped("WebController::langCookie");
          }
        },
        this);
  }
};
}  // namespace

void WebController::langCookie(std::function<void()> then) {
  const std::string& host = WebClient::host();
  if (host.empty()) return then();
  const std::string value = m_prefs.language() == "ar" ? "ar_AR" : "en_US";
  SoupCookie* cookie = soup_cookie_new(kLangCookie, value.c_str(), ("." + host).c_str(), "/", -1);
  if (!cookie) return then();
  soup_cookie_set_secure(cookie, TRUE);
  GDateTime* expires = g_date_time_new_from_unix_utc(static_cast<gint64>(m_clock.now() + kCookieLifetimeSeconds));
  soup_cookie_set_expires(cookie, expires);
  g_date_time_unref(expires);

  auto* job = new CookieJob(webkit_web_context_get_website_data_manager(m_context), cookie, std::move(then));
  webkit_cookie_manager_get_all_cookies(
      job->manager, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* job = static_cast<CookieJob*>(data);
        GList* cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
        // Copies on the bare host (no leading dot) would shadow the new one: delete them,
        // then set the new cookie once every delete has answered.
        std::vector<SoupCookie*> stale;
        for (GList* item = cookies; item; item = item->next) {
          auto* c = static_cast<SoupCookie*>(item->data);
          const char* domain = soup_cookie_get_domain(c);
          if (g_strcmp0(soup_cookie_get_name(c), kLangCookie) == 0 && domain && domain[0] != '.') {
            stale.push_back(c);
          }
        }
        job->deletesLeft = static_cast<int>(stale.size());
        if (stale.empty()) job->setCookie();
        for (SoupCookie* c : stale) {
          webkit_cookie_manager_delete_cookie(
              job->manager, c, nullptr,
              [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* job = static_cast<CookieJob*>(data);
                webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
                if (--job->deletesLeft == 0) job->setCookie();
              },
              job);
        }
        g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
      },
      job);
}

// ---- Navigation events ----------------------------------------------------------------

void WebController::onLoadChanged(WebKitWebView*, int event, gpointer self) try {
  auto* c = static_cast<WebController*>(self);
  switch (static_cast<WebKitLoadEvent>(event)) {
    case WEBKIT_LOAD_STARTED:
      c->m_failedThisLoad = false;
      if (c->m_loadState.kind != LoadState::Kind::ready) c->setLoad(LoadState::loading());
      break;
    case WEBKIT_LOAD_COMMITTED:
      c->committed();
      break;
    case WEBKIT_LOAD_FINISHED:
      // A failed load also ends with "finished"; the failure already decided its state.
      if (!c->m_failedThisLoad) c->finished();
      break;
    default:
      break;
  }
} catch (...) {
  logEscaped("WebController::onLoadChanged");
}

void WebController::committed() {
  // A new document: it holds nothing of what was pushed to the one before, and has its
  // page scripts looked at anew.
  m_engine->forgetPushed();
  // Nor does it know of anything its tools had under way. A load that only started may still
  // end without replacing the page (a link that turns into a download): the commit is the
  // moment the old page is gone. The view's first document (the engine's empty one, while
  // the client's address is still on its way) replaces none.
  if (m_r7 && m_hadDocument) m_r7->documentChanged();
  m_hadDocument = true;
  startWatchdog();
  Lifetime::Token alive = m_lifetime.token();
  m_clock
      .after(kInjectAfterCommitSeconds,
             [this, alive] {
               if (!alive.expired()) m_engine->ensureInjected();
             })
      .detach();
  m_readyFallback = m_clock.after(kReadyFallbackSeconds, [this] {
    m_readyFallback = Timer();
    setLoad(LoadState::ready());
  });
}

void WebController::finished() {
  m_readyFallback.cancel();
  setLoad(LoadState::ready());
  m_engine->ensureInjected();
  // A reloaded page starts from the installed settings without the live state (covers,
  // peeking, revealed hidden chats); hand it over at once, even when a push after the
  // commit came before the page's layer was there to take it.
  m_engine->forgetPushed();
  m_engine->push();
}

gboolean WebController::onLoadFailed(WebKitWebView*, int, gchar*, GError* error, gpointer self) try {
  auto* c = static_cast<WebController*>(self);
  c->m_failedThisLoad = true;
  c->handleLoadError(error);
  // Handled: the cover shows the failure, so the engine must not load its own error page.
  return TRUE;
} catch (...) {
  logEscaped("WebController::onLoadFailed");
  return TRUE;
}

void WebController::handleLoadError(GError* error) {
  if (!error) return;
  // Cancelled loads, loads interrupted by a policy decision (a download, a page that
  // handles the load itself) change nothing.
  if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) return;
  if (error->domain == WEBKIT_POLICY_ERROR && error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
    return;
  if (error->domain == WEBKIT_PLUGIN_ERROR && error->code == WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD) return;
  m_readyFallback.cancel();
  if (m_loadState.kind == LoadState::Kind::ready && webkit_web_view_get_uri(m_webView)) return;
  setLoad(LoadState::offline(error->message ? error->message : ""));
}

void WebController::onProcessTerminated(WebKitWebView*, int reason, gpointer self) try {
  static_cast<WebController*>(self)->processEnded(reason);
} catch (...) {
  logEscaped("WebController::onProcessTerminated");
}

void WebController::processEnded(int reason) {
  // The page's document went with its process.
  if (m_r7) m_r7->documentChanged();
  // Ended on our own request (a view being torn down): nothing to recover.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  if (m_prefs.dndUntil() > m_clock.now()) return;
  load();
}

void WebController::networkChanged(bool available) {
  if (available && m_loadState.kind == LoadState::Kind::offline) load();
}

// ---- Title ----------------------------------------------------------------------------

void WebController::onTitle(GObject*, GParamSpec*, gpointer self) try {
  auto* c = static_cast<WebController*>(self);
  c->titleChanged(webkit_web_view_get_title(c->m_webView));
} catch (...) {
  logEscaped("WebController::onTitle");
}

int WebController::unreadInTitle(const char* title) {
  if (!title || title[0] != '(') return 0;
  long long value = 0;
  size_t i = 1;
  for (; title[i] >= '0' && title[i] <= '9'; ++i) {
    value = value * 10 + (title[i] - '0');
    if (value > INT_MAX) return 0;
  }
  if (i == 1 || title[i] != ')') return 0;
  return static_cast<int>(value);
}

void WebController::titleChanged(const char* title) {
  if (m_badgeAPIActive) return;
  m_signalUnreadChange.emit(unreadInTitle(title));
}

// ---- Page bridge ----------------------------------------------------------------------

namespace {

namespace Limit = PageProtocol::Limit;

// How much of a message's text its type and id are read from when the message is not read
// whole. The page's post writes them first, and an id is at most `Limit::id` units (six
// bytes each when escaped).
constexpr int kHeadUnits = 4096;
constexpr std::size_t kHeadBytes = 6 * Limit::id + 1024;

// The type and id of a message, from the start of its JSON text.
Json typeAndID(std::string_view text) {
  return JsonText::members(text.substr(0, kHeadBytes), {PageProtocol::Field::type, PageProtocol::Field::id});
}

// Of a text the engine handed over, its length in UTF-16 units (`units` below 0) or its
// first `units` units, without making the whole of it UTF-8: the engine's own string
// functions, in the engine's context of the message.
JSCValue* onEngineText(JSCValue* text, int units) {
  JSCContext* context = jsc_value_get_context(text);
  JSCValue* function =
      jsc_context_evaluate(context, "(function (s, n) { return n < 0 ? s.length : s.slice(0, n); })", -1);
  JSCValue* result = nullptr;
  if (function && jsc_value_is_function(function)) {
    result = jsc_value_function_call(function, JSC_TYPE_VALUE, text, G_TYPE_INT, units, G_TYPE_NONE);
  }
  if (function) g_object_unref(function);
  if (jsc_context_get_exception(context)) jsc_context_clear_exception(context);
  return result;
}

std::optional<double> engineTextLength(JSCValue* text) {
  JSCValue* length = onEngineText(text, -1);
  std::optional<double> out;
  if (length && jsc_value_is_number(length)) out = jsc_value_to_double(length);
  if (length) g_object_unref(length);
  return out;
}

std::string engineTextStart(JSCValue* text, int units) {
  JSCValue* start = onEngineText(text, units);
  std::string out;
  if (start && jsc_value_is_string(start)) {
    gchar* utf8 = jsc_value_to_string(start);
    if (utf8) out = utf8;
    g_free(utf8);
  }
  if (start) g_object_unref(start);
  return out;
}

// Whether a message's JSON text is within what one message may cost to read.
bool withinBounds(std::string_view json) {
  return json.size() <= Limit::messageBytes && JsonText::within(json, Limit::messageValues, Limit::messageDepth);
}

// A property of the page's message that is a text; none otherwise.
std::optional<std::string> textProperty(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::optional<std::string> out;
  if (value && jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    if (text) out = text;
    g_free(text);
  }
  if (value) g_object_unref(value);
  return out;
}

// The type and id of a message, read one by one: what a message that cannot be read whole
// still gives.
Json typeAndIDOf(JSCValue* object) {
  Json out = Json::object();
  if (auto type = textProperty(object, PageProtocol::Field::type)) out[PageProtocol::Field::type] = *type;
  JSCValue* id = jsc_value_object_get_property(object, PageProtocol::Field::id);
  if (id && jsc_value_is_string(id)) {
    gchar* text = jsc_value_to_string(id);
    if (text) out[PageProtocol::Field::id] = text;
    g_free(text);
  } else if (id && jsc_value_is_number(id)) {
    out[PageProtocol::Field::id] = jsc_value_to_double(id);
  }
  if (id) g_object_unref(id);
  return out;
}

}  // namespace

void WebController::onScriptMessage(WebKitUserContentManager*, gpointer result, gpointer self) try {
  auto* c = static_cast<WebController*>(self);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCValue* value = webkit_javascript_result_get_js_value(static_cast<WebKitJavascriptResult*>(result));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!value) return;
  const char* uri = webkit_web_view_get_uri(c->m_webView);
  const std::optional<std::string> address = uri ? std::optional<std::string>(uri) : std::nullopt;
  if (jsc_value_is_string(value)) {
    c->receiveText(value, address);
    return;
  }
  if (!jsc_value_is_object(value)) return;
  // A media piece carries a megabyte of Base64: its data is taken as the text it is, not
  // written out as JSON and read back, so a piece costs the main loop next to nothing.
  std::optional<std::string> pieceData;
  if (textProperty(value, PageProtocol::Field::type) == PageProtocol::MessageType::r7MediaChunk) {
    pieceData = textProperty(value, PageProtocol::Field::data);
    if (pieceData) jsc_value_object_delete_property(value, PageProtocol::Field::data);
    if (pieceData && pieceData->size() > Limit::messageBytes) {
      c->receiveOversized(typeAndIDOf(value), address);
      return;
    }
  }
  gchar* text = jsc_value_to_json(value, 0);
  if (!text) {
    // Nested past what the engine writes out: it still gets its answer.
    c->receiveUnreadable(typeAndIDOf(value), address);
    return;
  }
  const std::string_view json(text);
  if (!withinBounds(json)) {
    g_free(text);
    c->receiveOversized(typeAndIDOf(value), address);
    return;
  }
  // A lone surrogate in a page's text costs only that character, not the message.
  std::optional<Json> body = JsonText::read(json);
  g_free(text);
  if (!body || !body->is_object()) {
    c->receiveUnreadable(typeAndIDOf(value), address);
    return;
  }
  if (pieceData) (*body)[PageProtocol::Field::data] = std::move(*pieceData);
  c->receive(*body, address);
} catch (...) {
  logEscaped("WebController::onScriptMessage");
}

void WebController::receiveText(JSCValue* message, const std::optional<std::string>& pageAddress) {
  // The page's scripts post their messages as JSON text, type and id first: the engine
  // hands a text over whole, and what reading it may cost is bounded here before any of it
  // is read. Every unit of the text is at least one byte of its UTF-8.
  const std::optional<double> units = engineTextLength(message);
  if (!units) return;
  if (*units > static_cast<double>(Limit::messageBytes)) {
    receiveOversized(typeAndID(engineTextStart(message, kHeadUnits)), pageAddress);
    return;
  }
  const std::unique_ptr<gchar, decltype(&g_free)> text(jsc_value_to_string(message), &g_free);
  if (!text) return;
  const std::string_view json(text.get());
  if (!withinBounds(json)) {
    receiveOversized(typeAndID(json), pageAddress);
    return;
  }
  std::optional<Json> body = JsonText::read(json);
  if (!body || !body->is_object()) {
    receiveUnreadable(typeAndID(json), pageAddress);
    return;
  }
  receive(*body, pageAddress);
}

void WebController::receive(const Json& body, const std::optional<std::string>& pageAddress) {
  // The engine reports no frame for a message. The handler is reachable only from the
  // program's own scripts, which run in the top frame; what is left to check is that the
  // page shows the web client: its exact origin, not only its host (an http page or
  // another port on the same host is somebody else).
  if (m_discarded || !pageAddress || !WebClient::isClientAddress(*pageAddress)) return;
  if (auto message = PageProtocol::parse(body)) dispatch(*message);
}

void WebController::receiveOversized(const Json& typeAndID, const std::optional<std::string>& pageAddress) {
  if (m_discarded || !pageAddress || !WebClient::isClientAddress(*pageAddress)) return;
  if (auto message = PageProtocol::parseOversized(typeAndID)) dispatch(*message);
}

void WebController::receiveUnreadable(const Json& typeAndID, const std::optional<std::string>& pageAddress) {
  if (m_discarded || !pageAddress || !WebClient::isClientAddress(*pageAddress)) return;
  if (auto message = PageProtocol::parseUnreadable(typeAndID)) dispatch(*message);
}

void WebController::dispatch(const PageMessage& message) {
  namespace P = PageProtocol;
  std::visit(Overloaded{
                 [this](const P::Notify& m) { m_signalNotification.emit(m.notification); },
                 // Nothing to do: the desktop closes notifications itself.
                 [](const P::CloseNotification&) {},
                 [this](const P::Read& m) { m_signalRead.emit(m.titles); },
                 [this](const P::Badge& m) {
                   m_badgeAPIActive = true;
                   m_signalBadge.emit(m.count);
                 },
                 [this](const P::HideChat& m) { m_signalHideChat.emit(m.fingerprint, m.unhide); },
                 [this](const P::ToolPressed& m) { m_signalTool.emit(m.tool); },
                 [this](const P::EyeShown& m) {
                   if (m_state.railEyeShown() != m.shown) m_state.railEyeShown = m.shown;
                   if (m_state.pageRightToLeft() != m.rightToLeft) m_state.pageRightToLeft = m.rightToLeft;
                 },
                 [this](const P::PdfAsk&) {
                   if (PdfCapture* capture = pdfCapture()) capture->ask();
                 },
                 [this](const P::PdfFail&) {
                   if (PdfCapture* capture = pdfCapture()) capture->fail();
                 },
                 [this](const P::UnhideRow& m) { m_signalUnhideRow.emit(m.fingerprint); },
                 [this](const ToolsRequest& request) {
                   if (PageTools* tools = r7()) {
                     tools->handle(request);
                   } else if (auto answer = PageProtocol::failure(request, "unavailable")) {
                     // Without page tools a request still gets its answer.
                     m_channel.call(PageCall::toolsReply, *answer);
                   }
                 },
             },
             message);
}

PageTools* WebController::r7() {
  if (!m_r7 && m_toolsFactory && !m_discarded) m_r7 = m_toolsFactory(PageToolsSite{m_channel});
  return m_r7.get();
}

// ---- Page commands --------------------------------------------------------------------

void WebController::clickNotification(const std::string& id) { m_channel.call(PageCall::clickNotification, id); }

void WebController::hiddenTitles(const std::set<std::string>& titles,
                                 std::function<void(std::set<std::string>)> done) {
  m_channel.call(PageCall::hiddenTitles, nlohmann::json(titles), [titles, done = std::move(done)](const PageAnswer& answer) {
    if (answer.kind != PageAnswer::Kind::object) return;
    const auto list = nlohmann::json::parse(answer.text, nullptr, false);
    if (!list.is_array()) return;
    // Only titles that were asked about: the page names no other.
    std::set<std::string> hidden;
    for (const auto& title : list)
      if (title.is_string() && titles.count(title.get<std::string>())) hidden.insert(title.get<std::string>());
    done(std::move(hidden));
  });
}

void WebController::cancelPdf() {
  if (PdfCapture* capture = pdfCapture()) capture->cancel();
  m_channel.call(PageCall::cancelPdf);
}

PdfCapture* WebController::pdfCapture() const { return m_downloads ? &m_downloads->capture() : nullptr; }

void WebController::openChat(const std::string& phone, const std::optional<std::string>& text) {
  auto address = WebClient::sendAddress(phone, text);
  if (!address) return;
  m_pendingLoad.cancel();
  ++m_loadGeneration;  // a start address still waiting for its cookie must not replace this
  requestAddress(*address);
}

// ---- Erasing and discarding -----------------------------------------------------------

void WebController::eraseAllData(std::function<void()> completion) {
  struct Job {
    Lifetime::Token alive;
    WebController* controller;
    std::function<void()> completion;
  };
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(m_context);
  webkit_website_data_manager_clear(
      data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer raw) {
        std::unique_ptr<Job> job(static_cast<Job*>(raw));
        webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
        try {
          if (!job->alive.expired()) {
            WebController* c = job->controller;
            c->m_badgeAPIActive = false;
            c->m_signalUnreadChange.emit(0);
            c->load();
          }
          if (job->completion) job->completion();
        } catch (...) {
          logEscaped("WebController::eraseAllData");
        }
      },
      new Job{m_lifetime.token(), this, std::move(completion)});
}

void WebController::discard() {
  m_isActive = false;
  m_discarded = true;
  m_navigation.reset();
  m_downloads.reset();
  if (m_drags) m_drags->cancel();
  m_drags.reset();
  m_pendingLoad.cancel();
  m_watchdog.cancel();
  m_watchdogLooking = false;
  m_readyFallback.cancel();
  m_networkConnection.disconnect();
  g_signal_handlers_disconnect_by_data(m_webView, this);
  for (sigc::signal_base* signal : std::initializer_list<sigc::signal_base*>{
           &m_signalUnreadChange, &m_signalBadge, &m_signalRead, &m_signalNotification, &m_signalHideChat,
           &m_signalUnhideRow, &m_signalTool}) {
    signal->clear();
  }
  webkit_web_view_stop_loading(m_webView);
  webkit_user_content_manager_remove_all_scripts(m_contentManager);
  webkit_user_content_manager_unregister_script_message_handler_in_world(m_contentManager, PrivacyEngine::kMessageHandler,
                                                                         kPageWorld);
  g_signal_handlers_disconnect_by_data(m_contentManager, this);
  if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(m_webView))) {
    gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(m_webView));
  }
}

}  // namespace quvo
