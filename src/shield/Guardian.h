#pragma once

#include "model/AppState.h"
#include "model/Preferences.h"
#include "platform/Clock.h"
#include "platform/Lifetime.h"
#include "shield/AppActivity.h"
#include "shield/Auth.h"
#include "shield/GuardianHost.h"
#include "shield/IdleTime.h"
#include "shield/KeyWatch.h"
#include "shield/MenuWatch.h"
#include "shield/PointerWatch.h"
#include "shield/SystemSignals.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quvo {

// Raises and clears the covers over the chats: the app lock, the panic cover and the soft
// cover with its reasons. It only writes the run state's flags (`locked`, `panic`, the
// soft reasons, `peeking`); the cover screens choose what to draw from them.
//
// After start() it covers by itself: when Quvo loses the focus, after a while without
// input, when the system sleeps or the screen locks, and when the pointer leaves Quvo's
// windows; it locks after a longer while without input or on sleep and screen lock,
// offers the unlock prompt when the user comes back to a locked window, and runs the peek
// key. Every rule reads the settings when it runs.
//
// It runs only when something happens: the idle source tells when the idle time reaches a
// threshold or input ends an idle spell, the pointer watch when the pointer or Quvo's
// windows change, and a change of the settings or the run state has the rules looked at
// again on the next turn. Only an idle source that cannot tell is asked on a timer. Main
// thread only; one instance, kept by the application controller until the process ends.
class Guardian : public sigc::trackable {
 public:
  // Where the guardian learns what happens around it.
  struct Sources {
    std::unique_ptr<AppActivity> activity;
    std::unique_ptr<SystemSignals> system;
    std::unique_ptr<IdleTime> idle;
    std::unique_ptr<PointerWatch> pointer;
    std::unique_ptr<MenuWatch> menus;
    std::unique_ptr<KeyWatch> keys;

    // The real ones for the running desktop session (needs GTK), timed on `clock`.
    static Sources desktop(Clock& clock);
  };

  // How often an idle source that cannot tell of crossings is asked, and how often the
  // pointer-away rule looks again while a mouse button is held outside Quvo's windows.
  static constexpr double kTickSeconds = 0.25;
  static constexpr double kQuietAfterPromptForInactive = 1.5;
  static constexpr double kQuietAfterPromptForOffer = 2.0;
  static constexpr double kOfferDelay = 0.25;
  // Quvo's own menus take the keyboard while open, and the window gets it back when they
  // close: that return is not the user coming back, for this long after a menu closed.
  static constexpr double kQuietAfterMenu = 1.0;
  static constexpr double kSmallestIdleSeconds = 5;
  static constexpr double kIdleDropBelow = 0.8;
  static constexpr double kRecentKeySeconds = 4.0;
  static constexpr double kAwayDelay = 0.25;
  static constexpr double kPeekDelay = 0.15;
  // While peeking, how often the keyboard is asked whether the key is still held (its
  // release may reach another window, or none), and how long a peek lasts when the
  // keyboard cannot be asked.
  static constexpr double kPeekCheckSeconds = 0.25;
  static constexpr double kUnconfirmedPeekSeconds = 5.0;

  // The settings, run state and clock it watches over, the gate it asks for the owner's
  // password through (it must outlive the guardian), and where it learns what happens.
  Guardian(Preferences& prefs, AppState& state, Clock& clock, Auth::Gate& auth, Sources sources);
  ~Guardian();
  Guardian(const Guardian&) = delete;
  Guardian& operator=(const Guardian&) = delete;

  // The application controller; may be none, and is read at every use.
  void setHost(GuardianHost* host) { m_host = host; }
  // After every successful unlock, after the unlock's own continuation.
  sigc::signal<void()>& signalUnlocked() { return m_unlocked; }

  // Starts watching: focus, system sleep and screen lock, menus, the idle time, the
  // pointer, the keys, the settings and the run state. Once; later calls do nothing.
  void start();

  // Engages the app lock when App Lock is on and Quvo is not locked yet.
  void lock();
  // Opens the lock or leaves panic after authentication, then runs `then`; runs `then` at
  // once when neither is up. A failed, cancelled or dropped authentication drops `then`.
  void unlock(std::function<void()> then = {});
  // Uncovers: leaves panic and the soft cover, asking for authentication when the lock,
  // or a panic cover protected by App Lock, is up.
  void reveal();
  // Uncovers the chats for something the user asked to see (a clicked notification or
  // reminder), then runs `then`: through unlock() where reveal() would ask for
  // authentication, otherwise (a panic cover without App Lock) at once after leaving panic.
  // Runs `then` at once when nothing blocks.
  void uncoverThen(std::function<void()> then);
  // Whether uncovering asks for authentication: locked, or in panic with App Lock on.
  bool uncoverNeedsAuthentication() const;
  // The panic key's action, chosen by the `panicAction` setting at each press.
  void panic();

  bool menuTracking() const { return m_menuTracking; }

  // The idle time after which the app lock engages: `lockIdleMinutes` (at least 1) whole
  // minutes, saturating instead of overflowing for absurd stored values.
  static double idleLockSeconds(std::int64_t lockIdleMinutes);
  // The idle time after which the idle cover goes up: `idleSeconds`, at least 5.
  static double idleCoverSeconds(std::int64_t idleSeconds);

 private:
  void resignedActive();
  void becameActive();
  void systemWillLock();
  void menuOpened();
  void menuClosed();
  // A menu of Quvo's is open, or closed a moment ago.
  bool inMenus() const;
  // The rules looked at again on the next turn, once however many changes come before it.
  void reviewSoon();
  void review();
  // Tells the idle source which idle times the rules need to hear of now.
  void watchIdle();
  // The idle cover and the idle lock, for the idle time the source gives now.
  void applyIdle();
  void pointerMoved();
  void handleKey(const KeyEvent& event);
  void setPeek(bool on);
  // The peek key alone is held on the keyboard now, as far as the keyboard can tell, and
  // the keyboard is Quvo's.
  bool peekKeyHeld() const;
  void checkPeek();
  void updatePointerAway();
  void removeSoft(SoftReason reason);
  bool hasSoft(SoftReason reason) const { return m_state.softReasons().count(reason) != 0; }
  void activateUnlessBackground();

  Preferences& m_prefs;
  AppState& m_state;
  Clock& m_clock;
  Auth::Gate& m_auth;
  Sources m_sources;
  GuardianHost* m_host = nullptr;
  sigc::signal<void()> m_unlocked;
  bool m_started = false;

  Timer m_review;
  Timer m_idlePoll;
  std::optional<std::pair<std::vector<double>, std::optional<double>>> m_idleWatched;
  bool m_menuTracking = false;
  double m_menuEnded = -std::numeric_limits<double>::infinity();
  Timer m_typingEnds;
  Timer m_heldWait;
  Timer m_awayWork;
  double m_lastKeyDown = -std::numeric_limits<double>::infinity();
  bool m_chordUsed = false;
  Timer m_peekWork;
  Timer m_peekCheck;
  double m_peekSince = 0;
  Timer m_offerWork;
  Timer m_hideWork;
  Lifetime m_lifetime;
};

}  // namespace quvo
