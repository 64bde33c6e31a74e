#include "shell/ChatCommands.h"

#include "model/AppState.h"

namespace quvo {

ChatCommands::ChatCommands(const AppState& state, CommandTable& commands) : m_state(state) {
  const CommandTable::Run notBuilt = [](const CommandArgs&) {};
  const CommandTable::Check unlessBlocked = [this](const CommandArgs&) {
    return CommandCheck{!m_state.blocked(), {}, {}};
  };
  // A quick reply goes into the open chat, which Do Not Disturb has closed.
  const CommandTable::Check needsPage = [this](const CommandArgs&) {
    return CommandCheck{!m_state.blocked() && !m_state.dnd(), {}, {}};
  };
  for (Command command : {Command::newChatWithNumber, Command::scheduleMessage, Command::editQuickReplies}) {
    m_registrations.push_back(commands.add(command, notBuilt, unlessBlocked));
  }
  m_registrations.push_back(commands.add(Command::insertQuickReply, notBuilt, needsPage));
  m_registrations.push_back(commands.add(Command::showChatTools, notBuilt));
}

}  // namespace quvo
