#pragma once

#include "support/ui/MainLoop.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "web/PageChannel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quvo {
class AppState;
class Preferences;
class PrivacyEngine;
}  // namespace quvo

namespace quvo::test {

class FixtureServer;

// One fixture server per test program, serving tests/fixtures/webclient.
FixtureServer& pageFixture();

// A web view in a shown window whose page layer the application's own `PrivacyEngine`
// installs (its scripts, worlds, order, placeholders and message handler), on a fresh set
// of stores made for this harness. What is left here is what only a test needs: every
// message body the page posts to the application's handler, recorded; evaluation in either
// world; real input.
//
// Two ways to configure the page:
//  - typed: set `prefs()` and `state()` (or `Options::prefs` before the layer is installed),
//    then `sync()`, so the engine's own mapping makes the objects the page receives;
//  - raw, for values the typed settings cannot hold (injection strings, odd types, a
//    transition longer than the settings offer): `Options::settings` and `push(object)`
//    hand the page an object as it stands, the way the engine pushes its live object.
//
// The view sits in a shown window, so animation frames run, the page is visible and real
// pointer events (GDK events handed to the view) reach it.
class PageHarness {
 public:
  // A settings or live object as it stands, not made by the engine from the stores.
  using RawSettings = nlohmann::json;

  struct Options {
    // Typed settings the page starts with: applied to the harness's stores, over the
    // harness's starting settings, before the engine installs the layer.
    std::function<void(Preferences&)> prefs;
    // The hidden-chat salt the stores find stored (they read it once, when they are made):
    // fingerprints stay the same from one harness to the next.
    std::string hiddenSalt = kHiddenSalt;
    // Raw path: pushed as it stands once the page has loaded.
    std::optional<RawSettings> settings;
    int width = 1100;
    int height = 760;
  };

  static constexpr const char* kHiddenSalt = "5F0E61A2-7C1B-4D0E-9A57-3C2B8E4D1F60";

  // The harness's starting settings over the stores' defaults: no blur transitions unless
  // a test asks for them, and the eye in the page's rail rather than floating.
  static void startingSettings(Preferences& prefs);
  // The settings object the engine installs for the starting settings: the base of a raw
  // object.
  static RawSettings defaultSettings();
  // A value as page code: a JSON literal that stays ASCII.
  static std::string literal(const nlohmann::json& value);

  explicit PageHarness(const FixtureServer& server);
  PageHarness(const FixtureServer& server, Options options);
  ~PageHarness();
  PageHarness(const PageHarness&) = delete;
  PageHarness& operator=(const PageHarness&) = delete;

  // Loads the address and waits until the load finished (and the stand-in page, when it is
  // one, is built). Gives whether that happened in time, and if not, how far it came. The
  // new document holds nothing the engine pushed before.
  ::testing::AssertionResult load(const std::string& url, double seconds = kWaitSeconds);

  // Evaluates in the "quvo" world or in the page's own world and gives the result as JSON
  // (undefined gives null). A script error throws std::runtime_error with its message.
  nlohmann::json eval(const std::string& code);
  nlohmann::json evalPage(const std::string& code);
  // Calls a test hook of the stand-in page: fixture("openChat('Bob Stone')").
  nlohmann::json fixture(const std::string& call) { return evalPage("window.fixture." + call); }
  // Spins until the code, evaluated again and again in the page's world, gives true. A
  // failure names the code and what it gave last.
  ::testing::AssertionResult waitPage(const std::string& code, double seconds = kWaitSeconds);
  ::testing::AssertionResult waitQuvo(const std::string& code, double seconds = kWaitSeconds);

  // The stores the engine reads, and the engine.
  Preferences& prefs();
  AppState& state();
  PrivacyEngine& engine() { return *m_engine; }
  // The engine's sync (scripts installed again when the settings changed, the live object
  // pushed), returning once the page has applied the push.
  void sync();
  // Raw path: the object as it stands, evaluated the way the engine pushes. The engine then
  // no longer takes the page to hold what it pushed last.
  void push(const RawSettings& object);
  // Evaluates every script the engine installs again into the live page, the privacy
  // script given the engine's live object: the repair evaluates pieces of the same list.
  void reinstall();

  const std::vector<nlohmann::json>& messages() const { return m_messages; }
  std::vector<nlohmann::json> messagesOfType(const std::string& type) const;
  void clearMessages() { m_messages.clear(); }
  // Waits for a message of the type; gives it, or null when none came in time (and then
  // fails the test, naming the messages that did come).
  nlohmann::json waitForMessage(const std::string& type, double seconds = kWaitSeconds);

  // Real input, as GDK events handed to the view.
  void pointerMove(double x, double y);
  void click(double x, double y, unsigned button = 1);
  void press(double x, double y, unsigned button = 1);
  void release(double x, double y, unsigned button = 1);
  // Moves the display's pointer off the window (it stays where an earlier test left it, and
  // resting on a row or a bubble it would rightly show it): for tests of what is painted
  // without hover. Fails the test when the window fills the screen.
  void parkPointerOutside();
  // The centre of the first element matching the selector, in view coordinates.
  std::optional<std::pair<double, double>> centreOf(const std::string& selector);

  void setWindowShown(bool shown);

  WebKitWebView* view() const { return m_view; }
  GtkWidget* window() const { return m_window; }

 private:
  struct Stores;

  nlohmann::json evaluate(const std::string& code, const char* world);
  ::testing::AssertionResult waitWorld(const std::string& code, const char* world, double seconds);
  void sendButton(GdkEventType type, double x, double y, unsigned button);
  static void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);

  Options m_options;
  std::unique_ptr<Stores> m_stores;
  PageChannel m_channel;
  std::unique_ptr<PrivacyEngine> m_engine;
  WebKitUserContentManager* m_content = nullptr;
  WebKitWebView* m_view = nullptr;
  GtkWidget* m_window = nullptr;
  std::vector<nlohmann::json> m_messages;
};

}  // namespace quvo::test
