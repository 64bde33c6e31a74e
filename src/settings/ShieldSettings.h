#pragma once

#include "platform/Lifetime.h"
#include "settings/ShortcutRecorder.h"

#include <gtkmm.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quvo {

class Preferences;
class ShieldHost;
template <typename T>
class Setting;

// A value stepped in fixed steps within a range: the text that shows the value, then a
// minus and a plus button. A stored value outside the range is shown at its bound and
// stays stored as it is until a button is pressed.
class SettingStepper : public Gtk::Box {
 public:
  using Describe = std::function<std::string(std::int64_t)>;

  SettingStepper(Setting<std::int64_t>& setting, std::int64_t low, std::int64_t high, std::int64_t step,
                 Describe describe);

  // The value as shown: the stored one within the range.
  std::int64_t shown() const;
  Gtk::Label& label() { return m_label; }
  Gtk::Button& less() { return m_less; }
  Gtk::Button& more() { return m_more; }
  void refresh();

 private:
  void stepBy(std::int64_t delta);

  Setting<std::int64_t>& m_setting;
  std::int64_t m_low;
  std::int64_t m_high;
  std::int64_t m_step;
  Describe m_describe;
  Gtk::Label m_label;
  Gtk::Box m_buttons{Gtk::ORIENTATION_HORIZONTAL, 0};
  Gtk::Button m_less;
  Gtk::Button m_more;
};

// The Shield & Lock pane of the settings: when the chats are covered by themselves, the
// panic key (on or off, its shortcut, what it does), the app lock with when it locks, and
// hiding the window from screen capture. Each control shows its setting and writes it
// only when the user moves it; showing the pane writes nothing.
class ShieldSettings : public Gtk::ScrolledWindow {
 public:
  ShieldSettings(Preferences& prefs, ShieldHost& host);
  ~ShieldSettings() override;

  // The write path of the App Lock switch: asks for the password ("turn on App Lock",
  // "turn off App Lock") and stores `on` only when it was given.
  void setLock(bool on);

  // Every text again in the current language.
  void relabel();
  // Every control again from the settings.
  void refresh();

  // The switch bound to the setting with this key ("shieldOnIdle", "lockEnabled" ...),
  // null for a key the pane has no switch for.
  Gtk::Switch* toggle(std::string_view key);
  ShortcutRecorder& recorder() { return m_recorder; }
  Gtk::ComboBoxText& actionPicker() { return m_action; }
  SettingStepper& idleStepper() { return m_idleStepper; }
  SettingStepper& lockStepper() { return m_lockStepper; }
  // The row holding the shortcut and the action, disabled while the panic key is off.
  Gtk::Widget& panicOptions() { return m_panicOptions; }
  // The lock options, disabled while App Lock is off.
  Gtk::Widget& lockOptions() { return m_lockOptions; }
  // Says when the password cannot be asked for at all; hidden otherwise.
  const Gtk::Label& lockUnavailable() const { return m_lockUnavailable; }
  // The texts a person reads in the pane, in order, for tests of wording and language.
  std::vector<std::string> texts() const;

 private:
  struct Bound {
    Setting<bool>* setting;
    Gtk::Switch* toggle;
  };
  Gtk::Switch& bindSwitch(Setting<bool>& setting);
  Gtk::Label& makeLabel(const char* english, const char* styleClass);
  // A section: its header, a framed column of rows (given back) and its footer.
  Gtk::Box& addSection(const char* header, const char* footer);
  // One row of a section: the lead (title or labels) at the start, the control at the end.
  void addRow(Gtk::Box& rows, Gtk::Widget& lead, Gtk::Widget* trail);
  void onLockSwitch();

  Preferences& m_prefs;
  ShieldHost& m_host;
  bool m_updating = false;
  std::vector<Bound> m_switches;
  // Labels with a fixed English source text, relabelled through L::t.
  std::vector<std::pair<Gtk::Label*, const char*>> m_fixed;

  Gtk::Box m_column{Gtk::ORIENTATION_VERTICAL, 6};
  SettingStepper m_idleStepper;
  ShortcutRecorder m_recorder;
  Gtk::Label m_shortcutTitle;
  Gtk::Label m_actionTitle;
  Gtk::ComboBoxText m_action;
  Gtk::Box m_panicOptions{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Switch m_lock;
  Gtk::Label m_lockTitle;
  Gtk::Label m_lockUnavailable;
  Gtk::Box m_lockOptions{Gtk::ORIENTATION_VERTICAL, 0};
  SettingStepper m_lockStepper;
  Lifetime m_lifetime;
};

}  // namespace quvo
