#include "shield/Guardian.h"

#include "shield/Auth.h"

#include <algorithm>
#include <limits>

namespace quvo {

namespace {
constexpr const char* kUnlockReason = "unlock your chats";
}

Guardian::Sources Guardian::Sources::desktop(Clock& clock) {
  Sources s;
  s.activity = std::make_unique<GtkAppActivity>(clock);
  s.system = std::make_unique<DBusSystemSignals>();
  s.idle = IdleTime::forSession();
  s.pointer = std::make_unique<GdkPointerWatch>();
  s.menus = std::make_unique<GtkMenuWatch>();
  s.keys = std::make_unique<GtkKeyWatch>();
  return s;
}

Guardian::Guardian(Preferences& prefs, AppState& state, Clock& clock, Auth::Gate& auth, Sources sources)
    : m_prefs(prefs), m_state(state), m_clock(clock), m_auth(auth), m_sources(std::move(sources)) {}

Guardian::~Guardian() { m_lifetime.end(); }

double Guardian::idleLockSeconds(std::int64_t lockIdleMinutes) {
  const std::int64_t minutes = std::max<std::int64_t>(lockIdleMinutes, 1);
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max() / 60;
  const std::int64_t seconds = minutes > kMost ? std::numeric_limits<std::int64_t>::max() : minutes * 60;
  return static_cast<double>(seconds);
}

double Guardian::idleCoverSeconds(std::int64_t idleSeconds) {
  return idleSeconds > 5 ? static_cast<double>(idleSeconds) : kSmallestIdleSeconds;
}

// ---- Lock, unlock, reveal, panic ----------------------------------------------------

void Guardian::lock() {
  if (!m_prefs.lockEnabled()) return;
  if (m_state.locked()) return;
  if (m_host) m_host->rehideHiddenChats();
  m_state.locked = true;
  m_state.panic = false;
  m_state.clearSoft(true);
}

void Guardian::unlock(std::function<void()> then) {
  if (!m_state.locked() && !m_state.panic()) {
    if (then) then();
    return;
  }
  m_auth.authenticate(m_clock, kUnlockReason, [alive = m_lifetime.token(), this, then = std::move(then)](bool ok) {
    if (!ok || alive.expired()) return;
    m_state.locked = false;
    m_state.panic = false;
    m_state.clearSoft(true);
    if (then) then();
    m_unlocked.emit();
  });
}

bool Guardian::uncoverNeedsAuthentication() const {
  return m_state.locked() || (m_state.panic() && m_prefs.lockEnabled());
}

void Guardian::reveal() {
  if (uncoverNeedsAuthentication()) {
    unlock();
    return;
  }
  m_state.panic = false;
  m_state.clearSoft(true);
}

void Guardian::uncoverThen(std::function<void()> then) {
  if (uncoverNeedsAuthentication()) {
    unlock(std::move(then));
    return;
  }
  // Without App Lock a panic cover is lifted by anyone; asking for a password here would
  // only stand between the user and the chat they clicked.
  if (m_state.panic()) reveal();
  if (then) then();
}

void Guardian::activateUnlessBackground() {
  if (m_host && !m_host->backgroundTest()) m_host->activateApp();
}

void Guardian::panic() {
  switch (m_prefs.panicAction()) {
    case PanicAction::cover:
      if (!m_state.panic() && !m_state.locked()) {
        m_state.panic = true;
      } else {
        activateUnlessBackground();
        reveal();
      }
      return;
    case PanicAction::coverAndHide:
      if (m_host && !m_host->isAppHidden() && m_host->mainWindowShown()) {
        m_state.panic = true;
        // Hide on the next turn, once the cover is up, so that whatever shows a picture of
        // the window after it is gone shows the cover and not the chats. A reveal in the
        // meantime calls the hide off.
        m_hideWork = m_clock.after(0, [this] {
          if (m_host && m_state.panic()) m_host->hideApp();
        });
      } else if (m_host) {
        m_host->unhideApp();
        m_host->presentMainWindow();
        activateUnlessBackground();
      }
      return;
    case PanicAction::lock:
      if (!m_prefs.lockEnabled()) {
        m_state.panic = !m_state.panic();
      } else if (!m_state.locked()) {
        lock();
      } else {
        activateUnlessBackground();
        unlock();
      }
      return;
  }
}

// ---- Automatic covering -------------------------------------------------------------

void Guardian::start() {
  if (m_started) return;
  m_started = true;
  if (m_sources.activity) {
    m_sources.activity->signalChanged().connect([this](bool active) {
      if (active) {
        becameActive();
      } else {
        resignedActive();
      }
      // Recent typing keeps the pointer-away cover off only while Quvo is active.
      updatePointerAway();
    });
  }
  if (m_sources.system) m_sources.system->signalWillLock().connect([this](WillLockReason) { systemWillLock(); });
  if (m_sources.menus) {
    m_sources.menus->signalOpened().connect(sigc::mem_fun(*this, &Guardian::menuOpened));
    m_sources.menus->signalClosed().connect(sigc::mem_fun(*this, &Guardian::menuClosed));
  }
  if (m_sources.idle) {
    m_sources.idle->signalCrossed().connect(sigc::mem_fun(*this, &Guardian::applyIdle));
    if (m_sources.idle->tellsCrossings()) {
      watchIdle();
    } else {
      m_idlePoll = m_clock.every(kTickSeconds, [this] { applyIdle(); });
    }
  }
  if (m_sources.pointer) {
    m_sources.pointer->signalMoved().connect(sigc::mem_fun(*this, &Guardian::pointerMoved));
    m_sources.pointer->signalWindowsChanged().connect(sigc::mem_fun(*this, &Guardian::updatePointerAway));
  }
  if (m_sources.keys) {
    m_sources.keys->signalKey().connect(sigc::mem_fun(*this, &Guardian::handleKey));
    m_sources.keys->signalKeyboardLost().connect([this] { setPeek(false); });
  }
  // Every rule reads settings and run state; a change of either is looked at on the next
  // turn, when it has taken effect (these signals come before the new value is visible).
  m_prefs.signalWillChange().connect(sigc::mem_fun(*this, &Guardian::reviewSoon));
  m_state.signalWillChange().connect(sigc::mem_fun(*this, &Guardian::reviewSoon));
  reviewSoon();
}

void Guardian::reviewSoon() {
  if (m_review.pending()) return;
  m_review = m_clock.after(0, [this] { review(); });
}

void Guardian::review() {
  // A cover or the lock ends the peek: what it hides must not show when it lifts.
  if (m_state.coverHidesContent()) setPeek(false);
  if (!m_prefs.shieldOnDeactivate()) removeSoft(SoftReason::inactive);
  if (m_sources.idle && m_sources.idle->tellsCrossings()) watchIdle();
  applyIdle();
  updatePointerAway();
}

void Guardian::watchIdle() {
  // Only the thresholds a rule would act on now: at rest, with the rules off, nothing is
  // told at all. Input that ends an idle spell matters only while an idle cover is up.
  std::vector<double> away;
  if (m_prefs.shieldOnIdle() && m_state.blurring()) away.push_back(idleCoverSeconds(m_prefs.idleSeconds()));
  if (m_prefs.lockEnabled() && m_prefs.lockAfterIdle()) away.push_back(idleLockSeconds(m_prefs.lockIdleMinutes()));
  std::optional<double> back;
  if (hasSoft(SoftReason::idle)) back = kIdleDropBelow;
  auto wanted = std::make_pair(std::move(away), back);
  if (m_idleWatched == wanted) return;
  m_idleWatched = wanted;
  m_sources.idle->watch(wanted.first, wanted.second);
}

void Guardian::removeSoft(SoftReason reason) {
  if (!hasSoft(reason)) return;
  auto reasons = m_state.softReasons();
  reasons.erase(reason);
  m_state.softReasons = std::move(reasons);
}

void Guardian::resignedActive() {
  // A prompt takes the focus from the window, and closing it may hand it elsewhere for a
  // moment: neither is the user leaving.
  if (m_auth.inFlight()) return;
  if (m_clock.now() - m_auth.lastEnded() < kQuietAfterPromptForInactive) return;
  setPeek(false);
  if (m_host) m_host->rehideHiddenChats();
  if (m_prefs.shieldOnDeactivate() && m_state.blurring()) m_state.addSoft(SoftReason::inactive);
}

bool Guardian::inMenus() const { return m_menuTracking || m_clock.now() - m_menuEnded < kQuietAfterMenu; }

void Guardian::becameActive() {
  removeSoft(SoftReason::inactive);
  // A click on the menu bar (to reach Quit, say) is not a wish to unlock: the offer waits
  // for the next time the user comes back to the window.
  if (m_state.locked() && !m_auth.inFlight() && m_clock.now() - m_auth.lastEnded() > kQuietAfterPromptForOffer &&
      !inMenus() && m_host && m_host->mainWindowShown()) {
    m_offerWork = m_clock.after(kOfferDelay, [this] {
      const bool active = m_sources.activity && m_sources.activity->isActive();
      if (m_state.locked() && active && !inMenus()) unlock();
    });
  }
}

void Guardian::systemWillLock() {
  if (m_prefs.lockEnabled() && m_prefs.lockOnSleep()) {
    lock();
    return;
  }
  if ((m_prefs.shieldOnIdle() || m_prefs.shieldOnDeactivate()) && m_state.blurring())
    m_state.addSoft(SoftReason::idle);
}

void Guardian::menuOpened() {
  m_menuTracking = true;
  // The window came back to the front for a click on its menu bar.
  m_offerWork.cancel();
  m_awayWork.cancel();
  removeSoft(SoftReason::mouseAway);
}

void Guardian::menuClosed() {
  m_menuTracking = false;
  m_menuEnded = m_clock.now();
  updatePointerAway();
}

void Guardian::applyIdle() {
  // None when the session does not tell: then nothing is covered or locked for idling,
  // and an idle cover stays until the pointer or a key says the user is back.
  const std::optional<double> reported = m_sources.idle ? m_sources.idle->seconds() : std::nullopt;
  const bool known = reported.has_value();
  const double idle = reported.value_or(0.0);

  const bool idleRule = m_prefs.shieldOnIdle() && m_state.blurring();
  if (idleRule && known && idle >= idleCoverSeconds(m_prefs.idleSeconds())) {
    m_state.addSoft(SoftReason::idle);
  } else if (hasSoft(SoftReason::idle)) {
    const bool stillAway = !known || idle >= kIdleDropBelow;
    if (!(idleRule && stillAway)) removeSoft(SoftReason::idle);
  }

  if (m_prefs.lockEnabled() && m_prefs.lockAfterIdle() && known && idle >= idleLockSeconds(m_prefs.lockIdleMinutes()))
    lock();
}

void Guardian::pointerMoved() {
  removeSoft(SoftReason::idle);
  updatePointerAway();
}

void Guardian::handleKey(const KeyEvent& event) {
  if (event.kind == KeyEvent::Kind::keyDown) {
    m_lastKeyDown = m_clock.now();
    m_awayWork.cancel();
    removeSoft(SoftReason::idle);
    removeSoft(SoftReason::mouseAway);
    // Typing keeps the pointer-away cover off only for a while, and only while Quvo is
    // active: the rule is looked at again now and when the while is over.
    m_typingEnds = m_clock.after(kRecentKeySeconds, [this] { updatePointerAway(); });
    updatePointerAway();
  }
  const PeekKey peekKey = m_prefs.peekKey();
  if (peekKey == PeekKey::off) {
    setPeek(false);
    return;
  }
  const unsigned flags = event.modifiers & (KeyEvent::shift | KeyEvent::control | KeyEvent::alt | KeyEvent::super);
  if (event.kind == KeyEvent::Kind::modifiersChanged) {
    if (flags == 0) m_chordUsed = false;
    const unsigned wanted = peekKey == PeekKey::control ? unsigned{KeyEvent::control} : unsigned{KeyEvent::alt};
    // An event can come late (the page hands back a key it did not use, after the
    // release): the keyboard has the last word on what is held.
    setPeek(!m_chordUsed && flags == wanted && peekKeyHeld());
    return;
  }
  if (flags != 0) m_chordUsed = true;
  setPeek(false);
}

bool Guardian::peekKeyHeld() const {
  const PeekKey peekKey = m_prefs.peekKey();
  if (peekKey == PeekKey::off) return false;
  // While the keyboard is elsewhere (another window, the desktop's switcher) the key is not
  // Quvo's, whatever the device says, and its release would never be seen here.
  if (m_sources.keys && !m_sources.keys->keyboardHere()) return false;
  const std::optional<unsigned> held = m_sources.keys ? m_sources.keys->heldModifiers() : std::nullopt;
  if (!held) return true;  // the keyboard cannot tell; the peek then ends by itself
  const unsigned wanted = peekKey == PeekKey::control ? unsigned{KeyEvent::control} : unsigned{KeyEvent::alt};
  return (*held & (KeyEvent::shift | KeyEvent::control | KeyEvent::alt | KeyEvent::super)) == wanted;
}

void Guardian::setPeek(bool on) {
  m_peekWork.cancel();
  if (!on) {
    m_peekCheck.cancel();
    if (m_state.peeking()) m_state.peeking = false;
    return;
  }
  // Nothing is shown through a cover.
  if (m_state.peeking() || m_state.coverHidesContent()) return;
  m_peekWork = m_clock.after(kPeekDelay, [this] {
    if (m_state.peeking() || m_state.coverHidesContent() || !peekKeyHeld()) return;
    m_peekSince = m_clock.now();
    m_peekCheck = m_clock.every(kPeekCheckSeconds, [this] { checkPeek(); });
    m_state.peeking = true;
  });
}

void Guardian::checkPeek() {
  // The release may have reached another window, or come while no window of Quvo's had
  // the keyboard: the peek lasts only while the keyboard says the key is held, and a
  // keyboard that cannot say keeps it for a while only.
  const bool unconfirmed = !m_sources.keys || !m_sources.keys->heldModifiers();
  if (!peekKeyHeld() || (unconfirmed && m_clock.now() - m_peekSince >= kUnconfirmedPeekSeconds)) setPeek(false);
}

void Guardian::updatePointerAway() {
  const bool applies = m_prefs.shieldOnMouseExit() && m_state.blurring() && m_host && m_host->mainWindowShown();
  if (!applies) {
    m_awayWork.cancel();
    removeSoft(SoftReason::mouseAway);
    return;
  }
  PointerWatch* pointer = m_sources.pointer.get();
  const bool typing = m_sources.activity && m_sources.activity->isActive() &&
                      m_clock.now() - m_lastKeyDown < kRecentKeySeconds;
  // Without a pointer source nothing says the user went away.
  const bool present = typing || !pointer || pointer->isOverApp() || m_menuTracking;
  if (present) {
    m_awayWork.cancel();
    removeSoft(SoftReason::mouseAway);
    return;
  }
  if (hasSoft(SoftReason::mouseAway)) return;
  if (m_awayWork.pending()) return;
  if (pointer && pointer->buttonsHeld()) {
    // A button let go over another application is told to nobody: look again until it is.
    if (!m_heldWait.pending()) m_heldWait = m_clock.after(kTickSeconds, [this] { updatePointerAway(); });
    return;
  }
  m_awayWork = m_clock.after(kAwayDelay, [this] {
    PointerWatch* p = m_sources.pointer.get();
    const bool over = p && p->isOverApp();
    const bool held = p && p->buttonsHeld();
    if (m_prefs.shieldOnMouseExit() && !over && !m_menuTracking && !held) {
      m_state.addSoft(SoftReason::mouseAway);
    } else if (held) {
      updatePointerAway();  // waits for the button's release
    }
  });
}

}  // namespace quvo
