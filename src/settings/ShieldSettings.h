#pragma once

#include "platform/Lifetime.h"
#include "settings/PaneForm.h"
#include "settings/ShortcutRecorder.h"

#include <gtkmm.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quvo {

class Clock;
class Preferences;
class ShieldHost;
namespace Auth {
class Gate;
}
template <typename T>
class Setting;

// A minus and a plus button that step a whole-number setting within a range. A stored
// value outside the range is shown at its bound and stays stored as it is until a button
// is pressed; the row around the buttons shows the value in its text.
class SettingStepper : public Gtk::Box {
 public:
  SettingStepper(Setting<std::int64_t>& setting, std::int64_t low, std::int64_t high, std::int64_t step);

  // The value as shown: the stored one within the range.
  std::int64_t shown() const;
  Gtk::Button& less() { return m_less; }
  Gtk::Button& more() { return m_more; }
  void refresh();

 private:
  void stepBy(std::int64_t delta);

  Setting<std::int64_t>& m_setting;
  std::int64_t m_low;
  std::int64_t m_high;
  std::int64_t m_step;
  Gtk::Button m_less;
  Gtk::Button m_more;
};

// The Shield & Lock pane of the settings: when the chats are covered by themselves, the
// panic key (on or off, its shortcut, what it does), the app lock with when it locks, and
// hiding the window from screen capture. Each control shows its setting and writes it
// only when the user moves it; showing the pane writes nothing.
class ShieldSettings : public PaneForm {
 public:
  // The App Lock switch asks for the owner's password through `auth`, which must outlive
  // the pane.
  ShieldSettings(Preferences& prefs, Clock& clock, Auth::Gate& auth, ShieldHost& host);
  ~ShieldSettings() override;

  // The write path of the App Lock switch: asks for the password ("turn on App Lock",
  // "turn off App Lock") and stores `on` only when it was given.
  void setLock(bool on);

  // The switch row bound to the setting with this key ("shieldOnIdle", "lockEnabled" ...),
  // null for a key the pane has no switch for.
  SwitchRow* switchRow(std::string_view key);
  ShortcutRecorder& recorder() { return m_recorder; }
  LabelledRow& shortcutRow() { return *m_shortcutRow; }
  PickerRow& actionPicker() { return *m_action; }
  SwitchRow& idleRow() { return *m_idleRow; }
  SettingStepper& idleStepper() { return m_idleStepper; }
  SwitchRow& lockAfterRow() { return *m_lockAfterRow; }
  SettingStepper& lockStepper() { return m_lockStepper; }
  // Says that the password cannot be asked for at all; its row is hidden otherwise.
  Gtk::Label& lockUnavailable() { return m_lockUnavailable; }
  bool lockUnavailableShown() const;
  // The texts a person reads in the pane, in order, for tests of wording and language.
  std::vector<std::string> texts();

 private:
  Preferences& m_prefs;
  Clock& m_clock;
  Auth::Gate& m_auth;
  std::vector<std::pair<std::string, SwitchRow*>> m_switches;

  SettingStepper m_idleStepper;
  SettingStepper m_lockStepper;
  ShortcutRecorder m_recorder;
  Gtk::Label m_lockUnavailable;
  SwitchRow* m_idleRow = nullptr;
  LabelledRow* m_shortcutRow = nullptr;
  PickerRow* m_action = nullptr;
  SwitchRow* m_lockRow = nullptr;
  SwitchRow* m_lockAfterRow = nullptr;
  Lifetime m_lifetime;
};

}  // namespace quvo
