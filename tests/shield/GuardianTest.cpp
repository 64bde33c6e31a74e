// The guardian against stand-ins of everything around it, on the fake clock: no display,
// no waiting.
#include "shield/Guardian.h"

#include "shield/Auth.h"
#include "support/ManualClock.h"
#include "support/TestHome.h"

#include "StandIns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace quvo {
namespace {

using R = SoftReason;
using test::EventLog;
constexpr const char* kPrompt = "prompt unlock your chats";
constexpr unsigned kCtrl = KeyEvent::control;
constexpr unsigned kAlt = KeyEvent::alt;
constexpr unsigned kShift = KeyEvent::shift;

// Writes the reasons in the set's own iteration order, so a given set has one spelling. The check
// for the opening brace puts commas only between entries: an empty set gives "soft={}", one reason
// gives "soft={inactive}". The equals sign marks the entry as a state change, which calls()
// filters out.
std::string describe(const SoftReasons& reasons) {
  std::string out = "soft={";
  for (R r : reasons) {
    if (out.back() != '{') out += ",";
    out += toString(r);
  }
  return out + "}";
}

class GuardianTest : public ::testing::Test {
 protected:
  // Also called from inside the table tests, after TearDown(), to give each row fresh objects. The
  // folder is removed first so that settings stored by an earlier case can't be read back. The
  // objects are then made in order of dependency, each taking references to those before it.
  void SetUp() override {
    std::filesystem::remove_all(test::testHome() / "guardian");
    m_defaults = std::make_unique<Defaults>(test::testHome() / "guardian");
    m_prefs = std::make_unique<Preferences>(*m_defaults, std::vector<std::string>{"en"});
    m_state = std::make_unique<AppState>(*m_prefs, clock());
    // A gate of its own each time: a prompt left open by the last case is not this one's.
    m_prompter = std::make_unique<test::StandInPrompter>(m_log);
    m_auth = std::make_unique<Auth::Gate>(*m_prompter);
    makeGuardian();
    // Each handler reads the value at the moment of the signal, so the log shows the order in
    // which the guardian changed the state. Setting a state field directly in a test is logged
    // too, which is why tests clear m_log after preparing their starting state.
    m_state->locked.signalChanged().connect([this] { m_log.push_back(flag("locked", m_state->locked())); });
    m_state->panic.signalChanged().connect([this] { m_log.push_back(flag("panic", m_state->panic())); });
    m_state->peeking.signalChanged().connect([this] { m_log.push_back(flag("peeking", m_state->peeking())); });
    m_state->softReasons.signalChanged().connect([this] { m_log.push_back(describe(m_state->softReasons())); });
    // Counts announcements of a change rather than changes of one value, so it shows up work that
    // alters nothing visible but would still make listeners redraw.
    m_state->signalWillChange().connect([this] { ++m_published; });
  }
  // Runs in the reverse order of SetUp(): the guardian holds references to the gate, the state and
  // the settings, so it has to go before them. Resetting an empty pointer does nothing, so a test
  // may already have dropped the guardian itself.
  void TearDown() override {
    m_guardian.reset();
    m_auth.reset();
    m_prompter.reset();
    m_state.reset();
    m_prefs.reset();
    m_defaults.reset();
  }

  // `idleTells`: whether the idle source tells of crossings, as the X server's alarms do,
  // or has to be asked on a timer.
  void makeGuardian(bool idleTells = true) {
    m_guardian.reset();
    Guardian::Sources sources;
    auto activity = std::make_unique<test::StandInActivity>();
    auto system = std::make_unique<test::StandInSystem>();
    auto idle = std::make_unique<test::StandInIdle>(idleTells);
    auto pointer = std::make_unique<test::StandInPointer>();
    auto menus = std::make_unique<test::StandInMenus>();
    auto keys = std::make_unique<test::StandInKeys>();
    // The raw pointers are taken before the owners are moved away. They are valid only as long as
    // the guardian that received the sources, so after m_guardian.reset() a test must not touch
    // m_idle, m_keys and the rest.
    m_activity = activity.get();
    m_system = system.get();
    m_idle = idle.get();
    m_pointer = pointer.get();
    m_menus = menus.get();
    m_keys = keys.get();
    sources.activity = std::move(activity);
    sources.system = std::move(system);
    sources.idle = std::move(idle);
    sources.pointer = std::move(pointer);
    sources.menus = std::move(menus);
    sources.keys = std::move(keys);
    m_guardian = std::make_unique<Guardian>(*m_prefs, *m_state, clock(), *m_auth, std::move(sources));
    // The host belongs to the fixture and SetUp() does not rebuild it. Its hidden, shown and
    // background flags therefore carry over from one table row to the next unless the row sets
    // them.
    m_guardian->setHost(&m_host);
  }

  // The "=1" or "=0" ending does double duty: it shows the new value and tells calls() that the
  // entry is a state change.
  static std::string flag(const char* name, bool value) { return std::string(name) + (value ? "=1" : "=0"); }
  test::ManualClock& clock() { return m_clock; }
  Guardian& g() { return *m_guardian; }
  AppState& s() { return *m_state; }
  Preferences& p() { return *m_prefs; }
  bool has(R reason) const { return m_state->softReasons().count(reason) != 0; }
  // The log without the run state's own entries: calls on the host and prompts.
  EventLog calls() const {
    // State entries are recognised by their equals sign, and the two names written by the tests'
    // own callbacks are dropped by name. For the log "panic=1", "hide" the result is just "hide".
    // A new callback name without an equals sign would have to be added to the condition.
    EventLog out;
    for (const auto& entry : m_log)
      if (entry.find('=') == std::string::npos && entry != "then" && entry != "onUnlocked") out.push_back(entry);
    return out;
  }
  // Counts over the current log, so clearing m_log also starts this count again from zero.
  int prompts() const { return static_cast<int>(std::count(m_log.begin(), m_log.end(), std::string(kPrompt))); }

  // Declared first, so it is destroyed last and outlives the guardian that refers to it. It is not
  // renewed by SetUp(): time runs on from one table row to the next.
  test::ManualClock m_clock;
  std::unique_ptr<Defaults> m_defaults;
  std::unique_ptr<Preferences> m_prefs;
  std::unique_ptr<AppState> m_state;
  EventLog m_log;
  // Keeps a reference to m_log, so it has to be declared after it.
  test::StandInHost m_host{m_log};
  std::unique_ptr<test::StandInPrompter> m_prompter;
  std::unique_ptr<Auth::Gate> m_auth;
  std::unique_ptr<Guardian> m_guardian;
  // These six are views into the sources the current guardian owns; makeGuardian() replaces all of
  // them together.
  test::StandInActivity* m_activity = nullptr;
  test::StandInSystem* m_system = nullptr;
  test::StandInIdle* m_idle = nullptr;
  test::StandInPointer* m_pointer = nullptr;
  test::StandInMenus* m_menus = nullptr;
  test::StandInKeys* m_keys = nullptr;
  int m_published = 0;
};

// ---- The panic key ------------------------------------------------------------------

TEST_F(GuardianTest, PanicKeyFollowsTheStateTable) {
  using A = PanicAction;
  // The first group of flags is the state before the key is pressed, the two "After" flags the
  // state once the next turn has run. With background set, the expected calls never contain
  // "activate", while prompts and unhiding still happen.
  struct Case {
    const char* name;
    A action;
    bool panic, locked, lockEnabled, hidden, shown, background;
    bool panicAfter, lockedAfter;
    EventLog calls;  // host calls and prompts, in order, after the next main-loop turn
  };
  const std::vector<Case> cases = {
      {"cover raises the panic cover", A::cover, false, false, true, false, true, false, true, false, {}},
      {"cover again with App Lock off reveals", A::cover, true, false, false, false, true, false, false, false,
       {"activate"}},
      {"cover again with App Lock on asks first", A::cover, true, false, true, false, true, false, true, false,
       {"activate", kPrompt}},
      {"cover while locked asks and never raises panic", A::cover, false, true, true, false, true, false, false, true,
       {"activate", kPrompt}},
      {"cover never activates under the background test", A::cover, true, false, false, false, true, true, false,
       false, {}},
      {"cover while locked under the background test only asks", A::cover, false, true, true, false, true, true, false,
       true, {kPrompt}},
      {"coverAndHide covers and hides a shown window", A::coverAndHide, false, false, true, false, true, false, true,
       false, {"hide"}},
      {"coverAndHide brings a hidden Quvo back", A::coverAndHide, false, false, true, true, true, false, false, false,
       {"unhide", "present", "activate"}},
      {"coverAndHide brings a minimised window back", A::coverAndHide, false, false, true, false, false, false, false,
       false, {"unhide", "present", "activate"}},
      {"coverAndHide leaves the panic cover up on return", A::coverAndHide, true, false, true, true, true, false, true,
       false, {"unhide", "present", "activate"}},
      {"coverAndHide never activates under the background test", A::coverAndHide, false, false, true, true, true, true,
       false, false, {"unhide", "present"}},
      {"coverAndHide hides a locked window too", A::coverAndHide, false, true, true, false, true, false, true, true,
       {"hide"}},
      {"lock engages the lock", A::lock, false, false, true, false, true, false, false, true, {"rehide"}},
      {"lock replaces the panic cover with the lock", A::lock, true, false, true, false, true, false, false, true,
       {"rehide"}},
      {"lock again activates and asks", A::lock, false, true, true, false, true, false, false, true,
       {"activate", kPrompt}},
      {"lock again under the background test only asks", A::lock, false, true, true, false, true, true, false, true,
       {kPrompt}},
      {"lock with App Lock off raises panic", A::lock, false, false, false, false, true, false, true, false, {}},
      {"lock with App Lock off lowers panic", A::lock, true, false, false, false, true, false, false, false, {}},
      {"lock with App Lock off only flips panic, even when locked", A::lock, false, true, false, false, true, false,
       true, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A full rebuild per row, since a prompt left open by one row would make the gate drop the
    // request of the next one.
    TearDown();
    SetUp();
    p().panicAction = c.action;
    p().lockEnabled = c.lockEnabled;
    s().panic = c.panic;
    s().locked = c.locked;
    // All three host flags are written in every row, because the host survives the rebuild above.
    m_host.hidden = c.hidden;
    m_host.shown = c.shown;
    m_host.background = c.background;
    // Drops the entries that the preparation itself caused, so only what the key press does is
    // compared.
    m_log.clear();

    g().panic();
    // Runs what was put off to the next turn without letting time pass. In the row where a shown
    // window is covered and hidden, the "hide" call arrives only here.
    clock().advance(0);

    EXPECT_EQ(s().panic(), c.panicAfter);
    EXPECT_EQ(s().locked(), c.lockedAfter);
    EXPECT_EQ(calls(), c.calls);
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "onUnlocked"), 0);
  }
}

// Looks at the log both before and after the turn, which the table above can't do because it
// compares only once the turn has run.
TEST_F(GuardianTest, CoverAndHideHidesOnTheNextTurnAfterTheCoverIsUp) {
  p().panicAction = PanicAction::coverAndHide;
  g().panic();
  EXPECT_EQ(m_log, (EventLog{"panic=1"})) << "the window must not go before the cover is up";
  clock().advance(0);
  EXPECT_EQ(m_log, (EventLog{"panic=1", "hide"}));

  // Revealed before the hide came due: nothing is hidden.
  s().panic = false;
  m_log.clear();
  // With App Lock off, reveal() lowers the cover without a prompt. With it on, the cover would
  // still be up when the hide came due, and the case would show nothing about a cover that has
  // gone.
  p().lockEnabled = false;
  g().panic();
  g().reveal();
  clock().advance(0);
  EXPECT_EQ(calls(), EventLog{});
}

// Covering, revealing and locking are changes of AppState and have to work with no window to act
// on. Only the action that hides a window depends on the host, and it changes nothing at all here,
// not even the cover.
TEST_F(GuardianTest, WithoutAHostThePanicKeyStillCovers) {
  g().setHost(nullptr);
  p().panicAction = PanicAction::coverAndHide;
  g().panic();
  EXPECT_FALSE(s().panic()) << "no window to hide: nothing happens";
  p().panicAction = PanicAction::cover;
  g().panic();
  EXPECT_TRUE(s().panic());
  // With App Lock on, a second press would ask before revealing; switching it off lets the press
  // lower the cover directly.
  p().lockEnabled = false;
  g().panic();
  EXPECT_FALSE(s().panic());
  p().lockEnabled = true;
  g().lock();
  EXPECT_TRUE(s().locked());
}

// ---- Lock, unlock, reveal -----------------------------------------------------------

TEST_F(GuardianTest, LockNeedsAppLockAndHappensOnce) {
  p().lockEnabled = false;
  g().lock();
  EXPECT_FALSE(s().locked());
  EXPECT_TRUE(m_log.empty());

  p().lockEnabled = true;
  // One reason of each fate: locking makes manual and mouseAway pointless and removes them, while
  // inactive describes where the focus is and stays.
  s().softReasons = {R::manual, R::inactive, R::mouseAway};
  s().panic = true;
  m_log.clear();
  g().lock();
  // The order matters as much as the entries: the content is hidden again first, and the lock
  // stands before the panic cover is lifted, so at no step is the window uncovered.
  EXPECT_EQ(m_log, (EventLog{"rehide", "locked=1", "panic=0", "soft={inactive}"}));

  m_log.clear();
  // Watches for silent announcements as well, which the log alone would miss if no value changed.
  m_published = 0;
  g().lock();
  EXPECT_TRUE(m_log.empty()) << "a second lock re-hides nothing";
  EXPECT_EQ(m_published, 0);
}

// A caller can use unlock() without first asking whether anything is locked: with nothing to open,
// the continuation runs inside the call. The signal stays quiet, so its listeners don't replay
// work that was never held back.
TEST_F(GuardianTest, UnlockWithNothingToOpenRunsTheContinuationAtOnce) {
  bool ran = false;
  g().signalUnlocked().connect([this] { m_log.push_back("onUnlocked"); });
  g().unlock([&] { ran = true; });
  EXPECT_TRUE(ran) << "before unlock() returns";
  EXPECT_EQ(prompts(), 0);
  EXPECT_TRUE(m_log.empty()) << "onUnlocked is for real unlocks only";
}

// Pins the sequence of a real unlock. The continuation must find the window already uncovered, and
// it runs before the listeners of signalUnlocked(), so what the user asked for comes ahead of
// anything that was waiting.
TEST_F(GuardianTest, SuccessfulUnlockClearsEverythingThenContinuesThenReplays) {
  s().locked = true;
  s().panic = true;
  s().softReasons = {R::manual, R::idle, R::inactive};
  g().signalUnlocked().connect([this] { m_log.push_back("onUnlocked"); });
  m_log.clear();

  g().unlock([this] { m_log.push_back("then"); });
  // Asking changes no state by itself; everything else waits for the answer.
  EXPECT_EQ(m_log, (EventLog{kPrompt}));
  EXPECT_TRUE(m_auth->inFlight());
  m_prompter->answer(true);

  EXPECT_EQ(m_log, (EventLog{kPrompt, "locked=0", "panic=0", "soft={inactive}", "then", "onUnlocked"}));
  EXPECT_FALSE(m_auth->inFlight());
  // The clock has not moved, so the end of the prompt is stamped with the present time. The 1.5 s
  // and 2 s rules on focus in the later tests count from this stamp.
  EXPECT_DOUBLE_EQ(m_auth->lastEnded(), clock().now());
}

// A refusal leaves the lock and even the manual reason in place, and the continuation is
// discarded, not kept for a later success.
TEST_F(GuardianTest, FailedUnlockChangesNothingAndDropsTheContinuation) {
  s().locked = true;
  s().softReasons = {R::manual};
  g().signalUnlocked().connect([this] { m_log.push_back("onUnlocked"); });
  m_log.clear();
  g().unlock([this] { m_log.push_back("then"); });
  m_prompter->answer(false);
  EXPECT_EQ(m_log, (EventLog{kPrompt}));
  EXPECT_TRUE(s().locked());
  EXPECT_EQ(s().softReasons(), (SoftReasons{R::manual}));
  EXPECT_EQ(m_auth->lastEnded(), clock().now()) << "a refused prompt has ended too";
}

// Only the first request's continuation belongs to the open prompt. Were the others queued, one
// successful answer would be followed by a second prompt or by an action the user no longer
// expects.
TEST_F(GuardianTest, RequestsWhileAPromptIsOpenAreDroppedForGood) {
  s().locked = true;
  m_log.clear();
  g().unlock([this] { m_log.push_back("first"); });
  g().unlock([this] { m_log.push_back("second"); });
  g().reveal();
  EXPECT_EQ(prompts(), 1);
  m_prompter->answer(true);
  // Ten seconds give a request that had merely been postponed the time to show itself.
  clock().advance(10);
  EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "first"), 1);
  EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "second"), 0);
  EXPECT_EQ(prompts(), 1);
}

// The gate and the prompter outlive the guardian here, so the answer is delivered to a callback
// whose guardian no longer exists. It has to notice this and touch neither the state nor the
// continuation.
TEST_F(GuardianTest, AnswerArrivingAfterTheGuardianIsGoneIsIgnored) {
  s().locked = true;
  bool ran = false;
  g().unlock([&] { ran = true; });
  m_guardian.reset();
  m_prompter->answer(true);
  EXPECT_TRUE(s().locked());
  EXPECT_FALSE(ran);
}

// Being unable to ask counts as not unlocked. The gate must also not stay in flight, or each later
// request would be dropped as if a prompt were open.
TEST_F(GuardianTest, UnavailableAuthenticationKeepsTheLockClosed) {
  m_prompter->isAvailable = false;
  s().locked = true;
  const double before = m_auth->lastEnded();
  bool ran = false;
  g().unlock([&] { ran = true; });
  EXPECT_FALSE(m_auth->inFlight());
  // One more turn, in case the outcome is reported late instead of inside the call.
  clock().advance(0);
  EXPECT_TRUE(s().locked());
  EXPECT_FALSE(ran);
  EXPECT_EQ(prompts(), 0);
  EXPECT_EQ(m_auth->lastEnded(), before) << "nothing was asked, so nothing ended";
}

TEST_F(GuardianTest, RevealAsksOnlyWhereTheLockProtects) {
  struct Case {
    // A prompt is expected when locked, or when panic is up with App Lock on. The last row shows
    // that a lock already engaged still asks after App Lock has been switched off.
    bool locked, panic, lockEnabled;
    bool prompts;
  };
  const std::vector<Case> cases = {
      {true, false, true, true},   {true, true, true, true},     {false, true, true, true},
      {false, true, false, false}, {false, false, true, false},  {true, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "locked " << c.locked << " panic " << c.panic << " lockEnabled "
                                    << c.lockEnabled);
    TearDown();
    SetUp();
    p().lockEnabled = c.lockEnabled;
    s().locked = c.locked;
    s().panic = c.panic;
    s().softReasons = {R::manual, R::inactive, R::idle, R::mouseAway};
    m_log.clear();
    g().reveal();
    if (c.prompts) {
      // The log holds the prompt and nothing else: neither the panic cover nor a soft reason may
      // go before the answer.
      EXPECT_EQ(m_log, (EventLog{kPrompt}));
    } else {
      EXPECT_FALSE(s().panic());
      EXPECT_EQ(s().softReasons(), (SoftReasons{R::inactive})) << "inactive stays until Quvo is active again";
      EXPECT_EQ(prompts(), 0);
    }
  }
}

// Something the user clicked to see (a notification, a reminder) waits for the unlock where
// revealing would ask for it, and only then runs; a panic cover without App Lock is lifted
// at once. The fault caught: the clicked item opening behind the cover, or never.
TEST_F(GuardianTest, UncoverThenRunsOnlyOnceTheChatsAreUncovered) {
  // The answer is empty in the rows where no prompt opens; the action then has to have run by the
  // time uncoverThen() returns.
  struct Case {
    bool locked, panic, lockEnabled;
    bool prompts;
    std::optional<bool> answer;
    bool runs;
  };
  const std::vector<Case> cases = {
      {false, false, true, false, std::nullopt, true},
      {true, false, true, true, true, true},
      {true, false, true, true, false, false},
      {false, true, true, true, true, true},
      {false, true, false, false, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "locked " << c.locked << " panic " << c.panic << " lockEnabled "
                                    << c.lockEnabled << " answer " << c.answer.value_or(false));
    TearDown();
    SetUp();
    p().lockEnabled = c.lockEnabled;
    s().locked = c.locked;
    s().panic = c.panic;
    m_log.clear();
    bool ranUncovered = false;
    bool ran = false;
    g().uncoverThen([&] {
      ran = true;
      // Sampled inside the action, because looking at the state afterwards could not tell an
      // action that ran before the cover was lifted from one that ran after it.
      ranUncovered = !s().blocked();
    });
    EXPECT_EQ(prompts(), c.prompts ? 1 : 0);
    if (c.answer) m_prompter->answer(*c.answer);
    EXPECT_EQ(ran, c.runs);
    if (ran) {
      EXPECT_TRUE(ranUncovered);
    }
    // Ties the two results together: the chats are blocked at the end exactly in the rows where
    // the action did not run.
    EXPECT_EQ(s().blocked(), !c.runs);
  }
}

// ---- Idle cover and idle lock -------------------------------------------------------

TEST_F(GuardianTest, IdleCoverComesAfterTheThresholdOfAtLeastFiveSeconds) {
  // The threshold is the setting raised to at least 5: -40 gives 5, 3 gives 5, 6 stays 6.
  struct Case {
    std::int64_t idleSeconds;
    double threshold;
  };
  const std::vector<Case> cases = {{0, 5}, {-40, 5}, {3, 5}, {5, 5}, {6, 6}, {90, 90}};
  g().start();
  // The idle lock would watch a threshold of its own; with it off, the list compared below holds
  // just the cover's.
  p().lockAfterIdle = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.idleSeconds);
    p().idleSeconds = c.idleSeconds;
    s().clearSoft(false);
    // Back below any threshold first, so that each row crosses its own threshold afresh.
    m_idle->set(0);
    clock().advance(0);  // a change of the settings is looked at on the next turn
    EXPECT_EQ(m_idle->away, std::vector<double>{c.threshold}) << "the source is told the threshold";
    m_idle->set(c.threshold - 0.01);
    EXPECT_FALSE(has(R::idle));
    m_idle->set(c.threshold);
    EXPECT_TRUE(has(R::idle)) << "the cover comes when the source tells, not at a later tick";
  }
}

// Covers the fallback for an idle source without alarms. The tests write the value field directly
// here: unlike set(), that tells the guardian nothing, so a change can be noticed only by its own
// timer.
TEST_F(GuardianTest, ASourceThatCannotTellIsAskedFourTimesASecond) {
  makeGuardian(false);
  g().start();
  p().lockAfterIdle = false;
  p().idleSeconds = 10;
  clock().advance(0);
  m_idle->value = 10;
  // Stops just short of the quarter-second look; the 0.01 s that follows completes it. The same
  // pair of steps then shows that the user's return is also found by asking.
  clock().advance(0.24);
  EXPECT_FALSE(has(R::idle));
  clock().advance(0.01);
  EXPECT_TRUE(has(R::idle));
  m_idle->value = 0.5;
  clock().advance(0.25);
  EXPECT_FALSE(has(R::idle));
  EXPECT_EQ(m_idle->watches, 0) << "a source that cannot tell is not asked to";
}

// The wait is the minutes, raised to at least 1, times 60: -3 gives 60 s and 5 gives 300 s. The
// largest values can't be multiplied within 64 bits. The largest number divided by 60, plus 1, is
// the smallest count of minutes that overflows, and it must give an extremely long wait, not a
// short or negative one.
TEST_F(GuardianTest, IdleLockAfterWholeMinutesOfAtLeastOneAndNeverOverflows) {
  struct Case {
    std::int64_t minutes;
    std::optional<double> lockAt;  // none: never within any idle time here
  };
  const double big = static_cast<double>(std::numeric_limits<std::int64_t>::max());
  const std::vector<Case> cases = {{-3, 60}, {0, 60}, {1, 60}, {5, 300},
                                   {std::numeric_limits<std::int64_t>::max(), std::nullopt},
                                   {std::numeric_limits<std::int64_t>::max() / 60 + 1, std::nullopt}};
  g().start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minutes);
    // The previous row left the lock engaged, and an engaged lock could not show when this row's
    // threshold is reached.
    s().locked = false;
    p().lockIdleMinutes = c.minutes;
    m_idle->set(0);
    clock().advance(0);
    if (c.lockAt) {
      m_idle->set(*c.lockAt - 0.01);
      EXPECT_FALSE(s().locked());
      m_idle->set(*c.lockAt);
      EXPECT_TRUE(s().locked());
    } else {
      EXPECT_EQ(Guardian::idleLockSeconds(c.minutes), big) << "saturates instead of wrapping to a small time";
      // A huge idle time, yet still far below the saturated wait of about 9.2e18 seconds.
      m_idle->set(1e15);
      clock().advance(1);
      EXPECT_FALSE(s().locked());
    }
  }
  // The idle lock needs both switches, and follows them while the user stays away.
  p().lockIdleMinutes = 1;
  s().locked = false;
  // The idle time stays at 61 s from here on, just past the one-minute wait. Only the switches
  // change, so the final lock has to come from looking at the settings again, not from a new
  // crossing.
  m_idle->set(61);
  p().lockAfterIdle = false;
  clock().advance(0);
  EXPECT_FALSE(s().locked());
  p().lockAfterIdle = true;
  p().lockEnabled = false;
  clock().advance(0);
  EXPECT_FALSE(s().locked());
  p().lockEnabled = true;
  clock().advance(0);
  EXPECT_TRUE(s().locked()) << "switched on while already away long enough";
}

TEST_F(GuardianTest, IdleCoverGoesWithTheFirstSignOfTheUser) {
  g().start();
  p().idleSeconds = 10;
  // Goes to zero first and then past the 10 s threshold, so each use produces a new crossing under
  // the current settings. A failing assertion inside the lambda leaves only the lambda; the test
  // itself goes on.
  auto coverUp = [&] {
    m_idle->set(0);
    clock().advance(0);
    m_idle->set(11);
    clock().advance(0);
    ASSERT_TRUE(has(R::idle));
  };

  coverUp();
  EXPECT_EQ(m_idle->back, Guardian::kIdleDropBelow) << "while the cover is up, the user's return is asked for";
  // The point where the cover drops lies above zero, so a source that reports a little late still
  // counts as the user's return. 0.9 s is over it and 0.5 s is under it.
  m_idle->set(0.9);
  EXPECT_TRUE(has(R::idle)) << "0.8 s and more without input: still away";
  m_idle->set(0.5);
  EXPECT_FALSE(has(R::idle)) << "input of any kind ends it as soon as the source tells";
  clock().advance(0);
  EXPECT_EQ(m_idle->back, std::nullopt) << "with no cover up, input is not worth hearing of";

  coverUp();
  m_pointer->move();
  EXPECT_FALSE(has(R::idle)) << "pointer movement ends it at once";

  coverUp();
  m_keys->keyDown();
  EXPECT_FALSE(has(R::idle)) << "a key press ends it at once";

  coverUp();
  // The idle time is still 11 s here, so the cover goes because of the setting and must not be put
  // back by the next look at the idle time.
  p().privacyEnabled = false;
  clock().advance(0);
  EXPECT_FALSE(has(R::idle)) << "nothing is blurred: no idle cover, even while still away";
  clock().advance(0.25);
  EXPECT_FALSE(has(R::idle));
  p().privacyEnabled = true;

  coverUp();
  p().shieldOnIdle = false;
  clock().advance(0);
  EXPECT_FALSE(has(R::idle));
  // Counts only the cover's own 10 s; a threshold wanted by the idle lock may still be in the
  // list.
  EXPECT_EQ(std::count(m_idle->away.begin(), m_idle->away.end(), 10.0), 0) << "no rule wants the cover's threshold now";
}

// No idle time means no knowledge, and must be read neither as zero, which would lift a cover, nor
// as long enough to raise one.
TEST_F(GuardianTest, UnknownIdleTimeNeitherCoversNorLocksNorUncovers) {
  g().start();
  m_idle->value = std::nullopt;
  clock().advance(600);
  EXPECT_FALSE(has(R::idle));
  EXPECT_FALSE(s().locked());

  // With the lock on sleep off, the same event raises the idle cover instead, which gives the
  // second half of the test a cover to keep.
  p().lockOnSleep = false;
  m_system->fire(WillLockReason::sleep);
  ASSERT_TRUE(has(R::idle));
  clock().advance(1);
  EXPECT_TRUE(has(R::idle)) << "without an idle time only the user's own input ends the cover";
  m_pointer->move();
  EXPECT_FALSE(has(R::idle));
}

// Protects the battery and the screen: with the user present the program has to wait for events,
// without a timer of its own, and an event that confirms what is already known must not reach the
// listeners.
TEST_F(GuardianTest, NothingRunsAtRestAndEventsThatChangeNothingPublishNothing) {
  g().start();
  p().shieldOnMouseExit = true;
  m_idle->set(0.1);
  clock().advance(0);
  EXPECT_EQ(clock().pendingCount(), 0u) << "with the user present and nothing changing, no timer is left";
  // Starting up and applying the settings may announce changes; only what follows counts.
  m_published = 0;
  clock().advance(30);
  m_pointer->move();
  m_pointer->windowsChanged();
  m_menus->close();
  clock().advance(30);
  EXPECT_EQ(m_published, 0);
  // A cover that stays up has to be as quiet as no cover. Raising it is let through first, and
  // then the count starts again.
  s().addSoft(R::manual);
  clock().advance(0);
  m_published = 0;
  clock().advance(30);
  EXPECT_EQ(m_published, 0);
  EXPECT_EQ(clock().pendingCount(), 0u);

  // A source that has to be asked keeps its timer, and only that one.
  makeGuardian(false);
  g().start();
  clock().advance(0);
  EXPECT_EQ(clock().pendingCount(), 1u);
}

// ---- Sleep, screen lock, session switch ----------------------------------------------

TEST_F(GuardianTest, SleepAndScreenLockLockOrCoverAsTheSettingsSay) {
  // The lock comes when both lock switches are on. Otherwise the idle cover comes if the blur is
  // on and at least one of the two shield rules is. With App Lock off, the focus rule alone is
  // enough, and the blur switched off prevents the cover even with both rules on.
  struct Case {
    bool lockEnabled, lockOnSleep, shieldOnIdle, shieldOnDeactivate, privacy;
    bool locked;
    bool idle;
  };
  const std::vector<Case> cases = {
      {true, true, true, true, true, true, false},    {true, true, false, false, false, true, false},
      {true, false, true, false, true, false, true},  {false, true, true, false, true, false, true},
      {false, true, false, true, true, false, true},  {false, true, false, false, true, false, false},
      {false, true, true, true, false, false, false},
  };
  // Each row runs with each of these events, because the rule must not depend on which of them was
  // reported.
  const std::vector<WillLockReason> reasons = {WillLockReason::sleep, WillLockReason::sessionSwitched,
                                               WillLockReason::sessionLocked, WillLockReason::screenSaver};
  for (const auto& c : cases) {
    for (WillLockReason reason : reasons) {
      SCOPED_TRACE(testing::Message() << toString(reason) << " lockEnabled " << c.lockEnabled << " lockOnSleep "
                                      << c.lockOnSleep << " shieldOnIdle " << c.shieldOnIdle
                                      << " shieldOnDeactivate " << c.shieldOnDeactivate << " privacy " << c.privacy);
      TearDown();
      SetUp();
      g().start();
      p().lockEnabled = c.lockEnabled;
      p().lockOnSleep = c.lockOnSleep;
      p().shieldOnIdle = c.shieldOnIdle;
      p().shieldOnDeactivate = c.shieldOnDeactivate;
      p().privacyEnabled = c.privacy;
      // The results are read straight after the event, with no turn in between: the screen may be
      // gone or the machine asleep before another turn comes.
      m_system->fire(reason);
      EXPECT_EQ(s().locked(), c.locked);
      EXPECT_EQ(has(R::idle), c.idle);
    }
  }
}

// The cover raised for the event is allowed by the focus rule, but nothing keeps it once the idle
// rule is off: the next look at the settings removes it, although the idle time says an hour.
TEST_F(GuardianTest, SleepCoverWithoutTheIdleRuleGoesOnTheNextTurn) {
  g().start();
  p().lockEnabled = false;
  p().shieldOnIdle = false;
  m_idle->set(3600);
  m_system->fire(WillLockReason::sleep);
  EXPECT_TRUE(has(R::idle));
  clock().advance(0);
  EXPECT_FALSE(has(R::idle));
}

// ---- Focus ----------------------------------------------------------------------------

TEST_F(GuardianTest, LeavingQuvoCoversAndComingBackUncovers) {
  g().start();
  s().peeking = true;
  m_log.clear();
  m_activity->set(false);
  // The peek ends first and the content is hidden again before the cover is added, so nothing
  // stays revealed underneath it.
  EXPECT_EQ(m_log, (EventLog{"peeking=0", "rehide", "soft={inactive}"}));
  m_activity->set(true);
  EXPECT_FALSE(has(R::inactive));

  p().shieldOnDeactivate = false;
  m_activity->set(false);
  EXPECT_FALSE(has(R::inactive));
  p().shieldOnDeactivate = true;
  m_activity->set(true);
  p().privacyEnabled = false;
  m_activity->set(false);
  EXPECT_FALSE(has(R::inactive)) << "nothing is blurred: nothing to cover";
  p().privacyEnabled = true;

  // Switched off while covered: the cover goes on the next turn.
  m_activity->set(true);
  // Leaves with the rule on, so there is a cover for the changed setting to remove.
  m_activity->set(false);
  ASSERT_TRUE(has(R::inactive));
  p().shieldOnDeactivate = false;
  clock().advance(0);
  EXPECT_FALSE(has(R::inactive));
}

// The prompt takes the focus and gives it back, sometimes late. Focus lost while it is open, or up
// to 1.5 s after it ended, must not count as the user leaving.
TEST_F(GuardianTest, FocusLostAroundAPromptIsNotLeaving) {
  g().start();
  s().locked = true;
  g().unlock();
  m_activity->set(false);
  EXPECT_FALSE(has(R::inactive)) << "the prompt itself took the focus";
  m_prompter->answer(false);

  clock().advance(1.4);
  // Active again first, so that the loss below is a real change and not a repeat of the one during
  // the prompt.
  m_activity->set(true);
  m_log.clear();
  m_activity->set(false);
  EXPECT_FALSE(has(R::inactive)) << "within 1.5 s of the prompt's end";
  EXPECT_EQ(calls(), EventLog{}) << "nothing re-hidden";

  // 1.4 s and 0.2 s make 1.6 s since the prompt's end, just outside the window, so the same loss
  // of focus now counts.
  clock().advance(0.2);
  m_activity->set(true);
  m_activity->set(false);
  EXPECT_TRUE(has(R::inactive));
  EXPECT_EQ(calls(), EventLog{"rehide"});
}

// The prompt is offered a quarter of a second after the return, and only if the window is still
// active, shown and locked then. The pause after a refused prompt keeps the user from being asked
// again in a loop, since closing the prompt itself brings the focus back.
TEST_F(GuardianTest, ComingBackToALockedWindowOffersThePrompt) {
  g().start();
  s().locked = true;
  m_activity->set(false);
  clock().advance(5);

  m_activity->set(true);
  clock().advance(0.24);
  EXPECT_EQ(prompts(), 0);
  clock().advance(0.01);
  EXPECT_EQ(prompts(), 1);
  m_prompter->answer(false);

  // Within 2 s of that prompt's end: no offer.
  clock().advance(2.0);
  m_activity->set(false);
  // The pause is judged at this moment of return, with exactly 2 s counting as still inside.
  // Judged when the offer would be due, at 2.25 s, it would let a prompt through.
  m_activity->set(true);
  clock().advance(1);
  EXPECT_EQ(prompts(), 1);

  // Gone again before the offer is due, or unlocked meanwhile: no offer.
  clock().advance(5);
  m_activity->set(false);
  m_activity->set(true);
  // The second loss of focus withdraws the offer that the return had just scheduled.
  m_activity->set(false);
  clock().advance(1);
  EXPECT_EQ(prompts(), 1);

  // A minimised window is not offered the prompt.
  m_host.shown = false;
  // The return is reported as before; only the host's shown flag differs, so that flag is what
  // holds the prompt back.
  m_activity->set(true);
  clock().advance(1);
  EXPECT_EQ(prompts(), 1);

  m_host.shown = true;
  m_activity->set(false);
  m_activity->set(true);
  clock().advance(1);
  EXPECT_EQ(prompts(), 2);
}

// A prompt appearing over an opening menu would close it or take its keyboard. The three rows put
// the menu before, together with and shortly after the return, each starting from an inactive
// window.
TEST_F(GuardianTest, AClickOnTheMenuBarOfALockedWindowIsNotOfferedThePrompt) {
  g().start();
  s().locked = true;
  m_activity->set(false);
  clock().advance(5);
  struct Case {
    const char* label;
    std::function<void()> steps;
  };
  const std::vector<Case> cases = {
      {"the click brings the window back and opens a menu at once",
       [&] {
         m_activity->set(true);
         m_menus->open();
       }},
      {"the menu opens a moment after the window came back, before the offer is due",
       [&] {
         m_activity->set(true);
         clock().advance(0.1);
         m_menus->open();
       }},
      {"the menu is already open when the window comes back",
       [&] {
         m_menus->open();
         m_activity->set(true);
       }},
  };
  for (const Case& c : cases) {
    c.steps();
    // Three seconds are far more than the quarter-second delay, so an offer that was only
    // postponed would show up here.
    clock().advance(3);
    EXPECT_EQ(prompts(), 0) << c.label << ": while the menu is open";
    // The keyboard comes back to the window as the menu closes.
    m_activity->set(false);
    // Closing comes between the loss and the return of the focus. That return belongs to the menu,
    // so it has to be kept apart from a user coming back.
    m_menus->close();
    m_activity->set(true);
    clock().advance(3);
    EXPECT_EQ(prompts(), 0) << c.label << ": as the menu closes";
    m_activity->set(false);
    // Separates the rows, so that the menu just closed can't be what holds back the prompt in the
    // next one, or in the final check below.
    clock().advance(5);
  }
  // Coming back to the window later, without a menu, still offers it.
  m_activity->set(true);
  clock().advance(0.3);
  EXPECT_EQ(prompts(), 1);
}

// ---- Pointer away ---------------------------------------------------------------------

class PointerAwayTest : public GuardianTest {
 protected:
  // The setting is written before start(), so the rule applies from the guardian's first look.
  void SetUp() override {
    GuardianTest::SetUp();
    p().shieldOnMouseExit = true;
    g().start();
  }
  // Quvo's windows change under the resting pointer, then the 0.25 s delay passes.
  void windowsChangeAndWait() {
    m_pointer->windowsChanged();
    clock().advance(0.25);
  }
};

TEST_F(PointerAwayTest, LeavingTheWindowCoversAQuarterSecondAfterItIsSeen) {
  m_pointer->over = false;
  m_pointer->move();
  clock().advance(0.24);
  EXPECT_FALSE(has(R::mouseAway));
  clock().advance(0.01);
  EXPECT_TRUE(has(R::mouseAway));

  m_pointer->over = true;
  m_pointer->move();
  EXPECT_FALSE(has(R::mouseAway));

  // Windows that come and go under a resting pointer (movement over other applications is
  // not reported).
  m_pointer->over = false;
  m_pointer->windowsChanged();
  clock().advance(0.24);
  EXPECT_FALSE(has(R::mouseAway));
  clock().advance(0.01);
  EXPECT_TRUE(has(R::mouseAway));
  m_pointer->over = true;
  m_pointer->windowsChanged();
  EXPECT_FALSE(has(R::mouseAway));
}

// No event reports the return here. The check that comes due at 0.25 s therefore has to read the
// pointer's position again and not trust what it saw when it was scheduled.
TEST_F(PointerAwayTest, PointerBackBeforeTheDelayLeavesNoCover) {
  m_pointer->over = false;
  m_pointer->move();
  clock().advance(0.1);
  m_pointer->over = true;
  clock().advance(0.2);
  EXPECT_FALSE(has(R::mouseAway));
}

// The button is looked at twice: when the pointer leaves and again when the check is due. Either
// one finding it held keeps the cover off.
TEST_F(PointerAwayTest, AHeldButtonWaitsForItsRelease) {
  m_pointer->held = true;
  m_pointer->over = false;
  m_pointer->move();
  clock().advance(2);
  EXPECT_FALSE(has(R::mouseAway)) << "dragging out of the window is not leaving it";
  m_pointer->held = false;
  m_pointer->move();
  clock().advance(0.25);
  EXPECT_TRUE(has(R::mouseAway));

  // Pressed again while the check is pending: the check finds it held and adds nothing.
  m_pointer->over = true;
  m_pointer->move();
  m_pointer->over = false;
  m_pointer->move();
  m_pointer->held = true;
  clock().advance(0.25);
  EXPECT_FALSE(has(R::mouseAway));
  // Let go over another application, which tells Quvo nothing: seen by looking again while
  // the button is held.
  m_pointer->held = false;
  // No event arrives in this half second. It leaves room for one look that finds the button
  // released and for the usual delay before the cover.
  clock().advance(0.25 + 0.25);
  EXPECT_TRUE(has(R::mouseAway));
}

// A key press holds the cover off for about 4 s. No pointer event follows it, so the guardian has
// to come back to the question by itself when that time is over, or the pointer would stay away
// with no cover.
TEST_F(PointerAwayTest, RecentTypingKeepsTheCoverOffWhileQuvoIsActive) {
  m_keys->keyDown();
  m_pointer->over = false;
  clock().advance(3.9);
  EXPECT_FALSE(has(R::mouseAway));
  // Reaches 4.5 s after the key press: the 4 s themselves and half a second for the guardian to
  // look again.
  clock().advance(0.1 + 0.5);
  EXPECT_TRUE(has(R::mouseAway));
  m_keys->keyDown();
  EXPECT_FALSE(has(R::mouseAway)) << "a key press takes it away";

  m_activity->set(false);
  m_keys->keyDown();
  clock().advance(0.25);
  EXPECT_TRUE(has(R::mouseAway)) << "typing counts only while Quvo is active";
}

// A menu may reach outside the window, so a pointer outside it says nothing while one is open.
// Opening lifts the cover and drops a check already under way; closing starts the question again.
TEST_F(PointerAwayTest, AnOpenMenuKeepsTheCoverOff) {
  m_pointer->over = false;
  windowsChangeAndWait();
  ASSERT_TRUE(has(R::mouseAway));
  m_menus->open();
  EXPECT_FALSE(has(R::mouseAway));
  EXPECT_TRUE(g().menuTracking());
  clock().advance(5);
  EXPECT_FALSE(has(R::mouseAway));

  // A check pending when the menu opens is dropped.
  m_menus->close();
  // Closing starts a check that would come due at 0.25 s. The menu opens again at 0.1 s, and the
  // wait after that runs well past the due time.
  clock().advance(0.1);
  m_menus->open();
  clock().advance(0.25);
  EXPECT_FALSE(has(R::mouseAway));
  m_menus->close();
  windowsChangeAndWait();
  EXPECT_TRUE(has(R::mouseAway));
}

TEST_F(PointerAwayTest, TheRuleNeedsTheSettingTheBlurAndAShownWindow) {
  m_pointer->over = false;
  // One condition is taken away in each round and put back at the end, so the assertion at the
  // start of the next round also proves that the cover returns.
  for (int condition = 0; condition < 3; ++condition) {
    SCOPED_TRACE(condition);
    windowsChangeAndWait();
    ASSERT_TRUE(has(R::mouseAway));
    if (condition == 0) p().shieldOnMouseExit = false;
    if (condition == 1) p().privacyEnabled = false;
    if (condition == 2) {
      m_host.shown = false;
      // The shown flag is a plain field of the host and reports nothing, unlike the two settings,
      // so the guardian has to be told to look.
      m_pointer->windowsChanged();
    }
    clock().advance(0);
    EXPECT_FALSE(has(R::mouseAway));
    // Long enough for a check that ignored the missing condition to put the cover back.
    clock().advance(2);
    EXPECT_FALSE(has(R::mouseAway));
    p().shieldOnMouseExit = true;
    p().privacyEnabled = true;
    m_host.shown = true;
  }
}

// ---- Peek -----------------------------------------------------------------------------

TEST_F(GuardianTest, PeekNeedsTheKeyAloneForAMoment) {
  g().start();
  m_keys->modifiers(kCtrl);
  clock().advance(0.14);
  EXPECT_FALSE(s().peeking());
  clock().advance(0.01);
  EXPECT_TRUE(s().peeking());
  m_keys->modifiers(0);
  EXPECT_FALSE(s().peeking()) << "off at once";

  m_keys->modifiers(kCtrl);
  clock().advance(0.1);
  m_keys->modifiers(0);
  clock().advance(1);
  EXPECT_FALSE(s().peeking()) << "a tap is not a hold";

  // The peek key together with another modifier is the start of a shortcut, so it never begins the
  // wait.
  m_keys->modifiers(kCtrl | kShift);
  clock().advance(1);
  EXPECT_FALSE(s().peeking());
  m_keys->modifiers(kAlt);
  clock().advance(1);
  EXPECT_FALSE(s().peeking()) << "Alt is the option peek key, not control";
  m_keys->modifiers(0);
}

// Using the key in a shortcut shows that the user did not mean to peek. The block lasts until no
// modifier is down: releasing Shift and getting back to the peek key alone is not enough.
TEST_F(GuardianTest, AShortcutEndsPeekUntilEveryModifierIsReleased) {
  g().start();
  m_keys->modifiers(kCtrl);
  clock().advance(0.2);
  ASSERT_TRUE(s().peeking());
  m_keys->keyDown(kCtrl);  // Ctrl+C
  EXPECT_FALSE(s().peeking());
  m_keys->modifiers(kCtrl | kShift);
  m_keys->modifiers(kCtrl);
  clock().advance(1);
  EXPECT_FALSE(s().peeking()) << "still inside the same chord";
  m_keys->modifiers(0);
  m_keys->modifiers(kCtrl);
  clock().advance(0.15);
  EXPECT_TRUE(s().peeking());

  // Typing without modifiers ends peek but blocks nothing.
  m_keys->keyDown(0);
  EXPECT_FALSE(s().peeking());
  // No release comes in between: a key press carrying no modifiers sets no block, so the wait
  // starts again at once.
  m_keys->modifiers(kCtrl);
  clock().advance(0.15);
  EXPECT_TRUE(s().peeking());
}

TEST_F(GuardianTest, PeekFollowsTheChosenKey) {
  g().start();
  p().peekKey = PeekKey::option;
  m_keys->modifiers(kAlt);
  clock().advance(0.15);
  EXPECT_TRUE(s().peeking());
  m_keys->modifiers(kCtrl);
  // A change to a modifier that isn't the peek key ends the peek without waiting for the release
  // to be reported.
  EXPECT_FALSE(s().peeking());
  clock().advance(1);
  EXPECT_FALSE(s().peeking());

  p().peekKey = PeekKey::off;
  // Set directly, because with the key off nothing the user does could start a peek.
  s().peeking = true;
  m_keys->modifiers(kAlt);
  EXPECT_FALSE(s().peeking()) << "with the peek key off any modifier change ends it";
  clock().advance(1);
  EXPECT_FALSE(s().peeking());
}

// The focus goes before the 0.15 s are over, so the wait itself has to be cancelled, not just a
// peek already on.
TEST_F(GuardianTest, LosingTheFocusEndsPeekAndAPendingOne) {
  g().start();
  m_keys->modifiers(kCtrl);
  m_activity->set(false);
  clock().advance(1);
  EXPECT_FALSE(s().peeking());
}

// The peek shows everything, so it lasts only while the key is really held. What says it
// is not: the keyboard itself, when an event comes late (the page hands back a press after
// its release) or a release goes to another window; the keyboard going to another window
// of Quvo's or elsewhere; a cover coming. Each case starts with the peek on or coming.
TEST_F(GuardianTest, ThePeekEndsWhenAnythingSaysTheKeyIsNoLongerHeld) {
  g().start();
  struct Case {
    const char* what;
    bool pending;  // the peek is still waiting for its moment, not on yet
    std::function<void()> then;
    // The time by which the peek must have ended after the step. Zero means on the same turn; the
    // peek's check interval is allowed where no event tells the guardian and it can find out only
    // by looking.
    double within;
  };
  const std::vector<Case> cases = {
      {"the key let go where Quvo does not see it", false, [&] { m_keys->device = 0u; },
       Guardian::kPeekCheckSeconds},
      {"the same, while the peek is coming", true, [&] { m_keys->device = 0u; }, 0},
      {"the keyboard went to another window", false, [&] { m_keys->loseKeyboard(); }, 0},
      {"the same, while the peek is coming", true, [&] { m_keys->loseKeyboard(); }, 0},
      // Nothing told: the keyboard is simply no longer Quvo's (the desktop's window switcher
      // grabbed it), with the key still down.
      {"the desktop took the keyboard", false, [&] { m_keys->here = false; }, Guardian::kPeekCheckSeconds},
      {"the same, while the peek is coming", true, [&] { m_keys->here = false; }, 0},
      {"the cover came", false, [&] { s().addSoft(R::manual); }, 0},
      {"the same, while the peek is coming", true, [&] { s().addSoft(R::manual); }, 0},
      {"panic came", false, [&] { s().panic = true; }, 0},
      {"the lock came", false, [&] { p().lockEnabled = true; g().lock(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_keys->modifiers(kCtrl);
    if (!c.pending) {
      clock().advance(Guardian::kPeekDelay);
      ASSERT_TRUE(s().peeking());
    }
    c.then();
    clock().advance(c.within);
    EXPECT_FALSE(s().peeking());
    // In the rows where the peek was still coming, this second is the real test: it runs past the
    // moment at which the peek would have started.
    clock().advance(1);
    EXPECT_FALSE(s().peeking()) << "it came back by itself";
    // Nothing shows through a cover, however the key is pressed.
    if (s().coverHidesContent()) {
      // A full release and a new press, so that only the cover, and not a block left over from the
      // earlier press, can be what prevents the peek.
      m_keys->modifiers(0);
      m_keys->modifiers(kCtrl);
      clock().advance(1);
      EXPECT_FALSE(s().peeking()) << "a peek under the cover";
    }
    // A late copy of the key's press while the keyboard is elsewhere starts nothing.
    if (!m_keys->here) {
      // Delivers the event alone, without going through modifiers(), so it stands for a report
      // that no longer matches the keyboard.
      m_keys->send({KeyEvent::Kind::modifiersChanged, kCtrl});
      clock().advance(1);
      EXPECT_FALSE(s().peeking()) << "a peek while the keyboard is elsewhere";
    }
    // Puts the keyboard back before the release is sent, and then clears whichever cover the row
    // raised. A cover left up would keep the next row's peek from starting.
    m_keys->here = true;
    m_keys->device = 0u;
    m_keys->modifiers(0);
    s().softReasons = {};
    s().panic = false;
    s().locked = false;
    clock().advance(0);
  }
}

// The event alone can't be believed, so the guardian compares it with the keyboard before it
// peeks. Where the keyboard gives no answer, a time limit takes the place of that comparison.
TEST_F(GuardianTest, APressHandedBackAfterItsReleasePeeksAtNothing) {
  g().start();
  // The tap as it happened, then its press again: the page had it, did not use it and gave
  // it back once it answered, after the release.
  m_keys->modifiers(kCtrl);
  m_keys->modifiers(0);
  m_keys->send({KeyEvent::Kind::modifiersChanged, kCtrl});
  clock().advance(1);
  EXPECT_FALSE(s().peeking());
  // A keyboard that cannot be asked: the late press peeks, but not for long.
  m_keys->device.reset();
  // With no state to compare, the press is taken at its word: the peek starts after the normal
  // delay and then ends at its limit, although no release ever arrives.
  m_keys->send({KeyEvent::Kind::modifiersChanged, kCtrl});
  clock().advance(Guardian::kPeekDelay);
  EXPECT_TRUE(s().peeking());
  clock().advance(Guardian::kUnconfirmedPeekSeconds);
  EXPECT_FALSE(s().peeking()) << "a peek nothing confirms ends by itself";
}

}  // namespace
}  // namespace quvo
