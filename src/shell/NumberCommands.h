#pragma once

#include "model/CommandTable.h"
#include "platform/Lifetime.h"

#include <sigc++/sigc++.h>

#include <string>
#include <vector>

namespace quvo {

class Accounts;
class AppState;
class MainWindowController;
class Notifier;
class Pages;

// The numbers: showing one, reloading its page, starting it fresh, and the commands that
// add, rename and remove numbers. Owns the number commands, in their two forms: the
// menus' for the shown number and the toolbar's for a number it names.
class NumberCommands {
 public:
  static constexpr std::size_t kMaxNumbers = 4;

  NumberCommands(AppState& state, Accounts& accounts, Pages& pages, MainWindowController& mainWindow,
                 Notifier& notifier, CommandTable& commands);
  NumberCommands(const NumberCommands&) = delete;
  NumberCommands& operator=(const NumberCommands&) = delete;

  // Shows that number's page; a real change is announced with a toast when asked and there
  // are several numbers.
  void switchNumber(const std::string& id, bool announce);
  // Loads that number's page again; nothing while locked or in panic.
  void reloadNumber(const std::string& id);
  // Asks whether to erase that number's website data so it signs in again.
  void startFresh(const std::string& id);

  // After the shown number changed.
  sigc::signal<void()>& signalSwitched() { return m_switched; }

 private:
  void registerCommands(CommandTable& commands);

  AppState& m_state;
  Accounts& m_accounts;
  Pages& m_pages;
  MainWindowController& m_mainWindow;
  Notifier& m_notifier;
  CommandTable& m_commands;
  sigc::signal<void()> m_switched;
  std::vector<CommandTable::Registration> m_registrations;
  Lifetime m_lifetime;
};

}  // namespace quvo
