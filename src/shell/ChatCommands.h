#pragma once

#include "model/CommandTable.h"

#include <vector>

namespace quvo {

class AppState;

// The chat commands (a new chat by number, scheduling a message, the quick replies, the
// chat tools) and the support commands (diagnostics, erasing all data). They are checked
// as the menus show them; their work is not in this build yet, so running one does nothing.
class ChatCommands {
 public:
  ChatCommands(const AppState& state, CommandTable& commands);
  ChatCommands(const ChatCommands&) = delete;
  ChatCommands& operator=(const ChatCommands&) = delete;

 private:
  const AppState& m_state;
  std::vector<CommandTable::Registration> m_registrations;
};

}  // namespace quvo
