/*
 * Runs a web view in a shown window for page tests, with the page layer installed by the
 * application's engine over stores that each harness owns. WebKit answers loads and evaluations
 * later, on the main loop, so the methods here start the work and then spin the default main
 * context until a callback sets a flag or the time runs out. Messages the page posts arrive during
 * those same spins and gather in one list, which the waiting and filtering methods search. A new
 * document loses what was pushed to the last one, so pushes belong after a load.
 */
#include "support/ui/PageHarness.h"

#include "model/CommandTable.h"
#include "support/FreshStores.h"
#include "support/ui/FixtureServer.h"
#include "support/ui/Input.h"
#include "support/ui/MainLoop.h"
#include "support/ui/Seen.h"
#include "web/PageChannel.h"
#include "web/PageProtocol.h"
#include "web/PrivacyEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace quvo::test {

namespace {

const char* const kWorld = kPageWorld;

// One evaluation in flight. When a test gives up waiting, the record is left to the
// callback to free, so a late answer never writes into a finished test.
struct Pending {
  // Set once `json` or `error` is filled in; the spin in evaluate() watches it.
  bool done = false;
  // Settles who frees the record: evaluate() while this is false, onEvaluated() once it is true.
  // Both run on the main loop's thread, so no lock is needed.
  bool abandoned = false;
  std::string json;
  // Empty means the script ran without an error; evaluate() throws on anything else.
  std::string error;
};

// The engine hands results in a JavaScript context it shares between views and releases
// when idle, which destroys its VM. That VM's teardown calls shared-pointer code that the
// sanitizer build of the test program interposes, and the undefined-behaviour checker then
// reports a false type mismatch. The test program keeps the context for its whole life.
void keepResultContext(JSCValue* value) {
  // Holds one reference, taken from the first value seen. The getter lends its context without a
  // reference, hence the g_object_ref; later calls change nothing.
  static JSCContext* kept = nullptr;
  if (!kept && value) kept = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
}

void onEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error) {
    pending->error = error->message ? error->message : "script error";
    g_error_free(error);
  } else if (value) {
    keepResultContext(value);
    // `undefined` has no JSON form, so it takes the null path and is stored as "null", as is a
    // value that yields no text.
    char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
    pending->json = json ? json : "null";
    g_free(json);
    g_object_unref(value);
  } else {
    pending->json = "null";
  }
  pending->done = true;
  // Nothing may touch the record after this line. When evaluate() is still waiting, it frees the
  // record itself.
  if (pending->abandoned) delete pending;
}

}  // namespace

FixtureServer& pageFixture() {
  // Never deleted, so the server outlives every harness and does not depend on the order in which
  // statics are destroyed at exit.
  static FixtureServer* server = [] {
    // GTK's accessibility bridge keeps a session-bus connection whose buffers the leak
    // checker reports at exit; the page tests need no accessibility bus.
    setenv("NO_AT_BRIDGE", "1", 0);
    // Has to follow the line above, because the accessibility bridge looks at that variable while
    // GTK starts.
    ensureGtk();
    auto* server = new FixtureServer();
    // The page layer acts only on the web client's origin: this server is it (unless the
    // test program chose its own start address first).
    setenv("QUVO_WEB_HOME", server->url().c_str(), 0);
    return server;
  }();
  return *server;
}

// A fresh set of stores of the harness's own, holding its salt and starting settings.
struct PageHarness::Stores {
  explicit Stores(const std::string& salt) : fresh(commands, {{"hiddenChatSalt", DefaultsValue(salt)}}) {
    startingSettings(fresh.prefs);
  }
  // Declared before `fresh`, whose constructor takes it: members are built in this order and
  // destroyed in reverse.
  CommandTable commands;
  FreshStores fresh;
};

// Runs inside the Stores constructor, so a test's `Options::prefs`, applied later, overrides these
// values.
void PageHarness::startingSettings(Preferences& prefs) {
  prefs.animations = false;
  prefs.floatingEye = false;
}

PageHarness::RawSettings PageHarness::defaultSettings() {
  // These stores belong to this call alone. The engine is a temporary that ends with the return
  // statement, before the stores it reads, and is never attached to a page.
  Stores stores(kHiddenSalt);
  return PrivacyEngine(stores.fresh.prefs, stores.fresh.state).settingsConfig();
}

std::string PageHarness::literal(const nlohmann::json& value) { return value.dump(-1, ' ', true); }

PageHarness::PageHarness(const FixtureServer& server) : PageHarness(server, Options{}) {}

// The salt is read from `m_options`, not from `options`, which has been moved from by then. This
// relies on `m_options` being declared before `m_stores`.
PageHarness::PageHarness(const FixtureServer& server, Options options)
    : m_options(std::move(options)), m_stores(std::make_unique<Stores>(m_options.hiddenSalt)) {
  ensureGtk();
  if (m_options.prefs) m_options.prefs(m_stores->fresh.prefs);
  m_engine = std::make_unique<PrivacyEngine>(m_stores->fresh.prefs, m_stores->fresh.state);

  m_content = webkit_user_content_manager_new();
  m_view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(m_content));
  // Connected before the engine registers its handler, as the application does.
  g_signal_connect(m_content, PrivacyEngine::kMessageSignal, G_CALLBACK(&PageHarness::onMessage), this);
  m_channel.bind(m_view);
  m_engine->attach(m_channel, m_content);

  trustFixtureCertificate(server, webkit_web_view_get_context(m_view));
  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(m_window), m_options.width, m_options.height);
  // The window takes over the view's floating reference, so `m_view` is only borrowed and lives as
  // long as the window holds it.
  gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
  gtk_widget_show_all(m_window);
}

PageHarness::~PageHarness() {
  // First, so that no message signal can reach this object while the rest is taken down.
  if (m_content) g_signal_handlers_disconnect_by_data(m_content, this);
  if (m_window) gtk_widget_destroy(m_window);
  // Gives back the reference from webkit_user_content_manager_new; the view went with the window
  // and needs no unref of its own.
  if (m_content) g_object_unref(m_content);
  // The engine reads the stores; it goes first.
  m_engine.reset();
  m_stores.reset();
}

Preferences& PageHarness::prefs() { return m_stores->fresh.prefs; }

AppState& PageHarness::state() { return m_stores->fresh.state; }

void PageHarness::onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<PageHarness*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  keepResultContext(value);
  // The page's scripts post their messages as JSON text; one posted otherwise is kept as
  // the engine writes it out.
  char* json = !value ? nullptr : jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  // With exceptions off, text that is not JSON gives a discarded value instead of throwing. It is
  // recorded all the same, but is not an object, so the searches by type pass over it.
  nlohmann::json body = json ? nlohmann::json::parse(json, nullptr, false) : nlohmann::json();
  g_free(json);
  self->m_messages.push_back(std::move(body));
}

::testing::AssertionResult PageHarness::load(const std::string& url, double seconds) {
  bool finished = false;
  std::optional<std::string> failed;
  struct Flags {
    bool* finished;
    std::optional<std::string>* failed;
  } flags{&finished, &failed};
  // Both handlers are connected before the load starts, so no event is missed.
  gulong changed = g_signal_connect(m_view, "load-changed",
                                    G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                      if (event == WEBKIT_LOAD_FINISHED) *static_cast<Flags*>(data)->finished = true;
                                    }),
                                    &flags);
  gulong failure = g_signal_connect(
      m_view, "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError* error, gpointer data) {
        *static_cast<Flags*>(data)->failed = error && error->message ? error->message : "";
        // FALSE lets WebKit go on with its own handling of the failure.
        return FALSE;
      }),
      &flags);
  webkit_web_view_load_uri(m_view, url.c_str());
  // Waiting for the finish alone is enough, because WebKit reports a load as finished after a
  // failure too; `failed` then tells the two apart.
  const bool ended = spinUntil([&] { return finished; }, seconds);
  // The handlers point at locals of this call, so they must be gone before any return.
  g_signal_handler_disconnect(m_view, changed);
  g_signal_handler_disconnect(m_view, failure);
  if (!ended) {
    const char* shown = webkit_web_view_get_uri(m_view);
    return ::testing::AssertionFailure()
           << "waited " << seconds << " s for " << url << " to load, in vain; the view is at "
           << (shown ? shown : "no address") << ", "
           << static_cast<int>(webkit_web_view_get_estimated_load_progress(m_view) * 100) << "% loaded";
  }
  if (failed) return ::testing::AssertionFailure() << "loading " << url << " failed: " << *failed;
  m_engine->forgetPushed();
  // The stand-in page builds itself after DOMContentLoaded; other pages have no fixture.
  if (auto built = waitPage("!window.fixture || window.fixture.ready === true", seconds); !built) return built;
  // Happens on every successful load, so a second load gets the raw settings again.
  if (m_options.settings) push(*m_options.settings);
  return ::testing::AssertionSuccess();
}

nlohmann::json PageHarness::evaluate(const std::string& code, const char* world) {
  auto* pending = new Pending;
  webkit_web_view_evaluate_javascript(m_view, code.c_str(), -1, world, "quvo-test", nullptr, &onEvaluated, pending);
  // The spin runs whatever else is due on the main loop, so page messages may be added to
  // `m_messages` during an evaluation.
  if (!spinUntil([&] { return pending->done; })) {
    pending->abandoned = true;
    throw std::runtime_error("evaluation timed out: " + code.substr(0, 120));
  }
  std::string json = std::move(pending->json);
  std::string error = std::move(pending->error);
  delete pending;
  if (!error.empty()) throw std::runtime_error("script error: " + error + " in: " + code.substr(0, 200));
  // Text that does not parse becomes null rather than a discarded value, which callers could not
  // use as JSON.
  nlohmann::json value = nlohmann::json::parse(json, nullptr, false);
  return value.is_discarded() ? nlohmann::json() : value;
}

nlohmann::json PageHarness::eval(const std::string& code) { return evaluate(code, kWorld); }

nlohmann::json PageHarness::evalPage(const std::string& code) { return evaluate(code, nullptr); }

::testing::AssertionResult PageHarness::waitWorld(const std::string& code, const char* world, double seconds) {
  // The code is wrapped in `!!( )`, so it must be an expression, and a result such as 3 counts as
  // true. A script error is not retried: it throws out of the wait. One evaluation that hangs is
  // bound by evaluate()'s own limit, not by `seconds`.
  if (spinUntil([&] { return evaluate("!!(" + code + ")", world) == true; }, seconds))
    return ::testing::AssertionSuccess();
  const char* shown = webkit_web_view_get_uri(m_view);
  return ::testing::AssertionFailure() << "waited " << seconds << " s for " << code << " to hold in the "
                                       << (world ? "quvo" : "page's") << " world, in vain; the page at "
                                       << (shown ? shown : "no address")
                                       << (webkit_web_view_is_loading(m_view) ? " (still loading)" : "");
}

::testing::AssertionResult PageHarness::waitPage(const std::string& code, double seconds) {
  return waitWorld(code, nullptr, seconds);
}

::testing::AssertionResult PageHarness::waitQuvo(const std::string& code, double seconds) {
  return waitWorld(code, kWorld, seconds);
}

void PageHarness::sync() {
  m_engine->sync();
  // The engine does not wait for its evaluations; the page takes them in order, so the
  // answer to this one comes after the push was applied.
  eval("true");
}

void PageHarness::push(const RawSettings& object) {
  // Where the page has no `__quvo`, the expression does nothing and reports no error.
  eval("window.__quvo && window.__quvo.set(" + literal(object) + ")");
  m_engine->forgetPushed();
}

void PageHarness::reinstall() {
  for (const auto& script : m_engine->pageScripts(m_engine->liveConfig())) {
    // The newline closes a line comment at the end of the script, the semicolon its last
    // statement, and `true` gives a plain result. Each evaluation is awaited, so the scripts run
    // in list order and the first error stops the rest.
    evaluate(script.source + "\n;true", script.world);
  }
}

std::vector<nlohmann::json> PageHarness::messagesOfType(const std::string& type) const {
  std::vector<nlohmann::json> out;
  for (const auto& message : m_messages) {
    // An object without a type reads as "", so it matches only a search for the empty type.
    if (message.is_object() && message.value(PageProtocol::Field::type, "") == type) out.push_back(message);
  }
  return out;
}

nlohmann::json PageHarness::waitForMessage(const std::string& type, double seconds) {
  nlohmann::json found;
  const bool came = spinUntil(
      [&] {
        // Searches from the oldest message each time, so one that came before the call ends the
        // wait at once. To wait for a new one, call clearMessages() before the action that causes
        // it.
        for (const auto& message : m_messages) {
          if (message.is_object() && message.value(PageProtocol::Field::type, "") == type) {
            found = message;
            return true;
          }
        }
        return false;
      },
      seconds);
  if (!came) {
    std::string types;
    for (const auto& message : m_messages) {
      const auto typed = message.is_object() ? message.find(PageProtocol::Field::type) : message.end();
      // Messages without a text type are listed by the first 80 characters of their JSON.
      const bool named = typed != message.end() && typed->is_string();
      types += (types.empty() ? "" : ", ") + (named ? typed->get<std::string>() : message.dump().substr(0, 80));
    }
    ADD_FAILURE() << "waited " << seconds << " s for a page message of type \"" << type << "\", in vain; received: ["
                  << types << "]";
  }
  // Still null after a timeout; ADD_FAILURE does not stop the test, so the caller goes on with
  // that null.
  return found;
}

void PageHarness::pointerMove(double x, double y) { sendPointerMotion(GTK_WIDGET(m_view), x, y); }

void PageHarness::sendButton(GdkEventType type, double x, double y, unsigned button) {
  sendPointerButton(GTK_WIDGET(m_view), type, x, y, button);
}

void PageHarness::parkPointerOutside() {
  GdkWindow* window = gtk_widget_get_window(m_window);
  // A failed ASSERT leaves only this method; the calling test carries on.
  ASSERT_NE(window, nullptr);
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  const int right = x + gdk_window_get_width(window), bottom = y + gdk_window_get_height(window);
  GdkRectangle screen{};
  gdk_monitor_get_geometry(gdk_display_get_monitor_at_window(gdk_window_get_display(window), window), &screen);
  // `right` is the first column past the window. On a 1280x800 monitor, a window of 1100x760 at
  // 0,0 gives 1100 < 1280, so the pointer goes to 1279,0. A window 1280 wide has no room there, so
  // it goes below, to 0,799.
  const bool roomRight = right < screen.x + screen.width;
  ASSERT_TRUE(roomRight || bottom < screen.y + screen.height) << "the window fills the screen";
  const int px = roomRight ? screen.x + screen.width - 1 : x;
  const int py = roomRight ? y : screen.y + screen.height - 1;
  // Moves the display's real pointer; a motion event handed to the view would leave its position
  // unchanged, and the check below would not be met.
  xdotool({"mousemove", std::to_string(px), std::to_string(py)});
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
  ASSERT_TRUE(waitFor(
      "the pointer at " + std::to_string(px) + "," + std::to_string(py),
      [&] {
        int at[2] = {};
        gdk_device_get_position(pointer, nullptr, &at[0], &at[1]);
        return at[0] == px && at[1] == py;
      },
      pointerSeen));
  // The view hands the page the pointer leaving it; nothing there is hovered any more.
  ASSERT_TRUE(waitPage("document.querySelectorAll(':hover').length === 0"));
}

void PageHarness::press(double x, double y, unsigned button) {
  // The move comes first, so the page has the pointer at that point before the button goes down.
  pointerMove(x, y);
  sendButton(GDK_BUTTON_PRESS, x, y, button);
}

// Sends no move of its own: for a drag, call pointerMove() between press() and this.
void PageHarness::release(double x, double y, unsigned button) { sendButton(GDK_BUTTON_RELEASE, x, y, button); }

void PageHarness::click(double x, double y, unsigned button) {
  press(x, y, button);
  release(x, y, button);
}

std::optional<std::pair<double, double>> PageHarness::centreOf(const std::string& selector) {
  // The selector goes in as a literal, so quotes inside it, as in [title="A"], stay part of the
  // string. A box at left 100, top 20, sized 40 by 10, gives 120,25.
  nlohmann::json point = evalPage("(function(){var e=document.querySelector(" + literal(selector) +
                                  ");if(!e)return null;var r=e.getBoundingClientRect();"
                                  "return r.width?[r.left+r.width/2,r.top+r.height/2]:null;})()");
  // No match and an element of zero width, such as one not displayed, both give nullopt.
  if (!point.is_array() || point.size() != 2) return std::nullopt;
  return std::make_pair(point[0].get<double>(), point[1].get<double>());
}

// Hiding keeps the window, the view and its page, so showing it again needs no new load.
void PageHarness::setWindowShown(bool shown) {
  if (shown)
    gtk_widget_show_all(m_window);
  else
    gtk_widget_hide(m_window);
}

}  // namespace quvo::test
