/*
 * Puts two commands into the command table, each as an action paired with a check that reads the
 * state afresh whenever it is called.
 */
#include "shell/LockCommands.h"

#include "model/AppState.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "settings/SettingsWindow.h"
#include "shield/Guardian.h"

namespace quvo {

LockCommands::LockCommands(const Preferences& prefs, AppState& state, Guardian& guardian, CommandTable& commands)
    : m_prefs(prefs), m_state(state), m_guardian(guardian), m_commands(commands) {
  // The callbacks capture this, so the object must stay at one address while they can run.
  m_registrations.push_back(commands.add(
      Command::coverNow, [this](const CommandArgs&) { coverNow(); },
      [this](const CommandArgs&) {
        // Same test as in coverNow(), so the title names the branch a run would take.
        return CommandCheck{!m_state.locked(), {},
                            L::t(m_state.coverHidesContent() ? "Reveal Content" : "Hide Content Now")};
      }));
  m_registrations.push_back(commands.add(
      Command::lockNow, [this](const CommandArgs&) { lockNow(); },
      [this](const CommandArgs&) {
        return CommandCheck{!m_state.locked(), {}, L::t(m_prefs.lockEnabled() ? "Lock Quvo" : "Set Up App Lock…")};
      }));
}

void LockCommands::coverNow() {
  if (m_state.coverHidesContent()) {
    m_guardian.reveal();
  } else {
    // Unlike other soft reasons, a manual cover also takes the keyboard from the page
    // (takesKeyboard in MainWindowController.cpp).
    m_state.addSoft(SoftReason::manual);
  }
}

void LockCommands::lockNow() {
  if (m_prefs.lockEnabled()) {
    m_guardian.lock();
  } else {
    // App Lock is off: the pane where it is switched on.
    m_commands.run(Command::openSettings, CommandArgs{static_cast<int>(SettingsWindow::Tab::shieldAndLock), {}, {}});
  }
}

}  // namespace quvo
