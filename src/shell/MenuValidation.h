#pragma once

#include "shell/Menus.h"

#include <optional>
#include <string>

namespace quvo {

class Accounts;
class AppState;
class Preferences;

// What a menu item shows and whether it may act, worked out from the run state and the
// settings each time a menu is validated. Nothing here changes either.
struct MenuCheck {
  enum class State { off, on, mixed };

  bool enabled = true;
  std::optional<State> state;        // untouched when none
  std::optional<std::string> title;  // in the interface language; untouched when none

  bool operator==(const MenuCheck&) const = default;
};

namespace MenuValidation {

// Locked, or in panic: most commands are unavailable.
bool blocked(const AppState& state);

// The answer for one item, keyed by its command and argument; `now` in seconds since 1970.
MenuCheck validate(const MenuEntry& item, const AppState& state, const Preferences& prefs, const Accounts& accounts,
                   double now);

}  // namespace MenuValidation

}  // namespace quvo
