/*
 * Checks the rules AppState derives from its published fields: which cover shows, what counts as
 * blocked or covered, when blurring applies, and when held work may run. The fixture builds
 * defaults, preferences and state on a manual clock and counts the state's announcements. Most
 * rules are tested as tables that assign the inputs and then ask for the derived value. Time moves
 * only when a test advances the clock, which makes the toast expiries exact.
 */
#include "model/AppState.h"
#include "model/Preferences.h"
#include "support/ManualClock.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace quvo {
namespace {

using R = SoftReason;
using K = Cover::Kind;

// Each object uses those declared before it: the preferences use the defaults, and the state uses
// the preferences and the clock. Members are destroyed in reverse, so the state goes first.
class AppStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the defaults open, or preferences saved by an earlier test would carry
    // over.
    std::filesystem::remove_all(test::testHome() / "state");
    m_defaults = std::make_unique<Defaults>(test::testHome() / "state");
    m_prefs = std::make_unique<Preferences>(*m_defaults, std::vector<std::string>{"en"});
    m_state = std::make_unique<AppState>(*m_prefs, m_clock);
    m_state->signalWillChange().connect([this] { ++m_announced; });
  }
  AppState& s() { return *m_state; }

  test::ManualClock m_clock;
  std::unique_ptr<Defaults> m_defaults;
  std::unique_ptr<Preferences> m_prefs;
  std::unique_ptr<AppState> m_state;
  int m_announced = 0;
};

// The order is lock, panic, Do Not Disturb, soft cover, then the page's load state. Among the soft
// reasons, idle, inactive and manual are each shown ahead of mouseAway. A soft cover also hides an
// offline message, as the mouseAway row shows.
TEST_F(AppStateTest, CoverRuleTakesTheFirstThatApplies) {
  struct Case {
    bool locked, panic, dnd;
    SoftReasons soft;
    LoadState load;
    Cover expected;
  };
  const std::vector<Case> cases = {
      {false, false, false, {}, LoadState::loading(), Cover::of(K::loading)},
      {true, true, true, {R::manual}, LoadState::ready(), Cover::of(K::locked)},
      {false, true, true, {R::manual}, LoadState::ready(), Cover::of(K::panic)},
      {false, false, true, {R::manual}, LoadState::ready(), Cover::of(K::dnd)},
      {false, false, false, {R::mouseAway, R::idle}, LoadState::ready(), Cover::soft(R::idle)},
      {false, false, false, {R::inactive, R::mouseAway}, LoadState::ready(), Cover::soft(R::inactive)},
      {false, false, false, {R::mouseAway, R::manual}, LoadState::ready(), Cover::soft(R::manual)},
      {false, false, false, {R::mouseAway}, LoadState::offline("gone"), Cover::soft(R::mouseAway)},
      {false, false, false, {}, LoadState::offline("The network is down"), Cover::offline("The network is down")},
      {false, false, false, {}, LoadState::ready(), Cover::of(K::none)},
  };
  // Each row assigns all five inputs, so nothing is left over from the row before.
  for (const auto& c : cases) {
    s().locked = c.locked;
    s().panic = c.panic;
    s().dnd = c.dnd;
    s().softReasons = c.soft;
    s().load = c.load;
    EXPECT_EQ(s().cover(), c.expected);
  }
  // Covers of one kind still differ by their text or reason; without that, the table could not
  // tell two soft reasons apart.
  EXPECT_FALSE(Cover::offline("a") == Cover::offline("b"));
  EXPECT_FALSE(Cover::soft(R::idle) == Cover::soft(R::manual));
}

TEST_F(AppStateTest, PeekClearAndToastNeverChangeTheCover) {
  // The state starts out loading, which is a cover itself, so the page has to be ready before
  // "none" can be expected.
  s().load = LoadState::ready();
  s().peeking = true;
  s().clear = true;
  s().showToast("Saved", "document-save");
  s().unread = 5;
  s().hiddenChatsRevealed = true;
  EXPECT_EQ(s().cover(), Cover::of(K::none));
}

// Blurring is on with fresh preferences. It stops while `clear` is set and when privacyEnabled is
// off, but `peeking` leaves it on.
TEST_F(AppStateTest, BlurringFollowsThePrivacySwitchAndTheHandLift) {
  EXPECT_TRUE(s().blurring());
  s().peeking = true;
  EXPECT_TRUE(s().blurring()) << "peeking is read by those who show everything, not by the blur rule";
  s().clear = true;
  EXPECT_FALSE(s().blurring());
  s().clear = false;
  m_prefs->privacyEnabled = false;
  EXPECT_FALSE(s().blurring());
}

TEST_F(AppStateTest, EveryAssignmentAnnouncesButSoftReasonHelpersOnlyOnChange) {
  s().locked = false;
  s().locked = false;
  EXPECT_EQ(m_announced, 2) << "equal values are announced too";

  m_announced = 0;
  s().addSoft(R::idle);
  s().addSoft(R::idle);
  EXPECT_EQ(m_announced, 1);

  struct Case {
    SoftReasons before;
    bool keepInactive;
    SoftReasons after;
    int announced;
  };
  const std::vector<Case> cases = {
      {{R::inactive, R::idle}, true, {R::inactive}, 1},
      {{R::idle}, true, {}, 1},
      {{R::inactive}, true, {R::inactive}, 0},
      {{}, false, {}, 0},
      {{R::inactive, R::manual}, false, {}, 1},
  };
  for (const auto& c : cases) {
    // Assigning the reasons announces by itself, so the counter is reset afterwards and measures
    // clearSoft() alone.
    s().softReasons = c.before;
    m_announced = 0;
    // The flag spares only the inactive reason: {inactive, idle} becomes {inactive} with one
    // announcement, while {inactive} alone stays as it is and announces nothing.
    s().clearSoft(c.keepInactive);
    EXPECT_EQ(s().softReasons(), c.after);
    EXPECT_EQ(m_announced, c.announced);
  }
}

// An expiry has to recognise its own notice by id. If it cleared whatever is showing, A's timer
// would cut B short after 3.5 s, and C's would end D after half a second.
TEST_F(AppStateTest, ToastExpiryOnlyClearsItsOwnNotice) {
  s().showToast("A", "info", std::nullopt);
  // Copied, because the next showToast() replaces the notice this id belongs to.
  const std::string a = s().toast()->id;
  m_clock.advance(1);
  s().showToast("B", "info", std::string("/tmp/b.pdf"));
  EXPECT_EQ(s().toast()->text, "B");
  EXPECT_EQ(s().toast()->fileURL, std::optional<std::string>("/tmp/b.pdf"));
  EXPECT_NE(s().toast()->id, a);
  m_clock.advance(3.5);  // A's expiry at 4.5 s finds B
  ASSERT_TRUE(s().toast());
  EXPECT_EQ(s().toast()->text, "B");
  m_clock.advance(1);  // 5.5 s: B's own expiry
  EXPECT_FALSE(s().toast());

  // Cleared by someone else, then a new one at 4 s: the first expiry at 4.5 s leaves it.
  s().showToast("C", "info");
  m_clock.advance(2);
  s().toast = std::nullopt;
  m_clock.advance(2);
  s().showToast("D", "info");
  m_clock.advance(0.5);
  ASSERT_TRUE(s().toast());
  EXPECT_EQ(s().toast()->text, "D");
}

// The clock outlives the state, so the expiry set up by showToast() can still come due after the
// state is gone; 10 s is well past the 4.5 s it needs.
TEST_F(AppStateTest, PendingExpiryOutlivingTheStateDoesNothing) {
  s().showToast("A", "info");
  m_state.reset();
  m_clock.advance(10);  // must not touch the destroyed state
  SUCCEED();
}

TEST_F(AppStateTest, InitialValues) {
  EXPECT_EQ(s().cover(), Cover::of(K::loading));
  EXPECT_TRUE(s().railEyeShown());
  EXPECT_FALSE(s().locked() || s().panic() || s().peeking() || s().clear() || s().dnd() ||
               s().hiddenChatsRevealed());
  EXPECT_EQ(s().unread(), 0);
  EXPECT_TRUE(s().unreadByAccount().empty());
}

}  // namespace
}  // namespace quvo

namespace quvo {
namespace {

// The run-state rules every command and view asks, in one table each.
TEST_F(AppStateTest, BlockedIsLockedOrPanicAndNothingElse) {
  struct Row {
    bool locked, panic, dnd;
    SoftReasons soft;
    bool blocked;
  };
  const std::vector<Row> rows = {
      {false, false, false, {}, false},
      {true, false, false, {}, true},
      {false, true, false, {}, true},
      {true, true, false, {}, true},
      {false, false, true, {}, false},              // Do Not Disturb closes pages, not commands
      {false, false, false, {R::manual}, false},    // a soft cover is lifted by a click
      {false, false, false, {R::idle, R::inactive}, false},
  };
  for (const Row& row : rows) {
    s().locked = row.locked;
    s().panic = row.panic;
    s().dnd = row.dnd;
    s().softReasons = row.soft;
    EXPECT_EQ(s().blocked(), row.blocked) << row.locked << row.panic << row.dnd << row.soft.size();
  }
}

// Covered, for what Quvo says outside its window: any cover raised on purpose, also one
// that a higher cover (Do Not Disturb over the soft cover) keeps from showing; never a
// page that is loading or offline.
TEST_F(AppStateTest, CoveredIsAnyCoverRaisedOnPurpose) {
  struct Row {
    bool locked, panic, dnd;
    SoftReasons soft;
    LoadState load;
    bool covered;
  };
  const std::vector<Row> rows = {
      {false, false, false, {}, LoadState::ready(), false},
      {false, false, false, {}, LoadState::loading(), false},
      {false, false, false, {}, LoadState::offline("no network"), false},
      {true, false, false, {}, LoadState::ready(), true},
      {false, true, false, {}, LoadState::ready(), true},
      {false, false, true, {}, LoadState::ready(), true},
      {false, false, false, {R::manual}, LoadState::ready(), true},
      {false, false, false, {R::idle}, LoadState::loading(), true},
      {false, false, false, {R::inactive}, LoadState::ready(), true},
      {false, false, false, {R::mouseAway}, LoadState::ready(), true},
      {false, false, true, {R::inactive}, LoadState::ready(), true},
  };
  for (const Row& row : rows) {
    s().locked = row.locked;
    s().panic = row.panic;
    s().dnd = row.dnd;
    s().softReasons = row.soft;
    s().load = row.load;
    EXPECT_EQ(s().covered(), row.covered) << row.locked << row.panic << row.dnd << row.soft.size();
    // Being covered and hiding the content are different questions. In the last row Do Not Disturb
    // lies over a soft cover: covered() is true, yet the shown kind is dnd, which does not hide
    // the content.
    EXPECT_EQ(s().coverHidesContent(), coverHidesContent(s().cover().kind));
  }
}

// Work that would show something outside the window waits while any cover is up, and runs
// in the order asked once the last one has gone; a piece that raises a cover again holds
// back those after it.
TEST_F(AppStateTest, WorkHeldUnderACoverRunsOnceTheLastCoverHasGone) {
  std::vector<std::string> ran;
  s().whenUncovered([&] { ran.push_back("now"); });
  EXPECT_EQ(ran, std::vector<std::string>{"now"}) << "nothing covers: at once";
  s().load = LoadState::loading();
  s().whenUncovered([&] { ran.push_back("loading"); });
  EXPECT_EQ(ran.back(), "loading") << "the loading splash covers nothing on purpose";
  ran.clear();

  struct Case {
    const char* cover;
    std::function<void()> raise, lift;
    // Points at the published field itself, so the loop can raise and lift the second cover the
    // same way for each case. It must differ from the cover the case raises.
    Published<bool>* other;  // a cover that comes while it is up
  };
  // The inactive row has to lift with clearSoft(false), because clearSoft(true) would keep that
  // reason and the cover would stay. The pointer row can use true, as only inactive is spared.
  const std::vector<Case> cases = {
      {"lock", [&] { s().locked = true; }, [&] { s().locked = false; }, &s().panic},
      {"panic", [&] { s().panic = true; }, [&] { s().panic = false; }, &s().locked},
      {"Do Not Disturb", [&] { s().dnd = true; }, [&] { s().dnd = false; }, &s().panic},
      {"soft, inactive", [&] { s().addSoft(R::inactive); }, [&] { s().clearSoft(false); }, &s().panic},
      {"soft, pointer away", [&] { s().addSoft(R::mouseAway); }, [&] { s().clearSoft(true); }, &s().locked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cover);
    ran.clear();
    c.raise();
    s().whenUncovered([&] { ran.push_back("first"); });
    s().whenUncovered([&] { ran.push_back("second"); });
    EXPECT_EQ(s().heldUntilUncovered(), 2u);
    *c.other = true;  // a second cover while the first is up
    // Lifting the first cover is not enough while the other is up; the work waits for the last
    // one, whichever order they came in.
    c.lift();
    s().toast = std::nullopt;  // other changes of the state release nothing
    EXPECT_TRUE(ran.empty()) << "ran under the other cover";
    *c.other = false;
    // Checked straight after the assignment, with no event loop run in between: lifting the last
    // cover runs the work before the assignment returns.
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(s().heldUntilUncovered(), 0u);
  }

  ran.clear();
  s().locked = true;
  s().whenUncovered([&] {
    ran.push_back("raises panic");
    s().panic = true;
  });
  s().whenUncovered([&] { ran.push_back("after it"); });
  // Unlocking runs the first piece, which raises panic, so the second stays held although the lock
  // is gone. It runs when panic is lifted, and the first is not repeated.
  s().locked = false;
  EXPECT_EQ(ran, std::vector<std::string>{"raises panic"});
  s().panic = false;
  EXPECT_EQ(ran, (std::vector<std::string>{"raises panic", "after it"}));
}

TEST(CoverRules, OnlyTheSoftPanicAndLockCoversHideTheContent) {
  // A kind added to Cover needs a row here, since the table is written out by hand and would not
  // notice a new one.
  const std::vector<std::pair<K, bool>> rows = {
      {K::soft, true}, {K::panic, true}, {K::locked, true}, {K::none, false},
      {K::dnd, false}, {K::loading, false}, {K::offline, false},
  };
  for (const auto& [kind, hides] : rows) EXPECT_EQ(coverHidesContent(kind), hides) << static_cast<int>(kind);
}

// Both ends belong to the range: 0.5 and 2.0 come back unchanged, 2.01 becomes 2.0, and zero or a
// negative value becomes 0.5.
TEST(ZoomRule, TheZoomStaysWithinItsRange) {
  const std::vector<std::pair<double, double>> rows = {
      {1.0, 1.0}, {0.5, 0.5}, {2.0, 2.0}, {0.3, 0.5}, {0.0, 0.5}, {-4.0, 0.5}, {2.01, 2.0}, {1e9, 2.0}, {1.25, 1.25},
  };
  for (const auto& [stored, shown] : rows) EXPECT_DOUBLE_EQ(clampZoom(stored), shown) << stored;
}

}  // namespace
}  // namespace quvo
