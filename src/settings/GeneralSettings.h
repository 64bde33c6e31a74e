#pragma once

#include "platform/LoginItem.h"
#include "settings/PaneForm.h"
#include "web/PagePanels.h"

#include <optional>
#include <string>

namespace quvo {

class CommandTable;
class Preferences;

// The settings window's General pane: keep running with the window closed, open at login,
// keep the window on top, where downloads go, the page text size, the web inspector, the
// two troubleshooting actions, and the version and the web client Quvo connects to.
//
// Opening at login is the one effect the pane carries out itself: it writes or removes the
// autostart entry and then shows what the entry's state really is, with the reason when
// the change failed.
class GeneralSettings : public PaneForm {
 public:
  // The download-folder chooser opens through `panels`, which must outlive the pane.
  GeneralSettings(Preferences& prefs, CommandTable& commands, LoginItem loginItem, PagePanels& panels);

  // Writes or removes the autostart entry; the switch then shows the entry's real state.
  void setLaunchAtLogin(bool on);
  bool launchAtLogin() const { return m_launchAtLogin; }
  const std::optional<std::string>& loginError() const { return m_loginError; }
  const LoginItem& loginItem() const { return m_loginItem; }

  // Asks for the download folder in a folder chooser that starts in the current one.
  void chooseDownloadFolder();

  // The version shown: `shortVersion`, or "1.0" when there is none.
  static std::string versionText(const char* shortVersion);
  // The web client shown after "Connects to": its host and " (official)".
  static std::string connectsTo();

  // The parts, for tests.
  SwitchRow& keepRunning() { return *m_keepRunning; }
  SwitchRow& openAtLogin() { return *m_openAtLogin; }
  Gtk::Label& loginErrorText() { return m_loginErrorText; }
  SwitchRow& alwaysOnTop() { return *m_onTop; }
  Gtk::Label& location() { return m_location; }
  Gtk::Button& useDownloads() { return m_useDownloads; }
  Gtk::Button& change() { return m_change; }
  SwitchRow& askWhereToSave() { return *m_ask; }
  SliderRow& textSize() { return *m_textSize; }
  SwitchRow& webInspector() { return *m_inspector; }
  Gtk::Button& copyDiagnostics() { return m_copy; }
  Gtk::Button& erase() { return m_erase; }
  LabelledRow& version() { return *m_version; }
  LabelledRow& connects() { return *m_connects; }

 private:
  Gtk::Box& paddedRow(PaneSection& section, Gtk::Box& box);
  Gtk::Window* window();

  Preferences& m_prefs;
  CommandTable& m_commands;
  LoginItem m_loginItem;
  PagePanels& m_panels;
  bool m_launchAtLogin = false;
  std::optional<std::string> m_loginError;
  PagePanels::Handle m_panel;

  SwitchRow* m_keepRunning = nullptr;
  SwitchRow* m_openAtLogin = nullptr;
  Gtk::Box m_loginErrorRow{Gtk::ORIENTATION_HORIZONTAL, 0};
  Gtk::Label m_loginErrorText;
  SwitchRow* m_onTop = nullptr;

  Gtk::Box m_locationRow{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Box m_locationTexts{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Label m_locationTitle;
  Gtk::Label m_location;
  Gtk::Button m_useDownloads;
  Gtk::Button m_change;
  SwitchRow* m_ask = nullptr;

  SliderRow* m_textSize = nullptr;

  SwitchRow* m_inspector = nullptr;
  Gtk::Box m_copyRow{Gtk::ORIENTATION_HORIZONTAL, 10};
  Gtk::Button m_copy;
  Gtk::Label m_copyNote;

  Gtk::Box m_eraseRow{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Box m_eraseTexts{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Label m_eraseTitle;
  Gtk::Label m_eraseNote;
  Gtk::Button m_erase;

  LabelledRow* m_version = nullptr;
  Gtk::Label m_versionValue;
  LabelledRow* m_connects = nullptr;
  Gtk::Label m_connectsValue;
};

}  // namespace quvo
