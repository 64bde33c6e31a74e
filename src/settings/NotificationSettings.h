#pragma once

#include "settings/PaneForm.h"

#include <glib.h>

#include <functional>
#include <string>

namespace quvo {

class Clock;
class NotificationSoundHost;
class Preferences;

// The settings window's Notifications pane: whether and how much notifications show, their
// sound, a timed pause (not Do Not Disturb), the unread count on the taskbar, the menu-bar
// item, and a way to the desktop's own notification settings.
class NotificationSettings : public PaneForm {
 public:
  // What opens the desktop's notification settings; gives false when it knows none.
  using SystemSettingsOpener = std::function<bool()>;

  NotificationSettings(Preferences& prefs, Clock& clock, NotificationSoundHost& sounds);

  // Seconds from `now` to 08:00 of the next calendar day in `zone`, at least 60.
  static double untilTomorrow(double now, GTimeZone* zone);
  // The same in the local time zone, from the clock's now.
  static double untilTomorrow(const Clock& clock);
  // The pause's end as a short time of day in the user's locale, without a date.
  static std::string shortTime(double secondsSince1970);
  // Opens the desktop's notification settings where one is known (GNOME, KDE, Xfce).
  static bool openDesktopSettings();

  // The file the preview plays for a sound name: "Default" plays Glass.
  static std::string previewFile(const std::string& soundName);

  void setSystemSettingsOpener(SystemSettingsOpener opener) { m_opener = std::move(opener); }

  // The pause items, in menu order.
  enum class Pause { thirtyMinutes, oneHour, eightHours, tomorrowMorning };
  void pause(Pause which);

  // The parts, for tests.
  SwitchRow& enabled() { return *m_enabled; }
  PickerRow& content() { return *m_content; }
  SwitchRow& sound() { return *m_sound; }
  PickerRow& soundName() { return *m_soundName; }
  Gtk::Button& preview() { return m_preview; }
  LabelledRow& pauseRow() { return *m_pauseRow; }
  Gtk::Label& pausedUntil() { return m_pausedUntil; }
  Gtk::Button& resume() { return m_resume; }
  Gtk::MenuButton& pauseMenu() { return m_pauseMenu; }
  Gtk::Menu& pauseItems() { return m_pauseItems; }
  SwitchRow& badge() { return *m_badge; }
  SwitchRow& menuBarIcon() { return *m_menuBar; }
  Gtk::Button& systemSettings() { return m_systemSettings; }
  Gtk::Label& systemSettingsNote() { return m_systemNote; }

 private:
  void refreshPause();

  Preferences& m_prefs;
  Clock& m_clock;
  NotificationSoundHost& m_sounds;
  SystemSettingsOpener m_opener = openDesktopSettings;

  SwitchRow* m_enabled = nullptr;
  PickerRow* m_content = nullptr;
  SwitchRow* m_sound = nullptr;
  PickerRow* m_soundName = nullptr;
  Gtk::Button m_preview;
  LabelledRow* m_pauseRow = nullptr;
  Gtk::Label m_pausedUntil;
  Gtk::Button m_resume;
  Gtk::MenuButton m_pauseMenu;
  Gtk::Label m_pauseLabel;
  Gtk::Menu m_pauseItems;
  SwitchRow* m_badge = nullptr;
  SwitchRow* m_menuBar = nullptr;
  Gtk::Box m_systemBox{Gtk::ORIENTATION_VERTICAL, 6};
  Gtk::Button m_systemSettings;
  Gtk::Label m_systemNote;
};

}  // namespace quvo
