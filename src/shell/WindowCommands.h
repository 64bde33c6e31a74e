#pragma once

#include "model/CommandTable.h"
#include "settings/SettingsWindow.h"

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quvo {

class AppState;
class Guardian;
class MainWindowController;
class Pages;
class Preferences;

// Quvo's windows as a whole: showing, hiding and quitting, the window menu's commands,
// editing in whatever has the focus, the pages' spell checking, the quick controls, the
// settings, About and the help pages. Owns these commands.
class WindowCommands {
 public:
  WindowCommands(Glib::RefPtr<Gtk::Application> application, const Preferences& prefs, const AppState& state,
                 Pages& pages, MainWindowController& mainWindow, Guardian& guardian, bool backgroundTest,
                 CommandTable& commands);
  WindowCommands(const WindowCommands&) = delete;
  WindowCommands& operator=(const WindowCommands&) = delete;

  // Shows the main window (after the windows were hidden as a whole, too) and raises it.
  void showMainWindow();
  // What the guardian asks (see GuardianHost).
  void activateApp();
  bool isAppHidden() const { return m_appHidden; }
  void hideApp();
  void unhideApp();
  bool mainWindowShown() const;
  void presentMainWindow();

  // Makes the settings window on first use (unlocking first when locked or in panic), shows
  // it and, when given, selects a pane. The command gives the pane as its tag (0 to 6).
  void openSettings(std::optional<SettingsWindow::Tab> tab = std::nullopt);
  // What makes the settings window; without one, opening the settings shows nothing.
  using SettingsFactory = std::function<std::unique_ptr<SettingsWindow>()>;
  void setSettingsFactory(SettingsFactory factory) { m_settingsFactory = std::move(factory); }
  // The settings window once it was opened, else null.
  SettingsWindow* settings() { return m_settings.get(); }
  // Where a confirmation goes: the settings window while it is shown and has the focus (the
  // user asked from there), else the main window.
  GtkWindow* confirmationParent();
  void showAbout();
  void openHelp();
  bool spellChecking() const { return m_spellChecking; }
  void setSpellChecking(bool on);

 private:
  void registerCommands(CommandTable& commands);
  // The window the window menu's commands act on: the focused one, else the main window.
  Gtk::Window* target();
  void runStandard(Command command);

  Glib::RefPtr<Gtk::Application> m_application;
  const Preferences& m_prefs;
  const AppState& m_state;
  Pages& m_pages;
  MainWindowController& m_mainWindow;
  Guardian& m_guardian;
  bool m_backgroundTest;
  bool m_appHidden = false;
  bool m_spellChecking = false;
  SettingsFactory m_settingsFactory;
  std::unique_ptr<SettingsWindow> m_settings;
  std::vector<CommandTable::Registration> m_registrations;
};

}  // namespace quvo
