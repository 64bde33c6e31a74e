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
// stores and clock of `services`, with the page tools `tools` makes (none without it). Its
// website data is that registry's own: no other registry in the process may open the same
// number's data folder while this one has it.
inline std::unique_ptr<WebController> makeController(const AppServices& services, const FixtureServer& server,
                                                     const Account& account, PageToolsFactory tools = {}) {
  auto controller =
      std::make_unique<WebController>(std::make_unique<PrivacyEngine>(services.prefs, services.state), account,
                                      services.prefs, services.state, services.accounts, services.clock,
                                      std::move(tools));
  trustFixtureCertificate(server, webkit_web_view_get_context(controller->webView()));
  return controller;
}

// The same on a fresh set of stores, for its first number, on the default fixture server.
inline std::unique_ptr<WebController> makeController(FreshStores& stores, PageToolsFactory tools = {}) {
  return makeController(stores.services, fixture(), stores.accounts.all().front(), std::move(tools));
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
  // A controller of the stores' first number.
  std::unique_ptr<WebController> makeController(PageToolsFactory tools = {}) {
    return test::makeController(stores, std::move(tools));
  }

  FreshStores stores;
  Preferences& prefs = stores.prefs;
  AppState& state = stores.state;
};

// Loads the start address and waits until the controller says the page is ready.
inline bool loadAndWait(WebController& controller) {
  controller.load();
  return spinUntil([&] { return controller.loadState().kind == LoadState::Kind::ready; }, 20);
}

// Evaluates in the page and waits for the answer.
inline PageAnswer evaluate(WebController& controller, const std::string& code, const char* world = kPageWorld) {
  PageAnswer result;
  bool done = false;
  evaluateScript(
      controller.webView(), code,
      [&](const PageAnswer& answer) {
        result = answer;
        done = true;
      },
      world);
  spinUntil([&] { return done; }, 10);
  return result;
}

}  // namespace quvo::test
