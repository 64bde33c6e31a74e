#pragma once

#include "model/CommandTable.h"
#include "platform/Clock.h"
#include "platform/Lifetime.h"

#include <string>
#include <vector>

namespace quvo {

class AppState;
class Clock;
class Pages;
class Preferences;
namespace Auth {
class Gate;
}

// The chats the user hid, known only by the fingerprints the page makes of their names:
// hiding and unhiding one, showing them all after the user's password for five minutes,
// and hiding them again. Owns the hidden-chat commands.
class HiddenChats {
 public:
  // How long hidden chats stay shown after the password.
  static constexpr double kRevealSeconds = 300;

  // Showing hidden chats asks for the owner's password through `auth`, which must outlive
  // this.
  HiddenChats(Preferences& prefs, AppState& state, Clock& clock, Auth::Gate& auth, Pages& pages,
              CommandTable& commands);
  HiddenChats(const HiddenChats&) = delete;
  HiddenChats& operator=(const HiddenChats&) = delete;

  // Hides the chat open on the shown number, or unhides it after the password when it is
  // hidden; says so, or that no chat is open. Hiding never asks for the password.
  void hideThisChat();
  // The page's own chat menu: hides (and hides all hidden chats again) or, after the
  // password, unhides the chat of that fingerprint. Ignored while locked or in panic.
  void hideFromMenu(const std::string& fingerprint, bool unhide);
  // The lock on a shown hidden chat's row: unhides it after the password. Ignored while
  // locked or in panic, and for a chat that is not hidden.
  void unhideRow(const std::string& fingerprint);

  // Asks for the password, then shows the hidden chats for five minutes.
  void reveal();
  // Hides them again and calls off the timed hide; nothing else when they are hidden.
  void rehide();
  void toggle();

 private:
  void store(std::vector<std::string> hashes);
  void remove(const std::string& fingerprint);
  // Asks for the password, then unhides the chat (and says so when `announce`); nothing
  // for a chat that is not hidden, and a refused password leaves it hidden.
  void unhideAfterPassword(const std::string& fingerprint, bool announce);

  Preferences& m_prefs;
  AppState& m_state;
  Clock& m_clock;
  Auth::Gate& m_auth;
  Pages& m_pages;
  Timer m_rehide;
  std::vector<CommandTable::Registration> m_registrations;
  Lifetime m_lifetime;
};

}  // namespace quvo
