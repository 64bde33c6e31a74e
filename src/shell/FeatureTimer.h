#pragma once

#include "model/AppServices.h"
#include "model/CommandTable.h"
#include "model/ScheduledMessage.h"
#include "platform/Clock.h"
#include "platform/Lifetime.h"
#include "web/PagePanels.h"

#include <sigc++/sigc++.h>

#include <optional>
#include <string>
#include <vector>

namespace quvo {

class Accounts;
class AppState;
class Guardian;
class Notifier;
class Pages;
class Preferences;

// Do Not Disturb and the reminders: starts and ends Do Not Disturb as `dndUntil` says
// (leaving the web client while it lasts), posts the reminders that fell due, and opens a
// reminder's chat when its notification is clicked. Owns the "doNotDisturb" and
// "openScheduled" commands.
//
// Its tick runs when something is due, not on a period: one timer waits for the wall-clock
// time of the next thing (Do Not Disturb's or the notification pause's end, the next
// reminder), and a change of any of them sets it anew. In between nothing runs.
class FeatureTimer : public sigc::trackable {
 public:
  // "Until I turn it off".
  static constexpr double kTenYears = 315'360'000.0;

  // Reminders that come due ask through `panels`, which must outlive this.
  FeatureTimer(const AppServices& services, PagePanels& panels, Pages& pages, Notifier& notifier,
               Guardian& guardian);
  FeatureTimer(const FeatureTimer&) = delete;
  FeatureTimer& operator=(const FeatureTimer&) = delete;

  // Ticks now, and from now on whenever something falls due.
  void start();
  void tick();
  // Minutes of Do Not Disturb from now; none turns it off; INT_MAX or more means ten years.
  // A length that is not a finite number changes nothing.
  void setDND(std::optional<double> minutes);
  // The menus' form: 0 turns it off, a negative value keeps it on until turned off.
  void doNotDisturb(int minutes);

  // A reminder's notification was clicked: after the unlock when locked or in panic, ends
  // Do Not Disturb, shows the reminder's number (or asks whether to use the shown one when
  // that number was removed), opens the chat with the text typed in and drops the
  // reminder. A reminder no longer listed does nothing.
  void openScheduled(const std::string& id);

  // After a tick that changed what the timed items show (a pause or Do Not Disturb began
  // or ended, a reminder fell due): the menus follow the clock.
  sigc::signal<void()>& signalTicked() { return m_ticked; }

 private:
  std::optional<ScheduledMessage> findScheduled(const std::string& id) const;
  void continueScheduled(const ScheduledMessage& message);
  void openScheduledChat(const ScheduledMessage& message);
  // Waits for the next moment a tick has something to do.
  void armNext();

  Preferences& m_prefs;
  AppState& m_state;
  Accounts& m_accounts;
  Clock& m_clock;
  CommandTable& m_commands;
  PagePanels& m_panels;
  Pages& m_pages;
  Notifier& m_notifier;
  Guardian& m_guardian;
  Timer m_timer;
  double m_armedFor = 0;
  bool m_started = false;
  bool m_first = true;
  bool m_paused = false;
  bool m_dndSet = false;
  PagePanels::Handle m_panel;
  sigc::signal<void()> m_ticked;
  std::vector<CommandTable::Registration> m_registrations;
  Lifetime m_lifetime;
};

}  // namespace quvo
