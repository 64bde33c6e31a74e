#pragma once

#include "model/CommandTable.h"
#include "platform/Clock.h"
#include "platform/Lifetime.h"

#include <sigc++/sigc++.h>

#include <optional>
#include <vector>

namespace quvo {

class AppState;
class Notifier;
class Pages;
class Preferences;

// Do Not Disturb and the reminders, on one tick every 20 seconds: starts and ends Do Not
// Disturb as `dndUntil` says (leaving the web client while it lasts) and posts the
// reminders that fell due. Owns the "doNotDisturb" command.
class FeatureTimer {
 public:
  static constexpr double kTickSeconds = 20.0;
  // "Until I turn it off".
  static constexpr double kTenYears = 315'360'000.0;

  FeatureTimer(Preferences& prefs, AppState& state, Clock& clock, Pages& pages, Notifier& notifier,
               CommandTable& commands);
  FeatureTimer(const FeatureTimer&) = delete;
  FeatureTimer& operator=(const FeatureTimer&) = delete;

  // Ticks now and every 20 seconds from now on.
  void start();
  void tick();
  // Minutes of Do Not Disturb from now; none turns it off; INT_MAX or more means ten years.
  void setDND(std::optional<double> minutes);
  // The menus' form: 0 turns it off, a negative value keeps it on until turned off.
  void doNotDisturb(int minutes);

  // After a tick that changed what the timed items show (a pause or Do Not Disturb began
  // or ended, a reminder fell due): the menus follow the clock.
  sigc::signal<void()>& signalTicked() { return m_ticked; }

 private:
  Preferences& m_prefs;
  AppState& m_state;
  Clock& m_clock;
  Pages& m_pages;
  Notifier& m_notifier;
  Timer m_timer;
  bool m_first = true;
  bool m_paused = false;
  bool m_dndSet = false;
  sigc::signal<void()> m_ticked;
  std::vector<CommandTable::Registration> m_registrations;
  Lifetime m_lifetime;
};

}  // namespace quvo
