#include "shell/FeatureTimer.h"

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "platform/Log.h"
#include "shell/Menus.h"
#include "shell/Pages.h"
#include "shield/Guardian.h"
#include "web/Notifier.h"
#include "web/WebController.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace quvo {

FeatureTimer::FeatureTimer(const AppServices& services, PagePanels& panels, Pages& pages, Notifier& notifier,
                           Guardian& guardian)
    : m_prefs(services.prefs),
      m_state(services.state),
      m_accounts(services.accounts),
      m_clock(services.clock),
      m_commands(services.commands),
      m_panels(panels),
      m_pages(pages),
      m_notifier(notifier),
      m_guardian(guardian) {
  m_registrations.push_back(m_commands.add(
      Command::doNotDisturb,
      [this](const CommandArgs& args) {
        // Until tomorrow morning counts from the moment it is chosen.
        doNotDisturb(args.variant == "tomorrow"
                         ? std::max(1, static_cast<int>(std::floor(Menus::minutesUntilTomorrowMorning(m_clock))))
                         : args.tag.value_or(0));
      },
      [this](const CommandArgs& args) {
        // No item carries a state: "Turn Off" is a plain item, not a check box that is
        // never ticked.
        CommandCheck check;
        const int minutes = args.tag.value_or(0);
        check.enabled = minutes != 0 || m_prefs.dndUntil() > m_clock.now();
        return check;
      }));
  // Allowed while locked: it asks for the unlock itself. A reminder deleted meanwhile has
  // nothing to open.
  m_registrations.push_back(m_commands.add(
      Command::openScheduled, [this](const CommandArgs& args) { openScheduled(args.variant); },
      [this](const CommandArgs& args) { return CommandCheck{findScheduled(args.variant).has_value(), {}, {}}; }));
}

void FeatureTimer::start() {
  if (m_started) return;
  m_started = true;
  // What decides the next due moment; each signal comes once the new value is stored.
  for (auto* changed : {&m_prefs.dndUntil.signalChanged(), &m_prefs.notificationsPausedUntil.signalChanged(),
                        &m_prefs.scheduledMessagesData.signalChanged()}) {
    changed->connect(sigc::mem_fun(*this, &FeatureTimer::armNext));
  }
  tick();
}

void FeatureTimer::armNext() {
  if (!m_started) return;
  const double now = m_clock.now();
  std::optional<double> next;
  auto soonest = [&](double when) {
    if (!next || when < *next) next = when;
  };
  // A change that a tick has to act on now (Do Not Disturb or the pause set or ended from
  // outside), else the end of what is running.
  const double dnd = m_prefs.dndUntil();
  if ((dnd > now) != m_state.dnd()) {
    soonest(now);
  } else if (dnd > now) {
    soonest(dnd);
  }
  const double paused = m_prefs.notificationsPausedUntil();
  if ((paused > now) != m_paused) {
    soonest(now);
  } else if (paused > now) {
    soonest(paused);
  }
  for (const auto& message : m_prefs.scheduledMessages()) {
    if (!message.notified) soonest(std::max(message.fireAt, now));
  }
  if (!next) {
    m_timer.cancel();
    return;
  }
  if (m_timer.pending() && m_armedFor == *next) return;
  m_armedFor = *next;
  Lifetime::Token alive = m_lifetime.token();
  m_timer = m_clock.at(*next, [this, alive] {
    if (!alive.expired()) tick();
  });
}

void FeatureTimer::setDND(std::optional<double> minutes) {
  if (minutes && !std::isfinite(*minutes)) {
    Log::line("Quvo: Do Not Disturb was asked for a length that is not a number of minutes; left as it was");
    return;
  }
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
    // Each page calls off its delayed load and a load still waiting for its cookie, so
    // nothing brings the web client back behind the cover.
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
    // The label names whom the message is for: under a cover the notice says "a chat".
    const std::string ready = L::t("Scheduled message to {} is ready — Settings › Chat Tools");
    const std::string generic = L::fill(ready, {L::t("a chat")});
    m_state.showToast(m_state.blocked() ? generic : L::fill(ready, {message.label}), "alarm-symbolic", std::nullopt,
                      generic);
  }
  if (marked) m_prefs.setScheduledMessages(list, m_clock);
  if (changed || marked) m_ticked.emit();
  armNext();
}

// ---- A reminder clicked ---------------------------------------------------------------

std::optional<ScheduledMessage> FeatureTimer::findScheduled(const std::string& id) const {
  if (id.empty()) return std::nullopt;
  for (const auto& message : m_prefs.scheduledMessages()) {
    if (message.id == id) return message;
  }
  return std::nullopt;
}

void FeatureTimer::openScheduled(const std::string& id) {
  const auto found = findScheduled(id);
  if (!found) return;
  m_commands.run(Command::showMainWindow);
  Lifetime::Token alive = m_lifetime.token();
  m_guardian.uncoverThen([this, alive, message = *found] {
    if (!alive.expired()) continueScheduled(message);
  });
}

void FeatureTimer::continueScheduled(const ScheduledMessage& message) {
  // The chat opens in the web client, which Do Not Disturb has left.
  if (m_state.dnd()) setDND(std::nullopt);
  const std::string account = message.account.value_or(Accounts::kMainID);
  if (m_accounts.find(account)) {
    m_commands.run(Command::selectNumber, CommandArgs{std::nullopt, account, account});
    openScheduledChat(message);
    return;
  }
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(m_pages.active().webView()));
  GtkWindow* parent = top && GTK_IS_WINDOW(top) && gtk_widget_get_visible(top) ? GTK_WINDOW(top) : nullptr;
  PagePanels::Message request{
      L::fill(L::t("Open it from “{}”?"), {m_accounts.active().name}),
      L::t("This message was scheduled from a WhatsApp number you've since removed from Quvo."),
      {L::t("Open"), L::t("Cancel")}};
  Lifetime::Token alive = m_lifetime.token();
  const std::string id = message.id;
  m_panel = m_panels.message(parent, request, [this, alive, id](int button) {
    if (alive.expired()) return;
    PagePanels::release(std::move(m_panel));
    // The alert may have stayed up a while: Quvo locked, or the reminder deleted, since.
    if (button != 0 || m_state.blocked()) return;
    if (auto still = findScheduled(id)) openScheduledChat(*still);
  });
}

void FeatureTimer::openScheduledChat(const ScheduledMessage& message) {
  m_pages.active().openChat(message.phone, message.text);
  auto list = m_prefs.scheduledMessages();
  std::erase_if(list, [&](const ScheduledMessage& m) { return m.id == message.id; });
  m_prefs.setScheduledMessages(std::move(list), m_clock);
}

}  // namespace quvo
