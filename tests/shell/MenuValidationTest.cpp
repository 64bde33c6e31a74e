// Which menu items are enabled, ticked and titled in which state.
#include "shell/MenuValidation.h"

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/Preferences.h"
#include "support/ManualClock.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <optional>

namespace quvo {
namespace {

using State = MenuCheck::State;

// Fills only the three fields given here and leaves the rest at their defaults, title and command
// included. An absent tag or represented value stays distinct from 0 or an empty string, and
// several checks below depend on that.
MenuEntry item(const std::string& action, std::optional<int> tag = std::nullopt,
               std::optional<std::string> represented = std::nullopt) {
  MenuEntry e;
  e.action = action;
  e.tag = tag;
  e.represented = std::move(represented);
  return e;
}

class MenuValidationTest : public ::testing::Test {
 protected:
  // The time is an argument taken from the manual clock on each call, so moving the clock changes
  // the next result without touching any stored setting.
  MenuCheck check(const MenuEntry& e) { return MenuValidation::validate(e, state, prefs, accounts, clock.now()); }
  bool enabled(const MenuEntry& e) { return check(e).enabled; }

  // The counter gives each fixture built in this process its own directory, so settings written by
  // one test do not reach the next. Defaults comes first because the members below are constructed
  // from it.
  Defaults defaults{test::testHome() / ("validation-" + std::to_string(++s_count))};
  Preferences prefs{defaults, {"en"}};
  test::ManualClock clock{1'800'000'000.0};
  AppState state{prefs, clock};
  Accounts accounts{defaults, clock};
  static inline int s_count = 0;
};

// Every row of the table in the three states that matter: free, locked, and in panic.
TEST_F(MenuValidationTest, BlockedStatesDisableAllButTheAlwaysAvailableCommands) {
  // With no hidden chat stored, toggleHiddenChats is disabled even in the free state, and its row
  // below would fail.
  prefs.hiddenChatHashes = std::vector<std::string>{"abc"};
  // Each flag is the expected enabled value in one state. The locked and panic columns differ for
  // coverNow and lockNow: both stay available in panic but not while locked.
  struct Row {
    MenuEntry item;
    bool free, locked, panic;
  };
  const std::vector<Row> rows = {
      {item("togglePrivacy"), true, false, false},
      {item("applyPreset", std::nullopt, "balanced"), true, false, false},
      {item("toggleCategory", 0), true, false, false},
      {item("toggleClear"), true, false, false},
      {item("toggleFloatingEye"), true, true, true},
      {item("toggleHover"), true, false, false},
      {item("toggleCaptureProtection"), true, false, false},
      {item("toggleOnTop"), true, true, true},
      {item("coverNow"), true, false, true},
      {item("lockNow"), true, false, true},
      {item("pauseNotifications", 30), true, true, true},
      {item("pauseNotifications", 0), false, false, false},  // nothing paused
      {item("copyDiagnostics"), true, false, false},
      {item("eraseData"), true, false, false},
      {item("newChatWithNumber"), true, false, false},
      {item("scheduleMessage"), true, false, false},
      {item("editQuickReplies"), true, false, false},
      {item("insertQuickReply", 0), true, false, false},
      {item("hideThisChat"), true, false, false},
      {item("toggleHiddenChats"), true, false, false},
      {item("doNotDisturb", 60), true, true, true},
      {item("doNotDisturb", -1), true, true, true},
      {item("doNotDisturb", 0), false, false, false},  // Do Not Disturb is off
      {item("selectNumber", std::nullopt, "main"), true, false, false},
      {item("addNumber"), true, false, false},
      {item("renameCurrentNumber"), true, false, false},
      {item("manageNumbers"), true, false, false},
      {item("reloadCurrentNumber"), true, false, false},
      {item("startCurrentFresh"), true, false, false},
      {item("removeCurrentNumber"), false, false, false},  // "main" is shown
      {item("showMainWindow"), true, true, true},
      {item("openSettings"), true, true, true},
      {item("showAbout"), true, true, true},
      {item("toggleOpenChat"), true, true, true},
      {item("reloadPage"), true, true, true},
      {item("zoomIn"), true, true, true},
      {item("actualSize"), true, true, true},
      {item("openWhatsAppHelp"), true, true, true},
      {item(""), true, true, true},
  };
  for (const Row& row : rows) {
    // The tag is part of the trace because several rows share an action, such as
    // pauseNotifications with 30 and with 0, and would otherwise look alike in a failure.
    SCOPED_TRACE(row.item.action + (row.item.tag ? " " + std::to_string(*row.item.tag) : ""));
    // Both flags are reset for each row because the row before ends with panic still on. The steps
    // then go through free, locked, locked with panic, and panic alone.
    state.locked = false;
    state.panic = false;
    EXPECT_EQ(enabled(row.item), row.free) << "free";
    state.locked = true;
    EXPECT_EQ(enabled(row.item), row.locked) << "locked";
    state.panic = true;
    // Compared with the locked column on purpose: for coverNow that expects disabled, although
    // panic alone would enable it. The lock wins when both are set.
    EXPECT_EQ(enabled(row.item), row.locked) << "locked and in panic counts as locked";
    state.locked = false;
    EXPECT_EQ(enabled(row.item), row.panic) << "in panic";
  }
}

TEST_F(MenuValidationTest, TimedItemsFollowTheClock) {
  prefs.notificationsPausedUntil = clock.now() + 60;
  prefs.dndUntil = clock.now() + 60;
  EXPECT_TRUE(enabled(item("pauseNotifications", 0))) << "resume while paused";
  EXPECT_TRUE(enabled(item("doNotDisturb", 0))) << "turn off while on";
  EXPECT_EQ(check(item("doNotDisturb", 0)).state, State::off) << "the turn-off item never shows a tick";
  // Both ends were set 60 seconds ahead, so 61 seconds later each lies one second in the past. The
  // stored values are not cleared, which means validation has to compare them with the time it is
  // given.
  clock.advance(61);
  EXPECT_FALSE(enabled(item("pauseNotifications", 0))) << "the pause time has passed, though still stored";
  EXPECT_FALSE(enabled(item("doNotDisturb", 0)));
  // Once the time has passed, a duration item has no check state at all, which is a different
  // result from State::off.
  EXPECT_EQ(check(item("doNotDisturb", 60)).state, std::nullopt);
}

TEST_F(MenuValidationTest, ChecksFollowTheSettingsAndTheBlur) {
  prefs.apply(PrivacyPreset::strict);
  EXPECT_EQ(check(item("applyPreset", std::nullopt, "strict")).state, State::on);
  EXPECT_EQ(check(item("applyPreset", std::nullopt, "balanced")).state, State::off);
  // An item that names no preset matches only when no preset is active. Here strict is active, so
  // it is off; further down, with settings that fit no preset, the same item is on.
  EXPECT_EQ(check(item("applyPreset")).state, State::off);

  // Settings that match no preset: every preset item unchecked.
  prefs.blurStrength = 3.0;
  prefs.categories = BlurCategorySet{BlurCategory::names};
  // The rest of the block means nothing if these settings happen to match a preset, so the test
  // stops here in that case.
  ASSERT_FALSE(prefs.activePreset().has_value());
  for (const char* name : {"off", "balanced", "strict", "maximum"}) {
    EXPECT_EQ(check(item("applyPreset", std::nullopt, name)).state, State::off) << name;
  }
  EXPECT_EQ(check(item("applyPreset")).state, State::on) << "an item without a preset name";

  prefs.privacyEnabled = true;
  // The tag is the category's position. Names is the one chosen category and has position 0, so
  // tag 0 is on and tag 1 is off.
  EXPECT_EQ(check(item("toggleCategory", 0)).state, State::on);
  EXPECT_EQ(check(item("toggleCategory", 1)).state, State::off);
  state.clear = true;
  EXPECT_EQ(check(item("toggleCategory", 0)).state, State::mixed) << "chosen while everything is shown";
  state.clear = false;
  prefs.privacyEnabled = false;
  EXPECT_EQ(check(item("toggleCategory", 0)).state, State::mixed) << "chosen while privacy is off";
  // Positions run from 0 to 6. A tag just outside either end gives no check state, not State::off.
  EXPECT_EQ(check(item("toggleCategory", 7)).state, std::nullopt);
  EXPECT_EQ(check(item("toggleCategory", -1)).state, std::nullopt);
  EXPECT_EQ(check(item("togglePrivacy")).state, State::off);

  prefs.alwaysOnTop = true;
  prefs.revealOnHover = false;
  EXPECT_EQ(check(item("toggleOnTop")).state, State::on);
  EXPECT_EQ(check(item("toggleHover")).state, State::off);
  EXPECT_EQ(check(item("selectNumber", std::nullopt, "main")).state, State::on);
  EXPECT_EQ(check(item("selectNumber", std::nullopt, "other")).state, State::off);
  // An item without an account id matches no number, unlike the preset item without a name, which
  // can be on.
  EXPECT_EQ(check(item("selectNumber")).state, State::off);
}

TEST_F(MenuValidationTest, TitlesFollowTheStateEvenWhenDisabled) {
  prefs.privacyEnabled = false;
  // Compares enabled, state and title in one go. The empty state matters as well: toggleClear
  // tells its condition by its title and carries no tick.
  EXPECT_EQ(check(item("toggleClear")), (MenuCheck{false, std::nullopt, "Show Everything"}))
      << "privacy off: disabled, title still follows";
  state.clear = true;
  EXPECT_EQ(check(item("toggleClear")).title, "Blur Everything Again");

  EXPECT_EQ(check(item("coverNow")).title, "Hide Content Now");
  state.addSoft(SoftReason::manual);
  EXPECT_EQ(check(item("coverNow")).title, "Reveal Content");
  state.panic = true;
  EXPECT_EQ(check(item("coverNow")), (MenuCheck{true, std::nullopt, "Reveal Content"}));
  // Panic and the manual cover are both taken away before Do Not Disturb is set, so the title
  // checked next can depend on that flag alone.
  state.panic = false;
  state.clearSoft(false);
  state.dnd = true;
  EXPECT_EQ(check(item("coverNow")).title, "Hide Content Now") << "the Do Not Disturb cover is no content cover";

  prefs.lockEnabled = false;
  EXPECT_EQ(check(item("lockNow")).title, "Set Up App Lock…");
  prefs.lockEnabled = true;
  EXPECT_EQ(check(item("lockNow")).title, "Lock Quvo R7") << "the brand word gets its tag";

  EXPECT_EQ(check(item("toggleHiddenChats")), (MenuCheck{false, std::nullopt, "Show Hidden Chats…"}))
      << "no hidden chats: nothing to show";
  // Still no hidden chats are stored, so the title follows the revealed flag and not the list.
  state.hiddenChatsRevealed = true;
  EXPECT_EQ(check(item("toggleHiddenChats")).title, "Hide Hidden Chats Again");
}

TEST_F(MenuValidationTest, DoNotDisturbAndTheNumbersLimitAndTheMainNumber) {
  EXPECT_TRUE(enabled(item("hideThisChat")));
  state.dnd = true;
  EXPECT_FALSE(enabled(item("hideThisChat")));
  EXPECT_FALSE(enabled(item("insertQuickReply", 0)));

  std::string last;
  // The main number already exists, so three more make four. last ends up with the id of the
  // newest one, which becomes the active number below.
  for (int i = 0; i < 3; ++i) last = accounts.add("N" + std::to_string(i))->id;
  EXPECT_FALSE(enabled(item("addNumber"))) << "four numbers";
  accounts.setActive(last);
  // Removal depends on which number is shown: "main" cannot be removed, an added one can. Do Not
  // Disturb is still on at this point and does not block it.
  EXPECT_TRUE(enabled(item("removeCurrentNumber")));
}

}  // namespace
}  // namespace quvo
