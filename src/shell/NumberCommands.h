#pragma once

#include "model/CommandTable.h"
#include "platform/Clock.h"
#include "web/PagePanels.h"

#include <sigc++/sigc++.h>

#include <map>
#include <string>
#include <vector>

namespace quvo {

struct Account;
class Accounts;
class AppState;
class MainWindowController;
class Notifier;
class Pages;
class WindowCommands;

// The numbers: showing one, adding, renaming and removing one, reloading its page and
// starting it fresh. Owns the number commands, in their two forms: the menus' for the
// shown number and the toolbar's for a number it names.
//
// Every question goes through the desktop's panels and is answered later. The answer
// looks the number up again by its id and checks the lock again: a number removed, or a
// lock or panic that came while the question was up, makes the answer do nothing.
class NumberCommands {
 public:
  static constexpr std::size_t kMaxNumbers = 4;
  // After a removal the removed number's data is deleted again this long after, in case
  // its web process still held it the first time.
  static constexpr double kDeleteAgainSeconds[] = {3.0, 12.0};

  // Names and confirmations are asked for through `panels`, which must outlive this.
  NumberCommands(AppState& state, Accounts& accounts, Pages& pages, MainWindowController& mainWindow,
                 WindowCommands& windows, Notifier& notifier, Clock& clock, PagePanels& panels,
                 CommandTable& commands);
  ~NumberCommands();
  NumberCommands(const NumberCommands&) = delete;
  NumberCommands& operator=(const NumberCommands&) = delete;

  // Shows that number's page; a real change is announced with a toast when asked and there
  // are several numbers.
  void switchNumber(const std::string& id, bool announce);
  // Asks for the new number's name, then adds it with its own data and view and shows it;
  // at the limit only says so.
  void addNumber();
  // Asks for the number's new name.
  void renameNumber(const std::string& id);
  // Asks whether to remove the number, then forgets it with its page and website data.
  void removeNumber(const std::string& id);
  // Loads that number's page again; nothing while locked or in panic.
  void reloadNumber(const std::string& id);
  // Asks whether to erase that number's website data so it signs in again.
  void startFresh(const std::string& id);

  // After the shown number changed.
  sigc::signal<void()>& signalSwitched() { return m_switched; }
  // After a number was removed, with its id.
  sigc::signal<void(const std::string&)>& signalRemoved() { return m_removed; }
  // After a number was added and shown: it still has to be linked to its phone.
  sigc::signal<void(const Account&)>& signalAdded() { return m_added; }

 private:
  void registerCommands(CommandTable& commands);
  void forgetNumber(const std::string& id);
  GtkWindow* parentWindow();
  // Where a confirmation goes: on the settings window while it is shown and has the focus
  // (the question came from its Numbers pane), else on the main window.
  GtkWindow* confirmationParent();
  // Keeps an open panel under its key until it answers (or this goes, which closes it
  // unanswered).
  void keep(unsigned key, PagePanels::Handle panel);
  void done(unsigned key);

  AppState& m_state;
  Accounts& m_accounts;
  Pages& m_pages;
  MainWindowController& m_mainWindow;
  WindowCommands& m_windows;
  Notifier& m_notifier;
  PagePanels& m_pagePanels;
  Clock& m_clock;
  CommandTable& m_commands;
  sigc::signal<void()> m_switched;
  sigc::signal<void(const std::string&)> m_removed;
  sigc::signal<void(const Account&)> m_added;
  std::vector<CommandTable::Registration> m_registrations;
  std::map<unsigned, PagePanels::Handle> m_panels;
  unsigned m_nextPanel = 0;
  std::vector<Timer> m_deleteAgain;
};

}  // namespace quvo
