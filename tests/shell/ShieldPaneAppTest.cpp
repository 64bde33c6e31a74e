// The Shield & Lock pane in the launched application: Lock Now with App Lock off opens it,
// its App Lock switch (behind the password) is what Lock Now obeys afterwards, and its
// recorder makes the application's own panic key let go while it listens, with no apply
// of the settings taking it back meanwhile.
#include "web/WebTestSupport.h"

#include "model/CommandTable.h"
#include "settings/SettingsWindow.h"
#include "settings/ShieldSettings.h"
#include "shell/AppDelegate.h"
#include "shell/LaunchedApp.h"
#include "shell/PanicKeyRegistrar.h"
#include "shield/Auth.h"
#include "shield/GlobalHotKey.h"
#include "support/ui/FakeNotificationServer.h"
#include "support/ui/Seen.h"

namespace quvo {
namespace {

using test::spinUntil;
using Tab = SettingsWindow::Tab;

struct AnsweringPrompter : Auth::Prompter {
  bool available() override { return true; }
  void ask(const std::string& reason, std::function<void(bool)> done) override {
    reasons.push_back(reason);
    Glib::signal_idle().connect_once([done] { done(true); });
  }
  std::vector<std::string> reasons;
};

class ShieldPaneAppTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::usePrivateSessionBus(); }

  void SetUp() override {
    test::fixture();
    launched = std::make_unique<test::LaunchedApp>(test::DesktopStandIns{.prompter = &prompter});
  }
  void TearDown() override { launched.reset(); }

  Preferences& prefs() { return launched->stores.prefs; }
  AppState& state() { return launched->stores.state; }
  SettingsWindow* settings() {
    for (Gtk::Window* w : launched->app->get_windows()) {
      if (auto* s = dynamic_cast<SettingsWindow*>(w)) return s;
    }
    return nullptr;
  }
  ShieldSettings* pane() {
    if (!settings()) return nullptr;
    auto children = settings()->shieldSlot().get_children();
    return children.empty() ? nullptr : dynamic_cast<ShieldSettings*>(children.front());
  }

  // Moves the settings window off screen, where no pointer can move the focus to it or away
  // from it (which would end a recording early), and waits until it is there and whatever
  // focus change the move brings has been handled.
  ::testing::AssertionResult offScreen() {
    settings()->move(-4000, -4000);
    // Where the move puts the window itself depends on the frame the toolkit draws around
    // it; what matters is that none of it is left on the screen.
    const auto where = [&] {
      int x = 0;
      int y = 0;
      settings()->get_window()->get_root_origin(x, y);
      return std::make_pair(x, y);
    };
    auto moved = test::waitFor(
        "the settings window off screen",
        [&] {
          const auto [x, y] = where();
          return x + settings()->get_width() <= 0 && y + settings()->get_height() <= 0;
        },
        [&] {
          const auto [x, y] = where();
          return "the window at " + std::to_string(x) + "," + std::to_string(y) + "; " + test::focusSeen();
        });
    // The server sent any crossing and focus events of the move before it answers this.
    gdk_display_sync(gdk_display_get_default());
    test::settle();
    return moved;
  }

  AnsweringPrompter prompter;
  std::unique_ptr<test::LaunchedApp> launched;
};

TEST_F(ShieldPaneAppTest, LockNowOpensThePaneWhoseSwitchTurnsAppLockOn) {
  AppDelegate& d = launched->launch("app.quvo.QuvoShieldPaneTest", true);
  // The first launch switches App Lock on once; this user switched it off since.
  prefs().lockEnabled = false;
  d.commands().run(Command::lockNow);
  ASSERT_TRUE(spinUntil([&] { return settings() && settings()->get_visible(); }));
  EXPECT_EQ(settings()->selected(), Tab::shieldAndLock);
  ASSERT_NE(pane(), nullptr) << "tab 1 holds the Shield & Lock pane";
  EXPECT_EQ(&settings()->pane(Tab::shieldAndLock), &settings()->shieldSlot());
  EXPECT_FALSE(state().locked());

  pane()->switchRow("lockEnabled")->toggle().set_active(true);
  ASSERT_TRUE(spinUntil([&] { return prefs().lockEnabled(); }));
  EXPECT_EQ(prompter.reasons, (std::vector<std::string>{"turn on App Lock"}));
  d.commands().run(Command::lockNow);
  EXPECT_TRUE(state().locked()) << "Lock Now locks once App Lock is on";
}

TEST_F(ShieldPaneAppTest, TheRecorderHoldsOffTheApplicationsPanicKeyUntilItStops) {
  // A panic key of this test's own: the other application tests beside it hold the default.
  prefs().panicKeyCode = std::int64_t{7};  // X
  prefs().panicDisplay = std::string("Ctrl+Alt+Super+X");
  AppDelegate& d = launched->launch("app.quvo.QuvoShieldPaneTest", true);
  ASSERT_TRUE(spinUntil([&] { return d.panicKeys()->key() != nullptr; })) << "Ctrl+Alt+Super+X registered at launch";
  d.commands().run(Command::openSettings, CommandArgs{static_cast<int>(Tab::shieldAndLock), {}, {}});
  ASSERT_TRUE(spinUntil([&] { return pane() && pane()->get_mapped(); }));

  ASSERT_TRUE(offScreen());

  int attempts = 0;
  d.panicKeys()->signalPanicKey().connect([&] { ++attempts; });
  pane()->recorder().startRecording();
  EXPECT_EQ(d.panicKeys()->key(), nullptr);
  const int suspended = attempts;
  // Settings changed meanwhile are applied as usual, the panic key's own among them.
  prefs().hideFromCapture = false;
  prefs().panicModifiers = std::uint64_t{GlobalHotKey::kCommand | GlobalHotKey::kOption};
  d.applyPreferences();
  prefs().panicModifiers = std::uint64_t{0x1C0000};
  d.applyPreferences();
  test::spinFor(0.2);
  ASSERT_TRUE(pane()->recorder().recording());
  EXPECT_EQ(d.panicKeys()->key(), nullptr) << "an apply took the key back while recording";
  EXPECT_EQ(attempts, suspended);

  pane()->recorder().stopRecording();
  ASSERT_NE(d.panicKeys()->key(), nullptr);
  EXPECT_EQ(d.panicKeys()->key()->accelerator(), "<Control><Alt><Super>x");
  EXPECT_EQ(attempts, suspended + 1) << "registered once, when the recorder stopped";

  // Another tab, or the window closed, while recording gives the key back.
  struct Leave {
    const char* name;
    std::function<void()> leave;
  };
  const std::vector<Leave> leaves = {
      {"another tab", [&] { settings()->select(Tab::privacy); }},
      {"the window closed", [&] { settings()->close(); }},
  };
  for (const auto& l : leaves) {
    SCOPED_TRACE(l.name);
    d.commands().run(Command::openSettings, CommandArgs{static_cast<int>(Tab::shieldAndLock), {}, {}});
    ASSERT_TRUE(spinUntil([&] { return pane()->get_mapped(); }));
    ASSERT_TRUE(offScreen());
    pane()->recorder().startRecording();
    ASSERT_EQ(d.panicKeys()->key(), nullptr);
    l.leave();
    ASSERT_TRUE(spinUntil([&] { return !pane()->recorder().recording(); }));
    EXPECT_NE(d.panicKeys()->key(), nullptr);
  }
}

}  // namespace
}  // namespace quvo
