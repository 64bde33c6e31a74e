#pragma once

// Shared set-up of the engine tests: one fixture server per test program, the web
// client's start address pointed at it, and controllers that trust its certificate.

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/Preferences.h"
#include "support/ui/FixtureServer.h"
#include "support/ui/MainLoop.h"
#include "web/WebClient.h"
#include "web/PageCall.h"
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
    // The shared run state takes its clock when first used; make sure that is the real one.
    AppState::shared();
    return s;
  }();
  return *server;
}

inline std::unique_ptr<WebController> makeController(const Account& account = Accounts::shared().all().front()) {
  fixture();
  auto controller = std::make_unique<WebController>(std::make_unique<PrivacyEngine>(), account);
  trustFixtureCertificate(fixture(), webkit_web_view_get_context(controller->webView()));
  return controller;
}

// Loads the start address and waits until the controller says the page is ready.
inline bool loadAndWait(WebController& controller) {
  controller.load();
  return spinUntil([&] { return controller.loadState().kind == LoadState::Kind::ready; }, 20);
}

// Evaluates in the page and waits for the answer.
inline PageAnswer evaluate(WebController& controller, const std::string& code, const char* world = kPageWorld) {
  PageAnswer result;
  bool done = false;
  evaluateInPage(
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
