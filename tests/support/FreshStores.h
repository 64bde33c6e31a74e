#pragma once

#include "model/Accounts.h"
#include "model/AppServices.h"
#include "model/AppState.h"
#include "model/CommandTable.h"
#include "model/Preferences.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "support/TestHome.h"

#include <string>

namespace quvo::test {

// A new set of the stores over a settings folder of its own, made the way the program's
// entry makes the shared ones: each test starts from the defaults instead of putting a
// global back field by field. The clock is the one given, else the one in force when the
// set is made. A test that gives no command table gets an empty one of the set's own.
struct FreshStores {
  explicit FreshStores(CommandTable& commands, Clock& clock = Clock::shared())
      : clock(clock), services{prefs, state, accounts, clock, commands} {}
  explicit FreshStores(Clock& clock = Clock::shared()) : FreshStores(ownCommands, clock) {}
  FreshStores(const FreshStores&) = delete;
  FreshStores& operator=(const FreshStores&) = delete;

  static std::filesystem::path nextFolder() {
    static int count = 0;
    return testHome() / ("stores-" + std::to_string(++count));
  }

  CommandTable ownCommands;
  Defaults defaults{nextFolder()};
  Preferences prefs{defaults, {"en"}};
  Clock& clock;
  AppState state{prefs, clock};
  Accounts accounts{defaults, clock};
  AppServices services;
};

}  // namespace quvo::test
