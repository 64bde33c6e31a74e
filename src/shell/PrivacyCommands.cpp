/*
 * Registers the privacy, view and notification commands in a command table and carries them out by
 * writing to the settings or the run state. Each table entry pairs an action with, for some
 * commands, a check that reads those same values to give the item its availability, tick or title,
 * so a menu follows the state without being told of changes. The settings hold the lasting
 * choices, while the run state holds the passing "clear" one, which shows everything with the blur
 * switch still on. Hiding the open chat is the one action that ends later, in a callback from the
 * page's tools, and it falls back on the eye when the page cannot do it.
 */
#include "shell/PrivacyCommands.h"

#include "model/AppState.h"
#include "model/BlurCategory.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "platform/Clock.h"
#include "settings/ToolbarItems.h"

#include <algorithm>
#include <cmath>

namespace quvo {

namespace {

constexpr double kSecondsPerMinute = 60.0;

// Hundredths, halves away from zero, so that repeated steps do not drift (1.0 + 0.1 three
// times is 1.3, not 1.3000000000000003).
double hundredths(double value) { return std::round(value * 100.0) / 100.0; }

}  // namespace

PrivacyCommands::PrivacyCommands(Preferences& prefs, AppState& state, Clock& clock, CommandTable& commands)
    : m_prefs(prefs), m_state(state), m_clock(clock) {
  registerCommands(commands);
}

void PrivacyCommands::registerCommands(CommandTable& commands) {
  using State = CommandCheck::State;
  auto onOff = [](bool on) { return on ? State::on : State::off; };
  auto add = [this, &commands](Command command, CommandTable::Run run, CommandTable::Check check = {}) {
    m_registrations.push_back(commands.add(command, std::move(run), std::move(check)));
  };
  // A switch: its check mark follows `on`, and it is unavailable while locked or in panic.
  auto toggle = [this, &add, onOff](Command command, void (PrivacyCommands::*flip)(), auto on) {
    // Both lambdas hold copies of `flip`, `on` and `onOff`, because they run after this function's
    // locals are gone; `add` is borrowed only while registering.
    add(command, [this, flip](const CommandArgs&) { (this->*flip)(); },
        [this, on, onOff](const CommandArgs&) { return CommandCheck{!m_state.blocked(), onOff(on()), {}}; });
  };

  toggle(Command::togglePrivacy, &PrivacyCommands::togglePrivacy, [this] { return m_state.blurring(); });
  toggle(Command::toggleHover, &PrivacyCommands::toggleHover, [this] { return m_prefs.revealOnHover(); });
  // Nothing keeps a window out of screen captures on Linux: the menu item is never
  // available and shows no tick that would claim the window is kept out.
  add(Command::toggleCaptureProtection, [this](const CommandArgs&) { toggleCaptureProtection(); },
      [](const CommandArgs&) { return CommandCheck{false, std::nullopt, {}}; });
  // The window's own switches stay available under the lock.
  add(Command::toggleFloatingEye, [this](const CommandArgs&) { toggleFloatingEye(); },
      [this, onOff](const CommandArgs&) { return CommandCheck{true, onOff(m_prefs.floatingEye()), {}}; });
  add(Command::toggleOnTop, [this](const CommandArgs&) { toggleOnTop(); },
      [this, onOff](const CommandArgs&) { return CommandCheck{true, onOff(m_prefs.alwaysOnTop()), {}}; });

  add(Command::applyPreset, [this](const CommandArgs& args) { applyPreset(args.text); },
      [this, onOff](const CommandArgs& args) {
        // With no active preset, the item without a name gets the tick; with one active, only the
        // item whose text equals its name does.
        const auto active = m_prefs.activePreset();
        // "Custom" is the item without a preset name.
        const bool chosen = active ? args.text && *args.text == toString(*active) : !args.text.has_value();
        return CommandCheck{!m_state.blocked(), onOff(chosen), {}};
      });
  add(Command::toggleCategory, [this](const CommandArgs& args) { toggleCategory(args.tag); },
      [this](const CommandArgs& args) {
        CommandCheck check;
        check.enabled = !m_state.blocked();
        // A missing tag becomes -1, which fails the range test below, so the check keeps its
        // default state.
        const int position = args.tag.value_or(-1);
        if (position >= 0 && position < static_cast<int>(kAllBlurCategories.size())) {
          const BlurCategory category = kAllBlurCategories[static_cast<std::size_t>(position)];
          if (!m_prefs.categories().count(category)) {
            check.state = State::off;
          } else {
            // Chosen while nothing is blurred.
            check.state = m_state.blurring() ? State::on : State::mixed;
          }
        }
        return check;
      });
  add(Command::toggleClear, [this](const CommandArgs&) { toggleClear(); }, [this](const CommandArgs&) {
    // Available only with the blur switch on, although toggleClear() itself also handles the
    // switch being off, as the eye needs.
    return CommandCheck{!m_state.blocked() && m_prefs.privacyEnabled(), {},
                        L::t(m_state.clear() ? "Blur Everything Again" : "Show Everything")};
  });
  add(Command::toggleOpenChat, [this](const CommandArgs&) { toggleOpenChat(); });

  add(Command::zoomIn, [this](const CommandArgs&) { zoomIn(); });
  add(Command::zoomOut, [this](const CommandArgs&) { zoomOut(); });
  add(Command::actualSize, [this](const CommandArgs&) { actualSize(); });
  add(Command::pauseNotifications, [this](const CommandArgs& args) { pauseNotifications(args.tag.value_or(0)); },
      [this](const CommandArgs& args) {
        // Resuming is there only while paused.
        return CommandCheck{args.tag.value_or(0) != 0 || m_prefs.notificationsPausedUntil() > m_clock.now(), {}, {}};
      });
  add(Command::toggleLanguage, [this](const CommandArgs&) { toggleLanguage(); });
}

void PrivacyCommands::togglePrivacy() {
  // While everything is shown, the first call only ends that and leaves the switch on; a second
  // call turns the switch off.
  if (m_state.clear()) {
    m_state.clear = false;
    return;
  }
  m_prefs.privacyEnabled = !m_prefs.privacyEnabled();
}

void PrivacyCommands::toggleClear() {
  // Tested here as well as in the command's check, since toggleOpenChat() comes here directly,
  // even from a late page answer.
  if (m_state.blocked()) return;
  if (m_prefs.privacyEnabled()) {
    m_state.clear = !m_state.clear();
    // This tip and the one in openChatHidden() share one flag, so whichever comes first is the
    // only one shown.
    if (m_state.clear() && !m_prefs.floatingEyeTipShown()) {
      m_prefs.floatingEyeTipShown = true;
      m_state.showToast(L::t("Showing everything — click the eye again to blur. Drag it to move it."),
                        ToolbarItems::symbolIcon("eye"));
    }
    return;
  }
  // With no category chosen, the switch alone would have nothing to blur, so the strict preset is
  // applied instead.
  if (!m_prefs.categories().empty()) {
    m_prefs.privacyEnabled = true;
  } else {
    m_prefs.apply(PrivacyPreset::strict);
  }
  m_state.clear = false;
  m_state.showToast(L::t("Blur is on"), ToolbarItems::symbolIcon("eye.slash"));
}

void PrivacyCommands::openChatHidden() {
  if (m_prefs.floatingEyeTipShown()) return;
  m_prefs.floatingEyeTipShown = true;
  m_state.showToast(L::t("Open chat hidden. Click the eye again to show it."), ToolbarItems::symbolIcon("eye.slash"));
}

void PrivacyCommands::applyPreset(const std::optional<std::string>& name) {
  // The "Custom" item carries no name and changes nothing; an unknown name is ignored too.
  if (!name) return;
  if (auto preset = privacyPresetFromString(*name)) m_prefs.apply(*preset);
}

void PrivacyCommands::toggleCategory(std::optional<int> position) {
  // Must come before the cast below, which would turn -1 into a huge index.
  if (!position || *position < 0 || *position >= static_cast<int>(kAllBlurCategories.size())) return;
  m_prefs.tap(kAllBlurCategories[static_cast<std::size_t>(*position)]);
}

void PrivacyCommands::toggleHover() { m_prefs.revealOnHover = !m_prefs.revealOnHover(); }
void PrivacyCommands::toggleFloatingEye() { m_prefs.floatingEye = !m_prefs.floatingEye(); }
void PrivacyCommands::toggleOnTop() { m_prefs.alwaysOnTop = !m_prefs.alwaysOnTop(); }
void PrivacyCommands::toggleCaptureProtection() { m_prefs.hideFromCapture = !m_prefs.hideFromCapture(); }

// Each step bounds only in its own direction: zooming in from a stored 0.3 gives 0.4.
void PrivacyCommands::zoomIn() { m_prefs.zoom = std::min(hundredths(m_prefs.zoom() + kZoomStep), kZoomMax); }
// From 1.3 a step gives 1.2; a stored value above kZoomMax comes down by one step, not straight to
// the limit.
void PrivacyCommands::zoomOut() { m_prefs.zoom = std::max(hundredths(m_prefs.zoom() - kZoomStep), kZoomMin); }
void PrivacyCommands::actualSize() { m_prefs.zoom = 1.0; }

// Any language other than "ar" switches to "ar".
void PrivacyCommands::toggleLanguage() { m_prefs.language = m_prefs.language() == "ar" ? "en" : "ar"; }

void PrivacyCommands::toggleOpenChat() {
  if (m_state.blocked()) return;
  // The finder is tested first, because calling an empty std::function throws.
  PageTools* tools = m_pageTools ? m_pageTools() : nullptr;
  if (!tools) {
    toggleClear();
    return;
  }
  // The page may answer after this object is gone, so the token is tested before any member is
  // touched.
  Lifetime::Token alive = m_lifetime.token();
  tools->toggleOpenChat([this, alive, find = m_pageTools](bool done) {
    if (alive.expired()) return;
    if (!done) {
      toggleClear();
      return;
    }
    // Looked up again, since the page tools found before the call may no longer be the current
    // ones.
    PageTools* now = find ? find() : nullptr;
    auto hide = now ? now->hideState() : std::nullopt;
    // The same call also brings a hidden chat back, and only hiding earns the tip.
    if (hide && hide->chat) openChatHidden();
  });
}

void PrivacyCommands::pauseNotifications(int minutes) {
  // Counted from now, so a new pause replaces the old one: 30 minutes ends 1800 seconds from now.
  // Resuming stores 0.0, an end already past.
  m_prefs.notificationsPausedUntil = minutes == 0 ? 0.0 : m_clock.now() + minutes * kSecondsPerMinute;
}

}  // namespace quvo
