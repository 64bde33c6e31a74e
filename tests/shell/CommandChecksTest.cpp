// Which commands are enabled, ticked and titled in which state, as their owners check
// them, on a fresh set of stores; and what the Do Not Disturb and reminder timer does.
#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/CommandTable.h"
#include "model/NotificationSoundHost.h"
#include "model/Preferences.h"
#include "shell/ChatCommands.h"
#include "shell/FeatureTimer.h"
#include "shell/HiddenChats.h"
#include "shell/LockCommands.h"
#include "shell/Pages.h"
#include "shell/PointerMenu.h"
#include "shell/PrivacyCommands.h"
#include "shell/SupportCommands.h"
#include "shield/Guardian.h"
#include "shield/StandIns.h"
#include "support/ManualClock.h"
#include "support/QuietNotifications.h"
#include "support/TestDesktop.h"
#include "support/TestHome.h"
#include "support/ui/MainLoop.h"
#include "web/Notifier.h"
#include "web/NotificationServer.h"
#include "web/WebTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace quvo {
namespace {

using State = CommandCheck::State;

// Keeps the menus it is asked to pop up.
struct RecordingPointerMenu final : PointerMenu {
  void popUp(const MenuSpec& menu) override { shown.push_back(menu); }
  std::vector<MenuSpec> shown;
};

using QuietServer = test::ShownServer;
using NoSounds = test::RecordingSounds;

// The command plus the two arguments its check may read. An unset tag is not the same as 0:
// doNotDisturb with 0 asks about turning it off, and applyPreset without a text asks about the
// item that names no preset.
struct Given {
  Command command;
  std::optional<int> tag;
  std::optional<std::string> text;
};

Given given(Command command, std::optional<int> tag = std::nullopt, std::optional<std::string> text = std::nullopt) {
  return Given{command, tag, std::move(text)};
}

class CommandChecksTest : public ::testing::Test {
 protected:
  // Runs once, before the first fixture is built. GTK has to be up by then, because the fixture
  // holds a Gtk::Window as a member.
  static void SetUpTestSuite() {
    test::ensureGtk();
    test::fixture();  // pages load the local stand-in of the web client
  }

  // The owners are built in the body, when every member exists, including the window and popup
  // declared further down. Order matters: the notifier must come before support and timer, and the
  // guardian before lock and timer, since they are dereferenced in those calls.
  CommandChecksTest() {
    guardian = std::make_unique<Guardian>(prefs, state, clock, desktop.auth, test::standInSources());
    auto quiet = std::make_unique<QuietServer>();
    // Taken before the move below empties the local pointer. Tests read the shown notifications
    // through it, and it owns nothing.
    server = quiet.get();
    notifier = std::make_unique<Notifier>(std::move(quiet), sounds, prefs, state, accounts, clock);
    privacy = std::make_unique<PrivacyCommands>(prefs, state, clock, commands);
    hidden = std::make_unique<HiddenChats>(prefs, state, clock, desktop.auth, pages, commands);
    chats = std::make_unique<ChatCommands>(services, desktop.services.panels, pages, popup);
    support = std::make_unique<SupportCommands>(
        state, accounts, pages, desktop.services.panels, [this] { return window.gobj(); }, *notifier, commands);
    lock = std::make_unique<LockCommands>(prefs, state, *guardian, commands);
    timer = std::make_unique<FeatureTimer>(services, desktop.services.panels, pages, *notifier, *guardian);
  }

  // Asks the command table rather than an owner, so a command that nobody registered gets an
  // answer too: a disabled check.
  CommandCheck check(const Given& g) { return commands.check(g.command, CommandArgs{g.tag, g.text, {}}); }
  bool enabled(const Given& g) { return check(g).enabled; }

  // Each test gets a new fixture, but the static counter lives on, so the folders are checks-1,
  // checks-2 and so on. Settings stored by one test never reach the next. The members below hold
  // references to earlier ones, so keep the order: they are destroyed in reverse, the timer first
  // and the stores last.
  Defaults defaults{test::testHome() / ("checks-" + std::to_string(++s_count))};
  Preferences prefs{defaults, {"en"}};
  // Time stands still until a test calls advance, which also lets timers that fall due run before
  // it returns. That is why tests can read the state on the very next line.
  test::ManualClock clock{1'800'000'000.0};
  AppState state{prefs, clock};
  Accounts accounts{defaults, clock};
  CommandTable commands;
  FeatureUI ui;
  AppServices services{prefs, state, accounts, clock, commands, ui};
  // The password is asked of a stand-in; the rest is the desktop's own.
  test::EventLog log;
  test::StandInPrompter prompter{log};
  // Only the prompter is replaced by name. It must be declared before the desktop, which is given
  // its address.
  test::TestDesktop desktop{{.prompter = &prompter}};
  Pages pages{services, desktop.services};
  QuietServer* server = nullptr;
  NoSounds sounds;
  RecordingPointerMenu popup;
  std::unique_ptr<Guardian> guardian;
  std::unique_ptr<Notifier> notifier;
  std::unique_ptr<PrivacyCommands> privacy;
  std::unique_ptr<HiddenChats> hidden;
  std::unique_ptr<ChatCommands> chats;
  Gtk::Window window;
  std::unique_ptr<SupportCommands> support;
  std::unique_ptr<LockCommands> lock;
  std::unique_ptr<FeatureTimer> timer;
  static inline int s_count = 0;
};

// Every row in the three states that matter: free, locked, and in panic.
TEST_F(CommandChecksTest, BlockedStatesDisableAllButTheAlwaysAvailableCommands) {
  // With no hidden chat stored, toggleHiddenChats is disabled even when nothing is locked, and its
  // row below would fail in the free state.
  prefs.hiddenChatHashes = std::vector<std::string>{"abc"};
  struct Row {
    Given given;
    // Whether the command is enabled in each state. There is no column for locked and in panic
    // together, as that must equal locked.
    bool free, locked, panic;
  };
  const std::vector<Row> rows = {
      {given(Command::togglePrivacy), true, false, false},
      {given(Command::applyPreset, std::nullopt, "balanced"), true, false, false},
      {given(Command::toggleCategory, 0), true, false, false},
      {given(Command::toggleClear), true, false, false},
      {given(Command::toggleFloatingEye), true, true, true},
      {given(Command::toggleHover), true, false, false},
      {given(Command::toggleCaptureProtection), false, false, false},  // no effect on Linux
      {given(Command::toggleOnTop), true, true, true},
      {given(Command::coverNow), true, false, true},
      {given(Command::lockNow), true, false, true},
      {given(Command::pauseNotifications, 30), true, true, true},
      {given(Command::pauseNotifications, 0), false, false, false},  // nothing paused
      {given(Command::copyDiagnostics), true, false, false},
      {given(Command::eraseData), true, false, false},
      {given(Command::newChatWithNumber), true, false, false},
      {given(Command::scheduleMessage), true, false, false},
      {given(Command::editQuickReplies), true, false, false},
      {given(Command::insertQuickReply, 0), true, false, false},
      {given(Command::hideThisChat), true, false, false},
      {given(Command::toggleHiddenChats), true, false, false},
      {given(Command::revealHiddenChats), true, false, false},
      {given(Command::doNotDisturb, 60), true, true, true},
      {given(Command::doNotDisturb, -1), true, true, true},
      {given(Command::doNotDisturb, 0), false, false, false},  // Do Not Disturb is off
      {given(Command::toggleOpenChat), true, true, true},
      {given(Command::zoomIn), true, true, true},
      {given(Command::actualSize), true, true, true},
      {given(Command::showChatTools), true, false, false},  // not over the cover
      {given(Command::none), false, false, false},
      {given(Command::showAbout), false, false, false},  // not registered by these owners
  };
  // Each row walks through free, locked, locked with panic, and panic alone. coverNow shows why
  // the combined step counts: it is enabled in panic but not when locked, so with both set the
  // expected false proves that the lock wins.
  for (const Row& row : rows) {
    // Several commands have more than one row, such as doNotDisturb with 60, -1 and 0, so the
    // trace gives the tag as well as the name.
    SCOPED_TRACE(std::string(toString(row.given.command)) + (row.given.tag ? " " + std::to_string(*row.given.tag) : ""));
    // The row before ended in panic, so both flags are reset before the free state is read.
    state.locked = false;
    state.panic = false;
    EXPECT_EQ(enabled(row.given), row.free) << "free";
    state.locked = true;
    EXPECT_EQ(enabled(row.given), row.locked) << "locked";
    state.panic = true;
    EXPECT_EQ(enabled(row.given), row.locked) << "locked and in panic counts as locked";
    state.locked = false;
    EXPECT_EQ(enabled(row.given), row.panic) << "in panic";
  }
}

TEST_F(CommandChecksTest, ACommandRunsOnlyWhenItsCheckLetsIt) {
  prefs.lockEnabled = true;
  // Read first instead of assumed, so the test holds whichever way the setting starts out.
  const bool privacy = prefs.privacyEnabled();
  state.locked = true;
  EXPECT_FALSE(commands.run(Command::togglePrivacy));
  // The "off" preset would be a second way to change the blur while locked, so it must be refused
  // too.
  EXPECT_FALSE(commands.run(Command::applyPreset, CommandArgs{std::nullopt, "off", {}}));
  EXPECT_EQ(prefs.privacyEnabled(), privacy) << "nothing changes while locked";
  state.locked = false;
  // The same call as the refused one above, with only the lock gone, which shows that the lock was
  // what stopped it.
  EXPECT_TRUE(commands.run(Command::togglePrivacy));
  EXPECT_NE(prefs.privacyEnabled(), privacy);
  EXPECT_FALSE(commands.run(Command::showAbout)) << "a command nobody registered does nothing";
}

TEST_F(CommandChecksTest, TimedCommandsFollowTheClock) {
  // Both settings store the moment of their end, not a length or a flag, so whether they are
  // running depends on the clock at the time of the check.
  prefs.notificationsPausedUntil = clock.now() + 60;
  prefs.dndUntil = clock.now() + 60;
  EXPECT_TRUE(enabled(given(Command::pauseNotifications, 0))) << "resume while paused";
  EXPECT_TRUE(enabled(given(Command::doNotDisturb, 0))) << "turn off while on";
  EXPECT_EQ(check(given(Command::doNotDisturb, 0)).state, std::nullopt) << "the turn-off item is a plain item";
  // One second past both ends. The feature timer is not started in this test, so the stored times
  // stay as they are and the checks must compare them with the clock themselves.
  clock.advance(61);
  EXPECT_FALSE(enabled(given(Command::pauseNotifications, 0))) << "the pause time has passed, though still stored";
  EXPECT_FALSE(enabled(given(Command::doNotDisturb, 0)));
  EXPECT_EQ(check(given(Command::doNotDisturb, 60)).state, std::nullopt);
}

TEST_F(CommandChecksTest, ChecksFollowTheSettingsAndTheBlur) {
  prefs.apply(PrivacyPreset::strict);
  EXPECT_EQ(check(given(Command::applyPreset, std::nullopt, "strict")).state, State::on);
  EXPECT_EQ(check(given(Command::applyPreset, std::nullopt, "balanced")).state, State::off);
  // Without a name the check stands for "no preset matches", so it is off while strict is active.
  EXPECT_EQ(check(given(Command::applyPreset)).state, State::off);

  // Settings that match no preset: every preset unchecked, and the one without a name on.
  prefs.blurStrength = 3.0;
  prefs.categories = BlurCategorySet{BlurCategory::names};
  // Guards the values just set: if they ever came to match a preset, the loop below would fail for
  // a reason that has nothing to do with the checks.
  ASSERT_FALSE(prefs.activePreset().has_value());
  for (const char* name : {"off", "balanced", "strict", "maximum"}) {
    EXPECT_EQ(check(given(Command::applyPreset, std::nullopt, name)).state, State::off) << name;
  }
  EXPECT_EQ(check(given(Command::applyPreset)).state, State::on);

  prefs.privacyEnabled = true;
  // Only names is chosen, so tag 0 is ticked and tag 1 is not. On needs the category chosen,
  // privacy on and nothing cleared.
  EXPECT_EQ(check(given(Command::toggleCategory, 0)).state, State::on);
  EXPECT_EQ(check(given(Command::toggleCategory, 1)).state, State::off);
  state.clear = true;
  EXPECT_EQ(check(given(Command::toggleCategory, 0)).state, State::mixed) << "chosen while everything is shown";
  // Put back first, so that the next mixed can come only from privacy being off.
  state.clear = false;
  prefs.privacyEnabled = false;
  EXPECT_EQ(check(given(Command::toggleCategory, 0)).state, State::mixed) << "chosen while privacy is off";
  // A tag outside the categories, too high or negative, gets no tick state at all, neither on nor
  // off.
  EXPECT_EQ(check(given(Command::toggleCategory, 7)).state, std::nullopt);
  EXPECT_EQ(check(given(Command::toggleCategory, -1)).state, std::nullopt);
  EXPECT_EQ(check(given(Command::togglePrivacy)).state, State::off);

  prefs.alwaysOnTop = true;
  prefs.revealOnHover = false;
  EXPECT_EQ(check(given(Command::toggleOnTop)).state, State::on);
  EXPECT_EQ(check(given(Command::toggleHover)).state, State::off);
}

TEST_F(CommandChecksTest, TitlesFollowTheStateEvenWhenDisabled) {
  prefs.privacyEnabled = false;
  // Compares the whole check: enabled, tick state and title. The title must be filled in even when
  // the command is refused, as a disabled menu item still shows it.
  EXPECT_EQ(check(given(Command::toggleClear)), (CommandCheck{false, std::nullopt, "Show Everything"}))
      << "privacy off: disabled, title still follows";
  state.clear = true;
  EXPECT_EQ(check(given(Command::toggleClear)).title, "Blur Everything Again");

  EXPECT_EQ(check(given(Command::coverNow)).title, "Hide Content Now");
  // A cover put up by hand is enough to turn the title round; panic is not needed for it.
  state.addSoft(SoftReason::manual);
  EXPECT_EQ(check(given(Command::coverNow)).title, "Reveal Content");
  state.panic = true;
  EXPECT_EQ(check(given(Command::coverNow)), (CommandCheck{true, std::nullopt, "Reveal Content"}));
  state.panic = false;
  // Panic and the manual cover are both taken away before Do Not Disturb is set, so the title that
  // follows can be due to nothing else.
  state.clearSoft(false);
  state.dnd = true;
  EXPECT_EQ(check(given(Command::coverNow)).title, "Hide Content Now") << "the Do Not Disturb cover is no content cover";

  prefs.lockEnabled = false;
  EXPECT_EQ(check(given(Command::lockNow)).title, "Set Up App Lock…");
  prefs.lockEnabled = true;
  EXPECT_EQ(check(given(Command::lockNow)).title, "Lock Quvo R7") << "the brand word gets its tag";

  EXPECT_EQ(check(given(Command::toggleHiddenChats)), (CommandCheck{false, std::nullopt, "Show Hidden Chats…"}))
      << "no hidden chats: nothing to show";
  // Set by hand with no hidden chats stored: the title follows the revealed flag, not the number
  // of chats.
  state.hiddenChatsRevealed = true;
  EXPECT_EQ(check(given(Command::toggleHiddenChats)).title, "Hide Hidden Chats Again");
}

TEST_F(CommandChecksTest, DoNotDisturbClosesWhatNeedsTheOpenChat) {
  // Shows that the command is available in this fixture to begin with, so Do Not Disturb is the
  // only thing that can disable it below.
  EXPECT_TRUE(enabled(given(Command::hideThisChat)));
  state.dnd = true;
  EXPECT_FALSE(enabled(given(Command::hideThisChat)));
  EXPECT_FALSE(enabled(given(Command::insertQuickReply, 0)));
}

TEST_F(CommandChecksTest, LockNowWithoutAppLockOpensTheSettingsInstead) {
  std::vector<std::string> opened;
  // Takes the place of the settings window and notes which tab was asked for, with "-" for none.
  auto settings = commands.add(Command::openSettings, [&](const CommandArgs& args) {
    opened.push_back("settings on tab " + (args.tag ? std::to_string(*args.tag) : std::string("-")));
  });
  prefs.lockEnabled = false;
  // With app lock off, the command locks nothing and runs openSettings with tag 1 instead.
  commands.run(Command::lockNow);
  EXPECT_FALSE(state.locked());
  EXPECT_EQ(opened, (std::vector<std::string>{"settings on tab 1"})) << "on the Shield & Lock pane";
  prefs.lockEnabled = true;
  commands.run(Command::lockNow);
  EXPECT_TRUE(state.locked());
  EXPECT_FALSE(commands.run(Command::lockNow)) << "locked: locking again is not offered";
}

TEST_F(CommandChecksTest, TheFeatureTimerStartsAndEndsDoNotDisturbAndPostsDueRemindersOnce) {
  timer->start();
  EXPECT_FALSE(state.dnd());
  // Counts are planted so that the test can see them dropped when Do Not Disturb starts.
  state.unreadByAccount = std::map<std::string, int>{{"main", 3}};
  state.unread = 3;
  // The tag is in minutes: 60 gives an end 60 × 60 = 3600 seconds from now.
  commands.run(Command::doNotDisturb, CommandArgs{60, std::nullopt, "60"});
  EXPECT_NEAR(prefs.dndUntil(), clock.now() + 3600, 1);
  EXPECT_TRUE(state.dnd());
  EXPECT_TRUE(state.unreadByAccount().empty()) << "no counts while the pages are closed";
  EXPECT_EQ(state.unread(), 0);

  // The two steps, 3599.9 and then 0.1, pin the end to the exact moment: still on just before it,
  // off once it is reached.
  clock.advance(3599.9);
  EXPECT_TRUE(state.dnd());
  clock.advance(0.1);
  EXPECT_FALSE(state.dnd()) << "it ends at its end time";
  EXPECT_NE(pages.existing(accounts.activeID()), nullptr) << "and loads the shown number again";

  // A tag of -1 means no set end. It is stored as a time far ahead, more than nine years, so the
  // comparison with the clock works as for any other end.
  commands.run(Command::doNotDisturb, CommandArgs{-1, std::nullopt, "forever"});
  EXPECT_GT(prefs.dndUntil(), clock.now() + 9 * 365 * 86400.0) << "until turned off";
  // A tag of 0 turns it off at once and resets the stored end to 0.
  commands.run(Command::doNotDisturb, CommandArgs{0, std::nullopt, "0"});
  EXPECT_FALSE(state.dnd());
  EXPECT_EQ(prefs.dndUntil(), 0.0);

  prefs.setScheduledMessages({ScheduledMessage::make("15551234567", "Sam", "Hello", clock.now() + 30, std::nullopt)}, clock);
  ASSERT_EQ(prefs.scheduledMessages().size(), 1u);
  clock.advance(29.9);
  EXPECT_FALSE(prefs.scheduledMessages().front().notified) << "not due yet";
  clock.advance(0.1);
  // The reminder stays in the list after it falls due and is only marked as notified. That mark is
  // what the last check of this test relies on.
  ASSERT_TRUE(prefs.scheduledMessages().front().notified) << "due at its time";
  // Counts everything posted since the test began, so starting and ending Do Not Disturb must not
  // have posted anything either.
  EXPECT_EQ(server->shown.size(), 1u);
  ASSERT_TRUE(state.toast().has_value());
  EXPECT_NE(state.toast()->text.find("Sam"), std::string::npos);
  clock.advance(60);
  EXPECT_EQ(server->shown.size(), 1u) << "posted once";
}

TEST_F(CommandChecksTest, TheMenusAreValidatedOnlyWhenATimedItemChanges) {
  int ticks = 0;
  // Connected before start, because the first tick is sent during that call.
  timer->signalTicked().connect([&] { ++ticks; });
  timer->start();
  EXPECT_EQ(ticks, 1) << "the first tick always";
  clock.advance(100);
  EXPECT_EQ(ticks, 1) << "nothing changed";
  prefs.notificationsPausedUntil = clock.now() + 40;
  // Moves no time; it only lets the work waiting on the clock run, so the timer notices the
  // changed setting.
  clock.advance(0);
  EXPECT_EQ(ticks, 2) << "a pause began, seen at once";
  // Stops 0.1 seconds short of the end of the pause, so the next step shows that the tick comes at
  // the end and not before.
  clock.advance(39.9);
  EXPECT_EQ(ticks, 2);
  clock.advance(0.1);
  EXPECT_EQ(ticks, 3) << "and ended at its time";
  // Storing the reminder and its falling due add one tick between them, from 3 to 4.
  prefs.setScheduledMessages({ScheduledMessage::make("15551234567", "Sam", "Hi", clock.now() + 1, std::nullopt)}, clock);
  clock.advance(1);
  EXPECT_EQ(ticks, 4) << "a reminder fell due";
}

TEST_F(CommandChecksTest, AReminderDueWhileLockedNamesNoChat) {
  // Already one second overdue, so a single tick made by hand is enough and the timer need not be
  // started.
  prefs.setScheduledMessages({ScheduledMessage::make("15551234567", "Sam", "Hello", clock.now() - 1, std::nullopt)}, clock);
  // Locked before the tick, since the wording is settled when the reminder is posted. The toast
  // must still appear, only without the name.
  state.locked = true;
  timer->tick();
  ASSERT_TRUE(state.toast().has_value());
  EXPECT_EQ(state.toast()->text.find("Sam"), std::string::npos);
}

}  // namespace
}  // namespace quvo

namespace quvo {
namespace {

TEST_F(CommandChecksTest, HiddenChatsShowOnlyAfterThePasswordAndHideAgainOnTheSameCommand) {
  // At least one hidden chat is needed, or the command is disabled and no question comes up.
  prefs.hiddenChatHashes = std::vector<std::string>{"abc"};

  // Only opens the question. Nothing is revealed until the answer comes, so each reveal in this
  // test takes two steps.
  commands.run(Command::toggleHiddenChats);
  ASSERT_TRUE(prompter.open());
  prompter.answer(false);
  EXPECT_FALSE(state.hiddenChatsRevealed()) << "a refused password shows nothing";

  commands.run(Command::toggleHiddenChats);
  prompter.answer(true);
  EXPECT_TRUE(state.hiddenChatsRevealed());
  // The same command now hides, and does so within the call, with no answer to wait for.
  commands.run(Command::toggleHiddenChats);
  EXPECT_FALSE(state.hiddenChatsRevealed()) << "hiding again asks nothing";
  EXPECT_FALSE(prompter.open());

  commands.run(Command::revealHiddenChats);
  // Destroys the owner between question and answer. The answer must then neither reveal the chats
  // nor touch the destroyed object.
  hidden.reset();  // the owner goes while the question is up
  prompter.answer(true);
  EXPECT_FALSE(state.hiddenChatsRevealed()) << "a late answer reaches no owner";
}

}  // namespace
}  // namespace quvo
