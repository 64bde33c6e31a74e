#pragma once

#include "model/Command.h"
#include "web/PageProtocol.h"

namespace quvo {

// The command each of Quvo's buttons on the page's rail gives.
constexpr Command railCommand(RailTool tool) {
  switch (tool) {
    case RailTool::quvo:
      return Command::toggleClear;
    case RailTool::quvoHold:
      return Command::toggleQuickControls;
    case RailTool::lock:
      return Command::lockNow;
    case RailTool::settings:
      return Command::openSettings;
    case RailTool::lang:
      return Command::toggleLanguage;
    case RailTool::dnd:
      return Command::popUpDoNotDisturb;
    case RailTool::chat:
      return Command::newChatWithNumber;
    case RailTool::schedule:
      return Command::scheduleMessage;
  }
  return Command::none;
}

}  // namespace quvo
