/*
 * Builds the pane once, section by section in the constructor, and afterwards keeps it in step
 * with the preferences through refresh(). Ordinary switches are bound straight to their setting,
 * while App Lock goes through setLock(), which stores the new value only after Auth::Gate reports
 * success, possibly when the pane is already gone. The two timed rows pair a switch with a
 * SettingStepper, whose clamped number appears in the row's title. Steppers, recorder and the note
 * about a missing password prompt are members placed into rows; callbacks given to onRefresh()
 * update them, so these are registered before the constructor's closing refresh().
 */
#include "settings/ShieldSettings.h"

#include "model/L.h"
#include "model/Preferences.h"
#include "settings/LockAfterLabel.h"
#include "settings/ShieldHost.h"
#include "settings/ToolbarItems.h"
#include "shield/Auth.h"

#include <algorithm>

namespace quvo {

namespace {

// Seconds. Both bounds are multiples of the step, so stepping from either end stays on the grid; a
// stored 20 goes down to 15 (5 is clamped), then up to 30.
constexpr std::int64_t kIdleLow = 15;
constexpr std::int64_t kIdleHigh = 900;
constexpr std::int64_t kIdleStep = 15;
constexpr std::int64_t kLockLow = 1;
constexpr std::int64_t kLockHigh = 120;

constexpr const char* kUnavailable =
    "Quvo cannot ask for your password on this computer, so App Lock cannot be switched here. If the lock ever stops "
    "opening, “The app lock” in Quvo's README shows how to switch it off in the settings file.";

// Walks the widgets depth first. Combo boxes and buttons are containers too in GTK, so they are
// tested before the general container case; otherwise their inner widgets would be walked instead.
void collectTexts(Gtk::Widget& widget, std::vector<std::string>& out) {
  // Tests the widget's own visible flag, so a hidden row drops its whole subtree, yet the pane
  // need not be on screen.
  if (!widget.get_visible()) return;
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) {
    if (!label->get_text().empty()) out.push_back(label->get_text());
    return;
  }
  if (auto* combo = dynamic_cast<Gtk::ComboBoxText*>(&widget)) {
    out.push_back(combo->get_active_text());
    return;
  }
  // A button without a label of its own falls through to the container case, which finds labels
  // packed inside it.
  if (auto* button = dynamic_cast<Gtk::Button*>(&widget); button && !button->get_label().empty()) {
    out.push_back(button->get_label());
    return;
  }
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (Gtk::Widget* child : container->get_children()) collectTexts(*child, out);
  }
}

}  // namespace

// ---- SettingStepper ---------------------------------------------------------------------

SettingStepper::SettingStepper(Setting<std::int64_t>& setting, std::int64_t low, std::int64_t high, std::int64_t step)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0), m_setting(setting), m_low(low), m_high(high), m_step(step) {
  // Icons rather than "−" and "+" as text: nothing to translate, the same in both directions.
  m_less.set_image_from_icon_name("list-remove-symbolic", Gtk::ICON_SIZE_BUTTON);
  m_more.set_image_from_icon_name("list-add-symbolic", Gtk::ICON_SIZE_BUTTON);
  get_style_context()->add_class("linked");
  set_valign(Gtk::ALIGN_CENTER);
  set_margin_start(8);
  set_margin_end(8);
  pack_start(m_less, Gtk::PACK_SHRINK);
  pack_start(m_more, Gtk::PACK_SHRINK);
  m_less.signal_clicked().connect([this] { stepBy(-m_step); });
  m_more.signal_clicked().connect([this] { stepBy(m_step); });
  refresh();
}

std::int64_t SettingStepper::shown() const { return std::clamp(m_setting(), m_low, m_high); }

// Steps from the clamped value, not the stored one: with a range of 15 to 900, a stored 1000 goes
// down to 885, and a stored 5 goes up to 30.
void SettingStepper::stepBy(std::int64_t delta) { m_setting = std::clamp(shown() + delta, m_low, m_high); }

void SettingStepper::refresh() {
  // At a bound the button that would lead past it goes insensitive; at 900 only minus still works.
  if (m_less.get_sensitive() != (shown() > m_low)) m_less.set_sensitive(shown() > m_low);
  if (m_more.get_sensitive() != (shown() < m_high)) m_more.set_sensitive(shown() < m_high);
}

// ---- ShieldSettings ---------------------------------------------------------------------

ShieldSettings::ShieldSettings(Preferences& prefs, Clock& clock, Auth::Gate& auth, ShieldHost& host)
    : PaneForm(prefs),
      m_prefs(prefs),
      m_clock(clock),
      m_auth(auth),
      m_idleStepper(prefs.idleSeconds, kIdleLow, kIdleHigh, kIdleStep),
      m_lockStepper(prefs.lockIdleMinutes, kLockLow, kLockHigh, 1),
      m_recorder(prefs, host) {
  // Adds a switch for a setting and files it under the setting's key, which is how switchRow()
  // finds it. Rows made without this helper have to be filed by hand.
  auto bound = [this](PaneSection& s, const char* title, const char* subtitle, Setting<bool>& setting) -> SwitchRow& {
    auto& row = s.add<SwitchRow>(title, subtitle, setting);
    m_switches.emplace_back(setting.key(), &row);
    return row;
  };
  {
    auto& s = section("Hide chats automatically",
                      "Quvo covers the window with a privacy screen and lifts it as soon as you're back. Minimized "
                      "windows are covered too, so the taskbar never shows a readable thumbnail.");
    bound(s, "When I switch to another app", "", prefs.shieldOnDeactivate);
    bound(s, "When the pointer leaves the window", "", prefs.shieldOnMouseExit);
    // The title starts empty because bindText() supplies it, with the stepper's clamped number in
    // it.
    m_idleRow = &bound(s, "", "", prefs.shieldOnIdle);
    m_idleRow->bindText(m_idleRow->title(),
                        [this] { return fill(L::t("After {} seconds of inactivity"), m_idleStepper.shown()); });
    m_idleRow->trailing().pack_start(m_idleStepper, Gtk::PACK_SHRINK);
  }
  {
    auto& s = section("Panic key", "Works system-wide, even when Quvo is in the background. Press it again to reveal.");
    bound(s, "Enable panic key", "", prefs.panicEnabled);
    auto panicOn = [&prefs] { return prefs.panicEnabled(); };
    m_shortcutRow = &s.add<LabelledRow>("Shortcut");
    m_shortcutRow->hold(m_recorder);
    m_shortcutRow->enableWhen(panicOn);
    // Must keep the order of the choices below, since the two lists are matched by position: the
    // second choice, "Cover and hide Quvo", stands for coverAndHide.
    const std::vector<PanicAction> actions = {PanicAction::cover, PanicAction::coverAndHide, PanicAction::lock};
    m_action = &s.add<PickerRow>(
        "Action", PickerRow::Style::menu,
        std::vector<PickerRow::Choice>{{"Cover the window"}, {"Cover and hide Quvo"}, {"Lock Quvo"}},
        PaneBind::pickRead(prefs.panicAction, actions), PaneBind::pickWrite(prefs.panicAction, actions));
    m_action->enableWhen(panicOn);
  }
  {
    auto& s = section("App Lock");
    // The switch shows the stored value; flipping it asks for the password first.
    m_lockRow = &s.add<SwitchRow>(
        "", "Uses your login password, or your fingerprint where the system is set up for it.",
        [&prefs] { return prefs.lockEnabled(); },
        [this](bool on) {
          setLock(on);
          // While the password is still being asked for, the setting is unchanged, so this puts
          // the switch back to the stored value; setLock() refreshes the pane again once the
          // answer is in.
          m_lockRow->refresh();
        });
    m_switches.emplace_back(prefs.lockEnabled.key(), m_lockRow);
    m_lockRow->bindText(m_lockRow->title(), [] { return fill(L::t("Require {} to open Quvo"), Auth::methodLabel()); });

    m_lockUnavailable.set_xalign(0);
    m_lockUnavailable.set_line_wrap(true);
    // With wrapping on, a tiny natural width lets the text fill the row it gets instead of
    // widening the pane.
    m_lockUnavailable.set_max_width_chars(1);
    m_lockUnavailable.get_style_context()->add_class("dim-label");
    m_lockUnavailable.set_margin_start(12);
    m_lockUnavailable.set_margin_end(12);
    m_lockUnavailable.set_margin_top(8);
    m_lockUnavailable.set_margin_bottom(8);
    bindText(m_lockUnavailable, kUnavailable);
    s.addWidget(m_lockUnavailable);
    // Keeps show_all() on the window from revealing the row; the refresh callback below alone
    // decides.
    if (auto* row = m_lockUnavailable.get_parent()) row->set_no_show_all(true);
    onRefresh([this] {
      if (auto* row = m_lockUnavailable.get_parent()) {
        const bool shown = !m_auth.available();
        // show_all() stops at the row and never reaches the label, so the label needs its own
        // show().
        if (shown) m_lockUnavailable.show();
        if (row->get_visible() != shown) row->set_visible(shown);
      }
    });

    auto lockOn = [&prefs] { return prefs.lockEnabled(); };
    bound(s, "Lock when Quvo starts", "", prefs.lockOnLaunch).enableWhen(lockOn);
    bound(s, "Lock when the computer sleeps or the screen locks", "", prefs.lockOnSleep).enableWhen(lockOn);
    m_lockAfterRow = &bound(s, "", "", prefs.lockAfterIdle);
    m_lockAfterRow->enableWhen(lockOn);
    // Built here, not looked up: the Arabic minute word takes the number's form.
    m_lockAfterRow->bindText(m_lockAfterRow->title(),
                             [this] { return lockAfterLabel(m_lockStepper.shown(), m_prefs.language()); });
    m_lockAfterRow->trailing().pack_start(m_lockStepper, Gtk::PACK_SHRINK);
  }
  {
    // Kept for where it works; here the switch is off and out of reach, and the pane says
    // plainly that it does nothing. The stored value is left as it is.
    auto& s = section("Screen capture");
    auto& row = s.add<SwitchRow>(
        "Hide Quvo from screenshots and screen sharing",
        "This has no effect on Linux: X11 and Wayland offer no way to keep a window out of screenshots, recordings "
        "or screen sharing, so the window shows in them as it is.",
        [] { return false; }, [](bool) {});
    // The note stays readable; only the switch is out of reach.
    row.toggle().set_sensitive(false);
    m_switches.emplace_back(prefs.hideFromCapture.key(), &row);
  }
  onRefresh([this] {
    m_idleStepper.refresh();
    m_lockStepper.refresh();
    m_recorder.refresh();
  });
  // Runs the callbacks once, so button states and the note's row are right before the pane is
  // first shown.
  refresh();
}

// Expires the tokens held by pending password requests before the members are destroyed.
ShieldSettings::~ShieldSettings() { m_lifetime.end(); }

SwitchRow* ShieldSettings::switchRow(std::string_view key) {
  for (auto& [k, row] : m_switches)
    if (k == key) return row;
  return nullptr;
}

bool ShieldSettings::lockUnavailableShown() const {
  // Both flags count, as a visible label in a hidden row is not seen. Whether the pane itself is
  // on screen plays no part.
  const Gtk::Widget* row = m_lockUnavailable.get_parent();
  return row && row->get_visible() && m_lockUnavailable.get_visible();
}

void ShieldSettings::setLock(bool on) {
  // The answer may come after the window was closed and the pane taken apart; the setting
  // is the user's choice either way.
  Preferences& prefs = m_prefs;
  // The callback may touch `this` only while this token is alive; the preferences are captured
  // separately because they are written even after the pane has gone, so they must outlive the
  // request.
  Lifetime::Token alive = m_lifetime.token();
  m_auth.authenticate(m_clock, on ? "turn on App Lock" : "turn off App Lock", [this, &prefs, on, alive](bool ok) {
    // A refused or failed request leaves the stored value alone, and the refresh then shows it.
    if (ok) prefs.lockEnabled = on;
    if (!alive.expired()) refresh();
  });
}

std::vector<std::string> ShieldSettings::texts() {
  std::vector<std::string> out;
  collectTexts(*this, out);
  return out;
}

}  // namespace quvo
