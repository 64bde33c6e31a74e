#include "shell/HiddenChats.h"

#include "model/AppState.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "shield/Auth.h"

namespace quvo {

HiddenChats::HiddenChats(const Preferences& prefs, AppState& state, Clock& clock, CommandTable& commands)
    : m_prefs(prefs), m_state(state), m_clock(clock) {
  auto unlessBlocked = [this](const CommandArgs&) { return CommandCheck{!m_state.blocked(), {}, {}}; };
  m_registrations.push_back(commands.add(
      Command::toggleHiddenChats, [this](const CommandArgs&) { toggle(); },
      [this](const CommandArgs&) {
        CommandCheck check;
        check.title = L::t(m_state.hiddenChatsRevealed() ? "Hide Hidden Chats Again" : "Show Hidden Chats…");
        check.enabled = !m_state.blocked() && !m_prefs.hiddenChatHashes().empty();
        return check;
      }));
  m_registrations.push_back(commands.add(Command::revealHiddenChats, [this](const CommandArgs&) { reveal(); },
                                         unlessBlocked));
  m_registrations.push_back(commands.add(Command::rehideHiddenChats, [this](const CommandArgs&) { rehide(); }));
  // Hiding the open chat is the page tools' work, which is not in this build yet: the
  // command is there and checked, and does nothing.
  m_registrations.push_back(commands.add(
      Command::hideThisChat, [](const CommandArgs&) {},
      [this](const CommandArgs&) { return CommandCheck{!m_state.blocked() && !m_state.dnd(), {}, {}}; }));
}

void HiddenChats::reveal() {
  Lifetime::Token alive = m_lifetime.token();
  Auth::authenticate(m_clock, "show your hidden chats", [this, alive](bool ok) {
    if (alive.expired() || !ok) return;
    m_state.hiddenChatsRevealed = true;
  });
}

void HiddenChats::rehide() {
  if (m_state.hiddenChatsRevealed()) m_state.hiddenChatsRevealed = false;
}

void HiddenChats::toggle() {
  if (m_state.hiddenChatsRevealed()) {
    rehide();
  } else {
    reveal();
  }
}

}  // namespace quvo
