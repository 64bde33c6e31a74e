#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace quvo::test {

class FixtureServer;

// One fixture server per test program, serving tests/fixtures/webclient.
FixtureServer& pageFixture();

// The page scripts as the program bundles them.
struct PageScripts {
  std::string protocol;  // the shared names, read by the others: installed first
  std::string bridge;
  std::string bridgePage;
  std::string privacy;
  std::string privacyCss;
  std::string settle;
  std::string desk;

  static const PageScripts& bundled();
};

// A test-only installer of the page scripts into a plain web view, the way the application
// installs them: at document start, top frame only, the protocol table, bridge, privacy
// (placeholders filled), settle and desk in the script world "quvo", the notification
// wrapper in the page's own world, and a "quvo" message handler registered in the "quvo"
// world only. The handler records every message body, so a test sees exactly what the
// application would receive.
//
// The view sits in a shown window, so animation frames run, the page is visible and real
// pointer events (GDK events handed to the view) reach it.
class PageHarness {
 public:
  struct Options {
    nlohmann::json settings = defaultSettings();
    std::optional<std::string> wall;
    int width = 1100;
    int height = 760;
    // Off gives the bare page, for comparisons with and without the layer.
    bool installScripts = true;
  };

  // A settings object as the application writes it, with every blur category but typing.
  static nlohmann::json defaultSettings();
  // The privacy script with its three placeholders filled in one pass.
  static std::string privacySource(const std::string& script, const nlohmann::json& config, const std::string& css,
                                   const std::optional<std::string>& wall);
  // A value as page code: a JSON literal that stays ASCII.
  static std::string literal(const nlohmann::json& value);

  explicit PageHarness(const FixtureServer& server);
  PageHarness(const FixtureServer& server, Options options);
  ~PageHarness();
  PageHarness(const PageHarness&) = delete;
  PageHarness& operator=(const PageHarness&) = delete;

  // Loads the address and waits until the load finished (and the stand-in page, when it is
  // one, is built). Gives whether that happened in time.
  bool load(const std::string& url, double seconds = 20);

  // Evaluates in the "quvo" world or in the page's own world and gives the result as JSON
  // (undefined gives null). A script error throws std::runtime_error with its message.
  nlohmann::json eval(const std::string& code);
  nlohmann::json evalPage(const std::string& code);
  // Calls a test hook of the stand-in page: fixture("openChat('Bob Stone')").
  nlohmann::json fixture(const std::string& call) { return evalPage("window.fixture." + call); }
  // Spins until the code, evaluated again and again in the page's world, gives true.
  bool waitPage(const std::string& code, double seconds = 10);
  bool waitQuvo(const std::string& code, double seconds = 10);

  // The live object pushed the way the application pushes it.
  void push(const nlohmann::json& live);
  // Evaluates every script again into the live page, as the repair does.
  void reinstall(const nlohmann::json& config);

  const std::vector<nlohmann::json>& messages() const { return m_messages; }
  std::vector<nlohmann::json> messagesOfType(const std::string& type) const;
  void clearMessages() { m_messages.clear(); }
  // Waits for a message of the type; gives it, or null when none came in time.
  nlohmann::json waitForMessage(const std::string& type, double seconds = 10);

  // Real input, as GDK events handed to the view.
  void pointerMove(double x, double y);
  void click(double x, double y, unsigned button = 1);
  void press(double x, double y, unsigned button = 1);
  void release(double x, double y, unsigned button = 1);
  // The centre of the first element matching the selector, in view coordinates.
  std::optional<std::pair<double, double>> centreOf(const std::string& selector);

  void setWindowShown(bool shown);

  WebKitWebView* view() const { return m_view; }
  GtkWidget* window() const { return m_window; }

 private:
  nlohmann::json evaluate(const std::string& code, const char* world);
  void sendButton(GdkEventType type, double x, double y, unsigned button);
  static void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);

  Options m_options;
  WebKitUserContentManager* m_content = nullptr;
  WebKitWebView* m_view = nullptr;
  GtkWidget* m_window = nullptr;
  std::vector<nlohmann::json> m_messages;
};

}  // namespace quvo::test
