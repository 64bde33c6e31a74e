#pragma once

#include "model/CommandTable.h"
#include "platform/Lifetime.h"

#include <vector>

namespace quvo {

class AppState;
class Clock;
class Preferences;

// Showing and hiding again the chats the user hid: showing them asks for the user's
// password first. Owns the hidden-chat commands.
class HiddenChats {
 public:
  // `clock` times the password prompt.
  HiddenChats(const Preferences& prefs, AppState& state, Clock& clock, CommandTable& commands);
  HiddenChats(const HiddenChats&) = delete;
  HiddenChats& operator=(const HiddenChats&) = delete;

  // Asks for the password, then shows the hidden chats.
  void reveal();
  // Hides them again; nothing when they are hidden.
  void rehide();
  void toggle();

 private:
  const Preferences& m_prefs;
  AppState& m_state;
  Clock& m_clock;
  std::vector<CommandTable::Registration> m_registrations;
  Lifetime m_lifetime;
};

}  // namespace quvo
