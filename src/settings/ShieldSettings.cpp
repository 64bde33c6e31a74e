#include "settings/ShieldSettings.h"

#include "model/L.h"
#include "model/Preferences.h"
#include "platform/Lifetime.h"
#include "platform/SelfTranslating.h"
#include "settings/LockAfterLabel.h"
#include "settings/ShieldHost.h"
#include "settings/ToolbarItems.h"
#include "shield/Auth.h"

#include <algorithm>

namespace quvo {

namespace {

constexpr std::int64_t kIdleLow = 15;
constexpr std::int64_t kIdleHigh = 900;
constexpr std::int64_t kIdleStep = 15;
constexpr std::int64_t kLockLow = 1;
constexpr std::int64_t kLockHigh = 120;

// English sources of the texts with no value in them.
constexpr const char* kHideHeader = "Hide chats automatically";
constexpr const char* kHideFooter =
    "Quvo covers the window with a privacy screen and lifts it as soon as you're back. Minimized windows are covered "
    "too, so the taskbar never shows a readable thumbnail.";
constexpr const char* kPanicHeader = "Panic key";
constexpr const char* kPanicFooter = "Works system-wide, even when Quvo is in the background. Press it again to reveal.";
constexpr const char* kLockHeader = "App Lock";
constexpr const char* kCaptureHeader = "Screen capture";
constexpr const char* kIdleSeconds = "After {} seconds of inactivity";
constexpr const char* kRequire = "Require {} to open Quvo";
constexpr const char* kUnavailable =
    "Quvo cannot ask for your password on this computer, so App Lock cannot be switched here. If the lock ever stops "
    "opening, “The app lock” in Quvo's README shows how to switch it off in the settings file.";

// The panic actions in the order the picker lists them.
constexpr PanicAction kActions[] = {PanicAction::cover, PanicAction::coverAndHide, PanicAction::lock};
constexpr const char* kActionTitles[] = {"Cover the window", "Cover and hide Quvo", "Lock Quvo"};

// The pane's own look, once per process: the brand green on its switches and the caption
// style of its footers.
void ensurePaneStyle() {
  static bool installed = false;
  if (installed) return;
  auto screen = Gdk::Screen::get_default();
  if (!screen) return;
  installed = true;
  auto provider = Gtk::CssProvider::create();
  try {
    provider->load_from_data(
        ".quvo-pane switch:checked { background-color: #00A884; border-color: #008069; }\n"
        ".quvo-pane .quvo-pane-header { font-weight: bold; }\n"
        ".quvo-pane .quvo-pane-footer { font-size: smaller; opacity: 0.7; }\n"
        ".quvo-pane .quvo-shortcut { font-weight: 600; }\n"
        ".quvo-pane frame > border { border-radius: 8px; }\n");
  } catch (const Glib::Error&) {
    return;
  }
  Gtk::StyleContext::add_provider_for_screen(screen, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void collectTexts(Gtk::Widget& widget, std::vector<std::string>& out) {
  if (!widget.get_visible()) return;
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) {
    if (!label->get_text().empty()) out.push_back(label->get_text());
    return;
  }
  if (auto* button = dynamic_cast<Gtk::Button*>(&widget); button && !button->get_label().empty()) {
    out.push_back(button->get_label());
    return;
  }
  if (auto* combo = dynamic_cast<Gtk::ComboBoxText*>(&widget)) {
    out.push_back(combo->get_active_text());
    return;
  }
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (Gtk::Widget* child : container->get_children()) collectTexts(*child, out);
  }
}

}  // namespace

// ---- SettingStepper ---------------------------------------------------------------------

SettingStepper::SettingStepper(Setting<std::int64_t>& setting, std::int64_t low, std::int64_t high, std::int64_t step,
                               Describe describe)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8),
      m_setting(setting),
      m_low(low),
      m_high(high),
      m_step(step),
      m_describe(std::move(describe)) {
  m_label.set_xalign(0);
  m_label.set_line_wrap(true);
  // Icons, not "−" and "+" as text: nothing to translate and the same in both directions.
  m_less.set_image_from_icon_name("list-remove-symbolic", Gtk::ICON_SIZE_BUTTON);
  m_more.set_image_from_icon_name("list-add-symbolic", Gtk::ICON_SIZE_BUTTON);
  m_buttons.get_style_context()->add_class("linked");
  m_buttons.pack_start(m_less, Gtk::PACK_SHRINK);
  m_buttons.pack_start(m_more, Gtk::PACK_SHRINK);
  m_buttons.set_valign(Gtk::ALIGN_CENTER);
  pack_start(m_label, Gtk::PACK_EXPAND_WIDGET);
  pack_start(m_buttons, Gtk::PACK_SHRINK);
  m_less.signal_clicked().connect([this] { stepBy(-m_step); });
  m_more.signal_clicked().connect([this] { stepBy(m_step); });
  refresh();
}

std::int64_t SettingStepper::shown() const { return std::clamp(m_setting(), m_low, m_high); }

void SettingStepper::stepBy(std::int64_t delta) { m_setting = std::clamp(shown() + delta, m_low, m_high); }

void SettingStepper::refresh() {
  ToolbarItems::setText(m_label, m_describe(shown()));
  m_less.set_sensitive(shown() > m_low);
  m_more.set_sensitive(shown() < m_high);
}

// ---- ShieldSettings ---------------------------------------------------------------------

ShieldSettings::ShieldSettings(Preferences& prefs, ShieldHost& host)
    : m_prefs(prefs),
      m_host(host),
      m_idleStepper(prefs.idleSeconds, kIdleLow, kIdleHigh, kIdleStep,
                    [](std::int64_t n) { return L::fill(L::t(kIdleSeconds), {std::to_string(n)}); }),
      m_recorder(prefs, host),
      m_lockStepper(prefs.lockIdleMinutes, kLockLow, kLockHigh, 1,
                    [&prefs](std::int64_t n) { return lockAfterLabel(n, prefs.language()); }) {
  ensurePaneStyle();
  get_style_context()->add_class("quvo-pane");
  // Its texts are its own to write, in the language of the moment.
  markSelfTranslating(G_OBJECT(gobj()));
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  m_column.set_margin_start(20);
  m_column.set_margin_end(20);
  m_column.set_margin_top(16);
  m_column.set_margin_bottom(16);
  add(m_column);

  // Hide chats automatically.
  Gtk::Box& hide = addSection(kHideHeader, kHideFooter);
  addRow(hide, makeLabel("When I switch to another app", nullptr), &bindSwitch(m_prefs.shieldOnDeactivate));
  addRow(hide, makeLabel("When the pointer leaves the window", nullptr), &bindSwitch(m_prefs.shieldOnMouseExit));
  addRow(hide, m_idleStepper, &bindSwitch(m_prefs.shieldOnIdle));

  // Panic key.
  Gtk::Box& panic = addSection(kPanicHeader, kPanicFooter);
  addRow(panic, makeLabel("Enable panic key", nullptr), &bindSwitch(m_prefs.panicEnabled));
  panic.pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
  panic.pack_start(m_panicOptions, Gtk::PACK_SHRINK);
  m_shortcutTitle.set_xalign(0);
  m_shortcutTitle.set_valign(Gtk::ALIGN_START);
  m_fixed.emplace_back(&m_shortcutTitle, "Shortcut");
  addRow(m_panicOptions, m_shortcutTitle, &m_recorder);
  m_actionTitle.set_xalign(0);
  m_fixed.emplace_back(&m_actionTitle, "Action");
  for (const char* title : kActionTitles) m_action.append(title);
  m_action.set_valign(Gtk::ALIGN_CENTER);
  m_action.signal_changed().connect([this] {
    const int row = m_action.get_active_row_number();
    if (m_updating || row < 0 || row >= static_cast<int>(std::size(kActions))) return;
    m_prefs.panicAction = kActions[row];
  });
  addRow(m_panicOptions, m_actionTitle, &m_action);

  // App Lock: the switch asks for the password before the setting changes.
  Gtk::Box& lock = addSection(kLockHeader, nullptr);
  auto& lockLabels = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  m_lockTitle.set_xalign(0);
  m_lockTitle.set_line_wrap(true);
  lockLabels.pack_start(m_lockTitle, Gtk::PACK_SHRINK);
  lockLabels.pack_start(makeLabel("Uses your login password, or your fingerprint where the system is set up for it.",
                                  "quvo-pane-footer"),
                        Gtk::PACK_SHRINK);
  m_lockUnavailable.get_style_context()->add_class("quvo-pane-footer");
  m_lockUnavailable.set_xalign(0);
  m_lockUnavailable.set_line_wrap(true);
  m_lockUnavailable.set_no_show_all(true);
  lockLabels.pack_start(m_lockUnavailable, Gtk::PACK_SHRINK);
  m_lock.set_valign(Gtk::ALIGN_CENTER);
  m_lock.property_active().signal_changed().connect(sigc::mem_fun(*this, &ShieldSettings::onLockSwitch));
  addRow(lock, lockLabels, &m_lock);
  lock.pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
  lock.pack_start(m_lockOptions, Gtk::PACK_SHRINK);
  addRow(m_lockOptions, makeLabel("Lock when Quvo starts", nullptr), &bindSwitch(m_prefs.lockOnLaunch));
  addRow(m_lockOptions, makeLabel("Lock when the computer sleeps or the screen locks", nullptr),
         &bindSwitch(m_prefs.lockOnSleep));
  addRow(m_lockOptions, m_lockStepper, &bindSwitch(m_prefs.lockAfterIdle));

  // Screen capture: kept for where it works, and said plainly that it does nothing here.
  Gtk::Box& capture = addSection(kCaptureHeader, nullptr);
  auto& captureLabels = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  captureLabels.pack_start(makeLabel("Hide Quvo from screenshots and screen sharing", nullptr), Gtk::PACK_SHRINK);
  captureLabels.pack_start(makeLabel("This has no effect on Linux: X11 and Wayland offer no way to keep a window out "
                                     "of screenshots, recordings or screen sharing, so the window shows in them as "
                                     "it is.",
                                     "quvo-pane-footer"),
                           Gtk::PACK_SHRINK);
  addRow(capture, captureLabels, &bindSwitch(m_prefs.hideFromCapture));

  // Whoever changes a setting (the menus, the popover, this pane), the pane shows it.
  auto follow = [this](auto& setting) { setting.signalChanged().connect(sigc::mem_fun(*this, &ShieldSettings::refresh)); };
  for (const Bound& bound : m_switches) follow(*bound.setting);
  follow(m_prefs.lockEnabled);
  follow(m_prefs.idleSeconds);
  follow(m_prefs.lockIdleMinutes);
  follow(m_prefs.panicAction);
  m_prefs.language.signalChanged().connect(sigc::mem_fun(*this, &ShieldSettings::relabel));

  relabel();
  show_all_children();
}

ShieldSettings::~ShieldSettings() = default;

Gtk::Switch& ShieldSettings::bindSwitch(Setting<bool>& setting) {
  auto* toggle = Gtk::make_managed<Gtk::Switch>();
  toggle->set_valign(Gtk::ALIGN_CENTER);
  toggle->property_active().signal_changed().connect([this, toggle, &setting] {
    // Only the user's flip writes; the pane showing a value never does.
    if (m_updating || toggle->get_active() == setting()) return;
    setting = toggle->get_active();
  });
  m_switches.push_back({&setting, toggle});
  return *toggle;
}

Gtk::Label& ShieldSettings::makeLabel(const char* english, const char* styleClass) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_xalign(0);
  label->set_line_wrap(true);
  if (styleClass) label->get_style_context()->add_class(styleClass);
  m_fixed.emplace_back(label, english);
  return *label;
}

Gtk::Box& ShieldSettings::addSection(const char* header, const char* footer) {
  auto& title = makeLabel(header, "quvo-pane-header");
  title.set_margin_top(m_column.get_children().empty() ? 0 : 12);
  m_column.pack_start(title, Gtk::PACK_SHRINK);
  auto& frame = *Gtk::make_managed<Gtk::Frame>();
  auto& rows = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  frame.add(rows);
  m_column.pack_start(frame, Gtk::PACK_SHRINK);
  if (footer) {
    auto& note = makeLabel(footer, "quvo-pane-footer");
    ToolbarItems::useBrandFont(note);
    m_column.pack_start(note, Gtk::PACK_SHRINK);
  }
  return rows;
}

void ShieldSettings::addRow(Gtk::Box& rows, Gtk::Widget& lead, Gtk::Widget* trail) {
  if (!rows.get_children().empty()) rows.pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
  auto& row = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  row.set_margin_start(12);
  row.set_margin_end(12);
  row.set_margin_top(8);
  row.set_margin_bottom(8);
  lead.set_hexpand(true);
  row.pack_start(lead, Gtk::PACK_EXPAND_WIDGET);
  if (trail) row.pack_end(*trail, Gtk::PACK_SHRINK);
  rows.pack_start(row, Gtk::PACK_SHRINK);
}

Gtk::Switch* ShieldSettings::toggle(std::string_view key) {
  if (key == m_prefs.lockEnabled.key()) return &m_lock;
  for (const Bound& bound : m_switches)
    if (bound.setting->key() == key) return bound.toggle;
  return nullptr;
}

void ShieldSettings::relabel() {
  for (auto& [label, english] : m_fixed) ToolbarItems::setText(*label, L::t(english));
  m_updating = true;
  const int active = m_action.get_active_row_number();
  m_action.remove_all();
  for (const char* title : kActionTitles) m_action.append(L::t(title));
  m_action.set_active(active);
  m_updating = false;
  m_recorder.refresh();
  refresh();
}

void ShieldSettings::refresh() {
  m_updating = true;
  for (const Bound& bound : m_switches) {
    if (bound.toggle->get_active() != (*bound.setting)()) bound.toggle->set_active((*bound.setting)());
  }
  if (m_lock.get_active() != m_prefs.lockEnabled()) m_lock.set_active(m_prefs.lockEnabled());
  const auto* action = std::find(std::begin(kActions), std::end(kActions), m_prefs.panicAction());
  const int row = static_cast<int>(action - std::begin(kActions));
  if (m_action.get_active_row_number() != row) m_action.set_active(row);
  m_updating = false;

  m_idleStepper.refresh();
  m_lockStepper.refresh();
  m_panicOptions.set_sensitive(m_prefs.panicEnabled());
  m_lockOptions.set_sensitive(m_prefs.lockEnabled());
  ToolbarItems::setText(m_lockTitle, L::fill(L::t(kRequire), {Auth::methodLabel()}));
  const bool unavailable = !Auth::available();
  if (unavailable) ToolbarItems::setText(m_lockUnavailable, L::t(kUnavailable));
  m_lockUnavailable.set_visible(unavailable);
}

void ShieldSettings::onLockSwitch() {
  if (m_updating) return;
  const bool wanted = m_lock.get_active();
  if (wanted == m_prefs.lockEnabled()) return;
  // The switch keeps showing the stored value until the password was given.
  m_updating = true;
  m_lock.set_active(m_prefs.lockEnabled());
  m_updating = false;
  setLock(wanted);
}

void ShieldSettings::setLock(bool on) {
  // The answer may come after the window was closed and the pane taken apart; the
  // setting is the user's choice either way.
  Preferences& prefs = m_prefs;
  Lifetime::Token alive = m_lifetime.token();
  Auth::authenticate(on ? "turn on App Lock" : "turn off App Lock", [this, &prefs, on, alive](bool ok) {
    if (ok) prefs.lockEnabled = on;
    if (!alive.expired()) refresh();
  });
}

std::vector<std::string> ShieldSettings::texts() const {
  std::vector<std::string> out;
  collectTexts(const_cast<Gtk::Box&>(m_column), out);
  return out;
}

}  // namespace quvo
