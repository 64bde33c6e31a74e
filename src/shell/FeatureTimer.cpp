#include "shell/FeatureTimer.h"

#include "model/AppState.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "shell/Menus.h"
#include "shell/Pages.h"
#include "web/Notifier.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace quvo {

FeatureTimer::FeatureTimer(Preferences& prefs, AppState& state, Clock& clock, Pages& pages, Notifier& notifier,
                           CommandTable& commands)
    : m_prefs(prefs), m_state(state), m_clock(clock), m_pages(pages), m_notifier(notifier) {
  m_registrations.push_back(commands.add(
      Command::doNotDisturb,
      [this](const CommandArgs& args) {
        // Until tomorrow morning counts from the moment it is chosen.
        doNotDisturb(args.variant == "tomorrow"
                         ? std::max(1, static_cast<int>(std::floor(Menus::minutesUntilTomorrowMorning(m_clock))))
                         : args.tag.value_or(0));
      },
      [this](const CommandArgs& args) {
        CommandCheck check;
        const int minutes = args.tag.value_or(0);
        if (minutes == 0) check.state = CommandCheck::State::off;
        check.enabled = minutes != 0 || m_prefs.dndUntil() > m_clock.now();
        return check;
      }));
}

void FeatureTimer::start() {
  Lifetime::Token alive = m_lifetime.token();
  m_timer = m_clock.every(kTickSeconds, [this, alive] {
    if (!alive.expired()) tick();
  });
  tick();
}

void FeatureTimer::setDND(std::optional<double> minutes) {
  double until = 0;
  if (minutes) {
    until = *minutes >= static_cast<double>(INT_MAX) ? m_clock.now() + kTenYears : m_clock.now() + *minutes * 60.0;
  }
  m_prefs.dndUntil = until;
  tick();
}

void FeatureTimer::doNotDisturb(int minutes) {
  if (minutes == 0) {
    setDND(std::nullopt);
  } else if (minutes < 0) {
    setDND(static_cast<double>(INT_MAX));
  } else {
    setDND(minutes);
  }
}

void FeatureTimer::tick() {
  const double now = m_clock.now();
  // What the timed menu items show: only a change is worth validating the menus for.
  const bool paused = m_prefs.notificationsPausedUntil() > now;
  const bool dndSet = m_prefs.dndUntil() > now;
  const bool changed = m_first || paused != m_paused || dndSet != m_dndSet;
  m_first = false;
  m_paused = paused;
  m_dndSet = dndSet;
  if (m_prefs.dndUntil() > now && !m_state.dnd()) {
    m_state.dnd = true;
    m_pages.unloadAll();
    if (!m_state.unreadByAccount().empty()) m_state.unreadByAccount = {};
    if (m_state.unread() != 0) m_state.unread = 0;
  } else if (m_prefs.dndUntil() <= now && m_state.dnd()) {
    m_state.dnd = false;
    m_pages.loadAll();
  }

  auto list = m_prefs.scheduledMessages();
  bool marked = false;
  for (auto& message : list) {
    if (message.notified || message.fireAt > m_clock.now()) continue;
    message.notified = true;
    marked = true;
    m_notifier.postScheduled(message);
    const std::string who = m_state.blocked() ? L::t("a chat") : message.label;
    m_state.showToast(L::fill(L::t("Scheduled message to {} is ready — Chat › Scheduled Messages"), {who}),
                      "alarm-symbolic");
  }
  if (marked) m_prefs.setScheduledMessages(list, m_clock);
  if (changed || marked) m_ticked.emit();
}

}  // namespace quvo
