#pragma once

#include "model/Accounts.h"
#include "model/AppServices.h"
#include "model/AppState.h"
#include "model/CommandTable.h"
#include "model/Preferences.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "support/TestHome.h"

#include <fstream>
#include <map>
#include <string>

namespace quvo::test {

// A new set of the stores over a settings folder of its own, made the way the program's
// entry makes the shared ones: each test starts from the defaults instead of putting a
// global back field by field. The clock is the one given, else the one in force when the
// set is made. A test that gives no command table gets an empty one of the set's own.
struct FreshStores {
  explicit FreshStores(CommandTable& commands, Clock& clock = Clock::shared())
      : clock(clock), services{prefs, state, accounts, clock, commands, ui} {}
  explicit FreshStores(Clock& clock = Clock::shared()) : FreshStores(ownCommands, clock) {}
  // A set over the settings folder `folder`, as a test left it (damaged, read-only...).
  explicit FreshStores(std::filesystem::path folder, Clock& clock = Clock::shared())
      : defaults(std::move(folder)), clock(clock), services{prefs, state, accounts, clock, ownCommands, ui} {}
  // A set whose settings file already holds `stored`, as one left by an earlier run would:
  // for values the stores read once when they are made (the hidden-chat salt).
  FreshStores(CommandTable& commands, const std::map<std::string, DefaultsValue>& stored, Clock& clock = Clock::shared())
      : defaults(seededFolder(stored)), clock(clock), services{prefs, state, accounts, clock, commands, ui} {}
  FreshStores(const FreshStores&) = delete;
  FreshStores& operator=(const FreshStores&) = delete;

  static std::filesystem::path nextFolder() {
    static int count = 0;
    return testHome() / ("stores-" + std::to_string(++count));
  }
  static std::filesystem::path seededFolder(const std::map<std::string, DefaultsValue>& stored) {
    std::filesystem::path folder = nextFolder();
    std::filesystem::create_directories(folder);
    std::ofstream(folder / Defaults::kFileName, std::ios::binary) << Defaults::encode(stored);
    return folder;
  }

  CommandTable ownCommands;
  Defaults defaults{nextFolder()};
  Preferences prefs{defaults, {"en"}};
  Clock& clock;
  AppState state{prefs, clock};
  Accounts accounts{defaults, clock};
  FeatureUI ui;
  AppServices services;
};

}  // namespace quvo::test
