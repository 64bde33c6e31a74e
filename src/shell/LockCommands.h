#pragma once

#include "model/CommandTable.h"

#include <vector>

namespace quvo {

class AppState;
class Guardian;
class Preferences;

// Covering the chats by hand and locking Quvo. Owns "coverNow" and "lockNow".
class LockCommands {
 public:
  LockCommands(const Preferences& prefs, AppState& state, Guardian& guardian, CommandTable& commands);
  LockCommands(const LockCommands&) = delete;
  LockCommands& operator=(const LockCommands&) = delete;

  // Lifts a soft, panic or lock cover (through the guardian), else covers by hand.
  void coverNow();
  // Locks when App Lock is on; otherwise opens the settings to set it up.
  void lockNow();

 private:
  const Preferences& m_prefs;
  AppState& m_state;
  Guardian& m_guardian;
  CommandTable& m_commands;
  std::vector<CommandTable::Registration> m_registrations;
};

}  // namespace quvo
