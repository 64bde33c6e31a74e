// The privacy, view and notification commands against real settings and run state.
#include "shell/PrivacyCommands.h"

#include "model/AppState.h"
#include "model/Preferences.h"
#include "support/ManualClock.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace quvo {
namespace {

// Each test gets a fresh fixture whose members are built in the order they are declared: the
// settings come first, then the state and commands that take references to them, so moving a
// member above one it uses breaks construction. The counter is raised before use and gives every
// test in the process its own folder (commands-1, commands-2), which keeps stored tip flags and
// settings from leaking between tests.
class PrivacyCommandsTest : public ::testing::Test {
 protected:
  // Returns an empty string when there is no toast, so comparing with "" checks that nothing was
  // shown.
  std::string toastText() const { return state.toast() ? state.toast()->text : std::string(); }

  Defaults defaults{test::testHome() / ("commands-" + std::to_string(++s_count))};
  Preferences prefs{defaults, {"en"}};
  test::ManualClock clock{1'800'000'000.0};
  AppState state{prefs, clock};
  CommandTable table;
  PrivacyCommands commands{prefs, state, clock, table};
  static inline int s_count = 0;
};

TEST_F(PrivacyCommandsTest, BlurSwitchEndsShowEverythingBeforeItSwitchesOff) {
  ASSERT_TRUE(prefs.privacyEnabled());
  state.clear = true;
  // With everything shown, the first call only ends that state; it takes a second call to switch
  // the blur off.
  commands.togglePrivacy();
  EXPECT_FALSE(state.clear());
  EXPECT_TRUE(prefs.privacyEnabled()) << "the switch stays on";
  commands.togglePrivacy();
  EXPECT_FALSE(prefs.privacyEnabled());
}

TEST_F(PrivacyCommandsTest, TheEyeShowsItsTipOnceAndTurnsTheBlurBackOn) {
  commands.toggleClear();
  EXPECT_TRUE(state.clear());
  EXPECT_EQ(toastText(), "Showing everything — click the eye again to blur. Drag it to move it.");
  EXPECT_TRUE(prefs.floatingEyeTipShown());
  // The old toast has to go first, or the later checks for "" would find this one instead of
  // proving that no new tip came.
  state.toast = std::nullopt;
  // Two clicks: the first ends showing everything, the second starts it again, which is when a
  // repeated tip would appear.
  commands.toggleClear();
  commands.toggleClear();
  EXPECT_TRUE(state.clear());
  EXPECT_EQ(toastText(), "") << "the tip shows once";
  commands.openChatHidden();
  EXPECT_EQ(toastText(), "") << "after the eye's tip, the hidden-chat tip never shows";

  // Privacy off and no categories: the strict preset comes back.
  prefs.privacyEnabled = false;
  prefs.categories = BlurCategorySet{};
  commands.toggleClear();
  EXPECT_TRUE(prefs.privacyEnabled());
  EXPECT_EQ(prefs.activePreset(), PrivacyPreset::strict);
  EXPECT_FALSE(state.clear());
  EXPECT_EQ(toastText(), "Blur is on");

  // Privacy off with categories chosen: only the switch.
  prefs.privacyEnabled = false;
  prefs.categories = BlurCategorySet{BlurCategory::media};
  commands.toggleClear();
  EXPECT_TRUE(prefs.privacyEnabled());
  EXPECT_EQ(prefs.categories(), BlurCategorySet{BlurCategory::media});
}

TEST_F(PrivacyCommandsTest, TheEyeDoesNothingWhileLockedOrInPanic) {
  for (bool locked : {true, false}) {
    // One pass sets only the lock, the other only panic, so each must block the eye by itself. The
    // tip flag must stay unset too: a refused click may not use up the tip.
    state.locked = locked;
    state.panic = !locked;
    commands.toggleClear();
    EXPECT_FALSE(state.clear());
    EXPECT_FALSE(prefs.floatingEyeTipShown());
  }
}

TEST_F(PrivacyCommandsTest, TheHiddenChatTipShowsOnlyFirst) {
  commands.openChatHidden();
  EXPECT_EQ(toastText(), "Open chat hidden. Click the eye again to show it.");
  state.toast = std::nullopt;
  commands.toggleClear();
  EXPECT_EQ(toastText(), "") << "one tip per life of the settings";
}

TEST_F(PrivacyCommandsTest, PresetsAndCategoriesIgnoreArgumentsTheyDoNotKnow) {
  commands.applyPreset(std::string("maximum"));
  EXPECT_EQ(prefs.activePreset(), PrivacyPreset::maximum);
  // Taken after the maximum preset is applied, so the unknown tags 7 and -1 and the missing tag
  // are compared with that preset's set.
  const auto before = prefs.categories();
  commands.applyPreset(std::string("extreme"));
  commands.applyPreset(std::nullopt);
  EXPECT_EQ(prefs.activePreset(), PrivacyPreset::maximum);
  for (std::optional<int> tag : {std::optional<int>(7), std::optional<int>(-1), std::optional<int>()}) {
    commands.toggleCategory(tag);
  }
  EXPECT_EQ(prefs.categories(), before);
  commands.toggleCategory(4);
  EXPECT_FALSE(prefs.categories().count(BlurCategory::media));
}

TEST_F(PrivacyCommandsTest, TogglesFlipTheirSetting) {
  const bool hover = prefs.revealOnHover(), eye = prefs.floatingEye(), top = prefs.alwaysOnTop(),
             capture = prefs.hideFromCapture();
  commands.toggleHover();
  commands.toggleFloatingEye();
  commands.toggleOnTop();
  commands.toggleCaptureProtection();
  EXPECT_EQ(prefs.revealOnHover(), !hover);
  EXPECT_EQ(prefs.floatingEye(), !eye);
  EXPECT_EQ(prefs.alwaysOnTop(), !top);
  EXPECT_EQ(prefs.hideFromCapture(), !capture);
}

TEST_F(PrivacyCommandsTest, ZoomStepsInHundredthsAndBoundsOnlyInTheirDirection) {
  struct Case {
    double start;
    bool in;
    double stored;
  };
  // A step is 0.1 and only the bound ahead applies: 1.95 in would be 2.05 and stops at 2.0, while
  // 2.5 out gives 2.4 although that is still above 2.0. Going out from 0.25 lands on the lower
  // bound, 0.5.
  const Case cases[] = {{1.95, true, 2.0},  {0.55, false, 0.5}, {2.0, true, 2.0},  {0.5, false, 0.5},
                        {0.3, true, 0.4},   {2.5, false, 2.4},  {1.15, true, 1.25}, {0.25, false, 0.5}};
  for (const Case& c : cases) {
    prefs.zoom = c.start;
    c.in ? commands.zoomIn() : commands.zoomOut();
    EXPECT_DOUBLE_EQ(prefs.zoom(), c.stored) << c.start << (c.in ? " in" : " out");
  }
  commands.actualSize();
  // Adding 0.1 to 1.0 three times in doubles gives 1.3000000000000003, so the exact comparison
  // passes only if each step is rounded.
  for (int i = 0; i < 3; ++i) commands.zoomIn();
  EXPECT_EQ(prefs.zoom(), 1.3) << "no drift over repeated steps";
}

TEST_F(PrivacyCommandsTest, PauseStoresMinutesFromNowAndResumeStoresZero) {
  commands.pauseNotifications(60);
  // 60 minutes are stored as an absolute time 3600 seconds ahead; 0 minutes stores 0.0, not the
  // current time.
  EXPECT_DOUBLE_EQ(prefs.notificationsPausedUntil(), clock.now() + 3600);
  commands.pauseNotifications(0);
  EXPECT_DOUBLE_EQ(prefs.notificationsPausedUntil(), 0.0);
}

}  // namespace
}  // namespace quvo
