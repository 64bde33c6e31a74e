#pragma once

// Shared set-up of the engine tests: one fixture server per test program, the web
// client's start address pointed at it, and controllers on a test's fresh stores that
// trust its certificate.

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/Preferences.h"
#include "support/FreshStores.h"
#include "support/ManualClock.h"
#include "support/ui/FixtureServer.h"
#include "support/ui/MainLoop.h"
#include "support/ui/PageEval.h"
#include "web/ExternalOpener.h"
#include "web/PagePanels.h"
#include "web/WebClient.h"
#include "web/WebController.h"

#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace quvo::test {

inline FixtureServer& fixture() {
  static FixtureServer* server = [] {
    ensureGtk();
    auto* s = new FixtureServer();
    setenv("QUVO_WEB_HOME", s->url().c_str(), 1);
    return s;
  }();
  return *server;
}

// A controller of one of the numbers, made the way the application makes one, on the
// stores and clock of `services`, its dialogs opening through `panels` and its outside
// addresses through `opener`, with the page tools `tools` makes (none without it). Its
// website data is that registry's own: no other registry in the process may open the same
// number's data folder while this one has it.
inline std::unique_ptr<WebController> makeController(const AppServices& services, const FixtureServer& server,
                                                     const Account& account, PagePanels& panels,
                                                     ExternalOpener& opener, PageToolsFactory tools = {}) {
  auto controller =
      std::make_unique<WebController>(std::make_unique<PrivacyEngine>(services.prefs, services.state), account,
                                      services.prefs, services.state, services.accounts, services.clock, panels,
                                      opener, std::move(tools));
  trustFixtureCertificate(server, webkit_web_view_get_context(controller->webView()));
  return controller;
}

// The same on a fresh set of stores, for its first number, on the default fixture server.
inline std::unique_ptr<WebController> makeController(FreshStores& stores, PagePanels& panels, ExternalOpener& opener,
                                                     PageToolsFactory tools = {}) {
  return makeController(stores.services, fixture(), stores.accounts.all().front(), panels, opener, std::move(tools));
}

// A clock the test moves, in a base class of its own so that a fixture deriving from it
// (first) has the clock made before the stores that run on it.
struct ManualTime {
  ManualClock manualClock;
};

// An engine test against the fixture server, on a fresh set of stores of its own. The
// clock is the real one unless a fixture passes the one it moves.
class WebTest : public ::testing::Test {
 protected:
  explicit WebTest(Clock& clock = Clock::shared()) : stores(clock) {}
  void SetUp() override { fixture(); }
  // A controller of the stores' first number. Its dialogs and outside addresses go to the
  // desktop's own unless the test gives its stand-ins.
  std::unique_ptr<WebController> makeController(PageToolsFactory tools = {}, PagePanels* panels = nullptr,
                                                ExternalOpener* opener = nullptr) {
    return test::makeController(stores, panels ? *panels : gtkPanels, opener ? *opener : desktopOpener,
                                std::move(tools));
  }

  GtkPagePanels gtkPanels;
  DesktopOpener desktopOpener;
  FreshStores stores;
  Preferences& prefs = stores.prefs;
  AppState& state = stores.state;
};

// How far a controller's page came: its load state and the view's address.
inline std::string loadSeen(WebController& controller) {
  const LoadState& load = controller.loadState();
  const char* uri = webkit_web_view_get_uri(controller.webView());
  return std::string("page ") +
         (load.kind == LoadState::Kind::ready     ? "ready"
          : load.kind == LoadState::Kind::loading ? "loading"
                                                  : "offline (" + load.message + ")") +
         " at " + (uri ? uri : "no address") +
         (webkit_web_view_is_loading(controller.webView()) ? ", still loading" : "");
}

// Loads the start address and waits until the controller says the page is ready.
inline ::testing::AssertionResult loadAndWait(WebController& controller) {
  controller.load();
  return waitFor(
      "the page to be ready", [&] { return controller.loadState().kind == LoadState::Kind::ready; },
      [&] { return loadSeen(controller); });
}

// Evaluates in the page and waits for the answer. The answer is kept where the callback can
// still write it when it comes after the wait gave up: this frame is gone by then.
inline PageAnswer evaluate(WebController& controller, const std::string& code, const char* world = kPageWorld) {
  struct Answer {
    PageAnswer result;
    bool done = false;
  };
  auto answer = std::make_shared<Answer>();
  evaluateScript(
      controller.webView(), code,
      [answer](const PageAnswer& given) {
        answer->result = given;
        answer->done = true;
      },
      world);
  EXPECT_TRUE(waitFor("the page's answer to " + code.substr(0, 120), [&] { return answer->done; }));
  return answer->result;
}

}  // namespace quvo::test
