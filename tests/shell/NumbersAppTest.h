#pragma once

#include "shell/LaunchedApp.h"
#include "support/RecordingPanels.h"
#include "support/ui/FixtureServer.h"
#include "support/ui/MainLoop.h"
#include "web/PagePanels.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quvo::test {

// The launched application on the local fixture web client, for tests that add and remove
// numbers: every number, those added later too, trusts the fixture server, and the
// desktop's questions go to a recording stand-in that answers on the next turn of the main
// loop, as the real ones do (or, with `desktopDialogs`, to the desktop's own dialogs).
class NumbersAppTest : public ::testing::Test {
 protected:
  explicit NumbersAppTest(std::string appID, bool desktopDialogs = false)
      : m_appID(std::move(appID)), m_desktopDialogs(desktopDialogs) {}

  void SetUp() override {
    fixture();
    launched = std::make_unique<LaunchedApp>(DesktopStandIns{.panels = m_desktopDialogs ? nullptr : &panels});
    launched->trustFixture();
  }
  void TearDown() override { launched.reset(); }

  AppDelegate& launch() {
    AppDelegate& d = launched->launch(m_appID, true);
    launched->trustNumbersMadeLater(d);
    return d;
  }
  // Runs until the stand-in has answered every open question and the views have redrawn.
  void answer() { settle(); }

  Preferences& prefs() { return launched->stores.prefs; }
  AppState& state() { return launched->stores.state; }
  Accounts& accounts() { return launched->stores.accounts; }
  CommandTable& commands() { return launched->stores.services.commands; }

  RecordingPanels panels;
  std::unique_ptr<LaunchedApp> launched;

 private:
  std::string m_appID;
  bool m_desktopDialogs;
};

}  // namespace quvo::test
