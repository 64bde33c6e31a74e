// The Privacy and Notifications panes of the settings window: every control writes its
// setting, the pane follows changes made elsewhere, rows are disabled by the settings they
// depend on, showing a pane writes nothing, and the pause and preview rules.
#include "model/L.h"
#include "model/NotificationSoundHost.h"
#include "model/NotificationSounds.h"
#include "model/Preferences.h"
#include "settings/NotificationSettings.h"
#include "settings/PrivacySettings.h"

#include "settings/ViewTestSupport.h"
#include "support/FreshStores.h"
#include "support/ManualClock.h"
#include "support/QuietNotifications.h"
#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quvo {
namespace {

using test::settle;

// The two sets differ by one category: the test below switches Messages on over Balanced and
// expects exactly Strict. In the preset picker, index 0 is Off, 1 is Balanced and 2 is Strict.
const BlurCategorySet kBalanced = presetCategories(PrivacyPreset::balanced);
const BlurCategorySet kStrict = presetCategories(PrivacyPreset::strict);

using test::RecordingSounds;

// Gives each test its own stores, clock and sound recorder. A pane is built only when a test asks
// for it, so a test can first write the settings that the pane must find when it is constructed.
class PanesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::startViews(); }

  void SetUp() override {
    // Texts are loaded from this test's own preferences before a pane exists, because panes take
    // their titles from L as they are built and redrawn.
    L::load(prefs);
    settle();
  }
  // Watches go first, so nothing is counted while the panes come down. The panes go before the
  // members they were given references to, and the last settle() runs what they left in the main
  // loop while the stores still exist.
  void TearDown() override {
    for (auto& w : m_watches) w.disconnect();
    privacy.reset();
    notifications.reset();
    settle();
  }

  // Replaces an earlier pane, if there is one. The settle() lets the work queued by building and
  // showing finish, so a test reads a finished pane.
  PrivacySettings& makePrivacy() {
    privacy = std::make_unique<PrivacySettings>(prefs);
    privacy->show_all();
    settle();
    return *privacy;
  }
  NotificationSettings& makeNotifications() {
    notifications = std::make_unique<NotificationSettings>(prefs, clock, sounds);
    notifications->show_all();
    settle();
    return *notifications;
  }

  // Counts every write to the store from here on.
  int* countWrites() {
    // The count is shared between the lambda and m_counters, so the plain pointer handed out stays
    // valid until the fixture is destroyed, even after TearDown() has disconnected the watch.
    auto counter = std::make_shared<int>(0);
    m_watches.push_back(prefs.signalWillChange().connect([counter] { ++*counter; }));
    m_counters.push_back(counter);
    return counter.get();
  }

  // 2026-03-10 12:00 UTC.
  test::ManualClock clock{1'773'144'000.0};
  // Declaration order matters here: stores is built from clock, and prefs is a reference into
  // stores, so neither may move above what it uses.
  test::FreshStores stores{clock};
  Preferences& prefs = stores.prefs;
  RecordingSounds sounds;
  std::unique_ptr<PrivacySettings> privacy;
  std::unique_ptr<NotificationSettings> notifications;
  std::vector<sigc::connection> m_watches;
  std::vector<std::shared_ptr<int>> m_counters;
};

// ---- Privacy ------------------------------------------------------------------------------

TEST_F(PanesTest, EveryPrivacyControlWritesItsSetting) {
  PrivacySettings& pane = makePrivacy();
  // What the set must be once the steps below have added Messages to Balanced and removed Names
  // again; the last case compares against it.
  BlurCategorySet withoutNames = kStrict;
  withoutNames.erase(BlurCategory::names);
  struct Case {
    const char* control;
    std::function<void()> use;
    std::function<bool()> stored;
  };
  // The cases run in order on one pane, and later ones build on earlier ones. Balanced is picked
  // while privacy is off, so it must also switch it on; Messages then turns Balanced into Strict.
  // The hover slider is moved to 330, which is 6.6 steps of 50, and 7 steps give 350. Off comes
  // last and must leave the set as the category switches made it.
  const std::vector<Case> cases = {
      {"blur switch", [&] { pane.blurSwitch().toggle().set_active(false); }, [&] { return !prefs.privacyEnabled(); }},
      {"preset Balanced switches privacy on and replaces the set", [&] { pane.preset().pick(1); },
       [&] { return prefs.privacyEnabled() && prefs.categories() == kBalanced; }},
      {"category Messages on", [&] { pane.category(BlurCategory::messages).toggle().set_active(true); },
       [&] { return prefs.categories() == kStrict; }},
      {"category Names off", [&] { pane.category(BlurCategory::names).toggle().set_active(false); },
       [&] { return !prefs.categories().contains(BlurCategory::names) && prefs.privacyEnabled(); }},
      {"blur strength", [&] { pane.strength().slider().set_value(17.25); }, [&] { return prefs.blurStrength() == 17.25; }},
      {"animations", [&] { pane.animations().toggle().set_active(false); }, [&] { return !prefs.animations(); }},
      {"reveal on hover", [&] { pane.revealOnHover().toggle().set_active(false); },
       [&] { return !prefs.revealOnHover(); }},
      {"hover delay lands on 50 ms steps", [&] { pane.hoverDelay().slider().set_value(330); },
       [&] { return prefs.hoverDelay() == 350; }},
      {"peek key", [&] { pane.peek().pick(2); }, [&] { return prefs.peekKey() == PeekKey::option; }},
      {"floating eye", [&] { pane.floatingEye().toggle().set_active(false); }, [&] { return !prefs.floatingEye(); }},
      {"preset Off only switches privacy off", [&] { pane.preset().pick(0); },
       [&] { return !prefs.privacyEnabled() && prefs.categories() == withoutNames; }},
  };
  // Reveal on hover has to be on beforehand, otherwise switching it off would change nothing and
  // its case would prove nothing.
  prefs.revealOnHover = true;
  settle();
  for (const Case& c : cases) {
    c.use();
    // Checked before settle(), so a control has to write its setting at once, not on a later turn
    // of the main loop. The settle() after it lets the pane redraw before the next control is
    // used.
    EXPECT_TRUE(c.stored()) << c.control;
    settle();
  }
}

TEST_F(PanesTest, PrivacyPaneFollowsChangesFromElsewhereAndShowsTheCustomCaseWithoutASegment) {
  prefs.privacyEnabled = true;
  prefs.categories = kStrict;
  PrivacySettings& pane = makePrivacy();
  EXPECT_EQ(pane.preset().shown(), 2);

  // Starts from Strict, adds one category and takes one away, so the result equals no preset and
  // the picker has no index to show.
  BlurCategorySet custom = kStrict;
  custom.insert(BlurCategory::typing);
  custom.erase(BlurCategory::media);
  prefs.categories = custom;  // the toolbar, say
  settle();
  EXPECT_EQ(pane.preset().shown(), std::nullopt) << "a custom set lights no segment";
  EXPECT_TRUE(pane.category(BlurCategory::typing).toggle().get_active());
  EXPECT_FALSE(pane.category(BlurCategory::media).toggle().get_active());

  // Off takes precedence over the set: the custom categories are still stored, yet the picker
  // moves from no segment to index 0.
  prefs.privacyEnabled = false;
  settle();
  EXPECT_EQ(pane.preset().shown(), 0) << "privacy off shows Off";
  EXPECT_TRUE(pane.preset().get_sensitive()) << "the picker is never disabled";
  // The category rows are greyed out but keep showing the stored set, so a user sees what
  // switching privacy on again will blur.
  for (BlurCategory c : kAllBlurCategories) {
    EXPECT_FALSE(pane.category(c).get_sensitive()) << toString(c);
    EXPECT_EQ(pane.category(c).toggle().get_active(), custom.contains(c)) << toString(c) << " still shows the set";
  }
  EXPECT_EQ(pane.category(BlurCategory::names).title().get_text(), "Names");
  EXPECT_EQ(pane.category(BlurCategory::names).subtitle().get_text(),
            "Contact and group names in the chat list and the chat header");

  // 420 lies between the steps 400 and 450. A drag would land on a step, but a value that is
  // merely displayed must keep its exact number, both in the text and in the store.
  prefs.revealOnHover = false;
  prefs.hoverDelay = 420.0;
  settle();
  EXPECT_FALSE(pane.hoverDelay().get_sensitive());
  EXPECT_EQ(pane.hoverDelay().valueText().get_text(), "420 ms");
  EXPECT_EQ(prefs.hoverDelay(), 420) << "greyed out, not put on a step";
}

TEST_F(PanesTest, ShowingThePanesWritesNothingEvenWithValuesOutsideTheirRanges) {
  // A slider holds its value within its bounds, so loading 30 into one that ends at 24 changes the
  // number it holds. The pane must not take that for a user's change and write 24 back.
  prefs.blurStrength = 30.0;
  prefs.hoverDelay = 975.0;
  prefs.notificationSoundName = std::string("NoSuchSound");
  settle();
  // Counting starts after the setup writes and before the panes are built, so a write made by a
  // constructor or by the first redraw is caught.
  int* writes = countWrites();
  PrivacySettings& pane = makePrivacy();
  makeNotifications();
  prefs.language = std::string("ar");  // a redraw of every text
  settle();
  EXPECT_EQ(*writes, 1) << "only the language write of the test itself";
  EXPECT_EQ(prefs.blurStrength(), 30.0);
  EXPECT_EQ(prefs.hoverDelay(), 975.0);
  EXPECT_EQ(prefs.notificationSoundName(), "NoSuchSound");
  EXPECT_DOUBLE_EQ(pane.strength().slider().get_value(), 24) << "shown at the bound";
  // The text comes from the stored 30, not from the slider's 24. The expected string goes through
  // L::t because the language is Arabic by now.
  EXPECT_EQ(pane.strength().valueText().get_text(), PaneForm::fill(L::t("{} px"), 30));
  EXPECT_EQ(notifications->soundName().shown(), std::nullopt) << "an unknown name chooses no entry";
  // L is used through static calls, not through this fixture, so the language is put back to
  // English before the test ends.
  prefs.language = std::string("en");
  settle();
}

TEST_F(PanesTest, TheCssEditorKeepsItsTextUntilApplyOrRevert) {
  prefs.customCSS = std::string("a { color: red; }");
  PrivacySettings& pane = makePrivacy();
  EXPECT_EQ(pane.css(), "a { color: red; }");
  // Apply and Revert are enabled only while the editor's text differs from the stored text. The
  // comparison is by content, which is why typing the stored text back disables them again.
  EXPECT_FALSE(pane.apply().get_sensitive());
  EXPECT_FALSE(pane.revert().get_sensitive());

  pane.cssEditor().get_buffer()->set_text("  b {}\n");
  EXPECT_TRUE(pane.apply().get_sensitive());
  EXPECT_TRUE(pane.revert().get_sensitive());
  pane.cssEditor().get_buffer()->set_text("a { color: red; }");
  EXPECT_FALSE(pane.apply().get_sensitive()) << "typing the stored text back";

  pane.cssEditor().get_buffer()->set_text("  b {}\n");
  prefs.privacyEnabled = false;  // an unrelated redraw keeps the edit
  settle();
  EXPECT_EQ(pane.css(), "  b {}\n");
  pane.apply().clicked();
  EXPECT_EQ(prefs.customCSS(), "  b {}\n") << "stored exactly as typed";
  EXPECT_FALSE(pane.apply().get_sensitive());

  // At this point the editor has no unapplied edit, and still a write from elsewhere does not
  // replace its text. The two texts now differ, so Revert becomes available.
  prefs.customCSS = std::string("c {}");  // written elsewhere
  settle();
  EXPECT_EQ(pane.css(), "  b {}\n") << "only Revert takes the stored text";
  EXPECT_TRUE(pane.revert().get_sensitive());
  pane.revert().clicked();
  EXPECT_EQ(pane.css(), "c {}");

  pane.cssEditor().get_buffer()->set_text("");
  pane.apply().clicked();
  EXPECT_EQ(prefs.customCSS(), "") << "an empty editor removes the custom CSS";
}

// ---- Notifications ------------------------------------------------------------------------

TEST_F(PanesTest, EveryNotificationControlWritesItsSetting) {
  NotificationSettings& pane = makeNotifications();
  struct Case {
    const char* control;
    std::function<void()> use;
    std::function<bool()> stored;
  };
  // The master switch comes last because turning it off disables the other rows. Content is picked
  // twice with different entries, so at least one of the two picks has to change the stored value,
  // whatever the default is.
  const std::vector<Case> cases = {
      {"content: name and message", [&] { pane.content().pick(0); },
       [&] { return prefs.notificationContent() == NotificationContent::full; }},
      {"content: nothing", [&] { pane.content().pick(2); },
       [&] { return prefs.notificationContent() == NotificationContent::hidden; }},
      {"sound name", [&] { pane.soundName().pick(14); }, [&] { return prefs.notificationSoundName() == "Tink"; }},
      {"play sound", [&] { pane.sound().toggle().set_active(false); }, [&] { return !prefs.notificationSound(); }},
      {"badge", [&] { pane.badge().toggle().set_active(false); }, [&] { return !prefs.dockBadge(); }},
      {"menu-bar item", [&] { pane.menuBarIcon().toggle().set_active(false); }, [&] { return !prefs.menuBarIcon(); }},
      {"notifications", [&] { pane.enabled().toggle().set_active(false); },
       [&] { return !prefs.notificationsEnabled(); }},
  };
  for (const Case& c : cases) {
    c.use();
    EXPECT_TRUE(c.stored()) << c.control;
    settle();
  }
  // Ties the bare index 14 used above to the list of names: if the list is reordered or extended
  // before Tink, this line shows why the sound case fails.
  EXPECT_EQ(NotificationSounds::systemNames().at(14), "Tink");
}

TEST_F(PanesTest, NotificationRowsAreDisabledByWhatTheyDependOnAndKeepTheirValues) {
  prefs.notificationContent = NotificationContent::full;
  prefs.notificationSoundName = std::string("Hero");
  NotificationSettings& pane = makeNotifications();
  // The first two fields are the settings to write, the last three the expected sensitivity of the
  // rows. Content and the sound switch need notifications on; the sound name needs both on. The
  // third case has sound on but notifications off, so all three rows are disabled.
  struct Case {
    bool enabled;
    bool sound;
    bool content;
    bool playSound;
    bool soundRow;
  };
  for (const Case& c : std::vector<Case>{
           {true, true, true, true, true}, {true, false, true, true, false}, {false, true, false, false, false}}) {
    prefs.notificationsEnabled = c.enabled;
    prefs.notificationSound = c.sound;
    settle();
    EXPECT_EQ(pane.content().get_sensitive(), c.content) << c.enabled << c.sound;
    EXPECT_EQ(pane.sound().get_sensitive(), c.playSound) << c.enabled << c.sound;
    EXPECT_EQ(pane.soundName().get_sensitive(), c.soundRow) << c.enabled << c.sound;
    // The chosen values have to stay visible in disabled rows as well, so both are checked in each
    // of the cases.
    EXPECT_EQ(pane.content().shown(), 0);
    EXPECT_EQ(pane.soundName().menu().get_active_text(), "Hero");
  }
}

TEST_F(PanesTest, PreviewPlaysTheChosenSoundAndDefaultPlaysGlass) {
  NotificationSettings& pane = makeNotifications();
  struct Case {
    const char* chosen;
    const char* plays;
  };
  for (const Case& c : std::vector<Case>{{"Default", "Glass"}, {"Tink", "Tink"}}) {
    // Cleared in each round, so a size of one means this click played exactly one sound. The
    // ASSERT also protects the read of played[0] when nothing was played.
    sounds.played.clear();
    prefs.notificationSoundName = std::string(c.chosen);
    settle();
    pane.preview().clicked();
    ASSERT_EQ(sounds.played.size(), 1u) << c.chosen;
    EXPECT_EQ(sounds.played[0], (NotificationSounds::folder() / ("Quvo R7-" + std::string(c.plays) + ".wav")).string())
        << c.chosen;
  }
  sounds.played.clear();
  prefs.notificationSoundName = std::string("NoSuchSound");
  pane.preview().clicked();
  EXPECT_TRUE(sounds.played.empty()) << "a name that finds no sound plays nothing";
}

TEST_F(PanesTest, PausingShowsItsEndAndResumeBringsTheMenuBack) {
  NotificationSettings& pane = makeNotifications();
  // makeNotifications() has called show_all(), so a hidden Resume button here also proves that the
  // pane keeps it hidden through that call.
  EXPECT_TRUE(pane.pauseMenu().get_visible());
  EXPECT_FALSE(pane.resume().get_visible());

  struct Case {
    NotificationSettings::Pause item;
    double seconds;
  };
  // The last length is taken from untilTomorrow() itself: this test only checks that the pause
  // uses it, and the NotificationPause test below checks its numbers.
  for (const Case& c : std::vector<Case>{{NotificationSettings::Pause::thirtyMinutes, 1800},
                                         {NotificationSettings::Pause::oneHour, 3600},
                                         {NotificationSettings::Pause::eightHours, 28800},
                                         {NotificationSettings::Pause::tomorrowMorning,
                                          NotificationSettings::untilTomorrow(clock)}}) {
    pane.pause(c.item);
    // The setting holds the absolute end time, not a length: thirty minutes from the fixture's
    // clock is 1773144000 + 1800 = 1773145800. Resuming writes 0, which stands for no pause.
    EXPECT_DOUBLE_EQ(prefs.notificationsPausedUntil(), clock.now() + c.seconds);
    settle();
    EXPECT_TRUE(pane.resume().get_visible());
    EXPECT_FALSE(pane.pauseMenu().get_visible());
    EXPECT_EQ(pane.pausedUntil().get_text(),
              "Paused until " + NotificationSettings::shortTime(prefs.notificationsPausedUntil()));
    pane.resume().clicked();
    EXPECT_EQ(prefs.notificationsPausedUntil(), 0.0);
    settle();
    EXPECT_TRUE(pane.pauseMenu().get_visible());
  }
  // The menu's own items give the same pauses.
  auto items = pane.pauseItems().get_children();
  // The count is asserted first because the lines below index the items directly. Item 1 is one
  // hour and item 3 is tomorrow morning, in the order of the cases above.
  ASSERT_EQ(items.size(), 4u);
  static_cast<Gtk::MenuItem*>(items[1])->activate();
  EXPECT_DOUBLE_EQ(prefs.notificationsPausedUntil(), clock.now() + 3600);
  EXPECT_EQ(static_cast<Gtk::MenuItem*>(items[3])->get_label(), "Until tomorrow morning");
}

TEST(NotificationPause, UntilTomorrowIsEightOClockOfTheNextCalendarDay) {
  GTimeZone* utc = g_time_zone_new_utc();
  GTimeZone* berlin = g_time_zone_new_identifier("Europe/Berlin");
  // GLib returns null for a zone it cannot find, so a machine without time zone data stops here
  // instead of failing inside at().
  ASSERT_NE(berlin, nullptr);
  // Turns a wall-clock time in a zone into Unix seconds. g_date_time_to_unix() gives whole seconds
  // only, so the fraction of s is added back.
  auto at = [](GTimeZone* zone, int y, int m, int d, int h, int min, double s) {
    GDateTime* t = g_date_time_new(zone, y, m, d, h, min, s);
    const double unix = static_cast<double>(g_date_time_to_unix(t)) + (s - std::floor(s));
    g_date_time_unref(t);
    return unix;
  };
  struct Case {
    const char* label;
    GTimeZone* zone;
    double now;
    double seconds;
  };
  // The target is 08:00 on the next calendar day, not the next 08:00. From 01:00 that is 7 + 24 =
  // 31 hours, although 08:00 of the same day is still ahead. In Berlin the clocks go forward in
  // the night to 29 March 2026, so 22:00 to 08:00 lasts 9 hours instead of 10; adding fixed day
  // lengths would miss this.
  const std::vector<Case> cases = {
      {"at 22:00: ten hours", utc, at(utc, 2026, 3, 10, 22, 0, 0), 10 * 3600.0},
      {"at 01:00: the next day, 31 hours", utc, at(utc, 2026, 3, 10, 1, 0, 0), 31 * 3600.0},
      {"at 07:59:30: 24 hours and 30 seconds", utc, at(utc, 2026, 3, 10, 7, 59, 30), 24 * 3600.0 + 30},
      {"across the spring change: one hour less", berlin, at(berlin, 2026, 3, 28, 22, 0, 0), 9 * 3600.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(NotificationSettings::untilTomorrow(c.now, c.zone), c.seconds) << c.label;
  g_time_zone_unref(utc);
  g_time_zone_unref(berlin);
}

TEST_F(PanesTest, TheSystemSettingsButtonSaysWhereTheyAreWhenNoneCanBeOpened) {
  NotificationSettings& pane = makeNotifications();
  int opened = 0;
  bool known = true;
  // The opener's result tells the pane whether the system settings could be opened. It captures
  // known by reference, so flipping the variable below changes the answer for the second click
  // without setting a new opener.
  pane.setSystemSettingsOpener([&] {
    ++opened;
    return known;
  });
  pane.systemSettings().clicked();
  EXPECT_EQ(opened, 1);
  // The note has to stay hidden after a successful open, and also through the show_all() in
  // makeNotifications().
  EXPECT_FALSE(pane.systemSettingsNote().get_visible());
  known = false;
  pane.systemSettings().clicked();
  EXPECT_TRUE(pane.systemSettingsNote().get_visible());
  EXPECT_NE(pane.systemSettingsNote().get_text().find("system settings"), std::string::npos);
}

}  // namespace
}  // namespace quvo
