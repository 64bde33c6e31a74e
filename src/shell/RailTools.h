#pragma once

#include "model/Command.h"

#include <array>
#include <optional>
#include <string_view>

namespace quvo {

// The buttons Quvo adds to the page's rail, by the id the page reports, and the command
// each one gives.
struct RailTool {
  std::string_view id;
  Command command;
};

inline constexpr std::array<RailTool, 8> kRailTools{{
    {"quvo", Command::toggleClear},
    {"quvo-hold", Command::toggleQuickControls},
    {"lock", Command::lockNow},
    {"settings", Command::openSettings},
    {"lang", Command::toggleLanguage},
    {"dnd", Command::popUpDoNotDisturb},
    {"chat", Command::newChatWithNumber},
    {"schedule", Command::scheduleMessage},
}};

inline std::optional<Command> railCommand(std::string_view id) {
  for (const RailTool& tool : kRailTools) {
    if (tool.id == id) return tool.command;
  }
  return std::nullopt;
}

}  // namespace quvo
