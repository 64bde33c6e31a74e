// The launch sequence against the local fixture web client, under the test's X server.
#include "web/WebTestSupport.h"

#include "shell/AppDelegate.h"
#include "shell/LaunchedApp.h"
#include "web/WebController.h"
#include "model/CommandTable.h"
#include "shell/PanicKeyRegistrar.h"
#include "shell/Pages.h"
#include "shell/NumberCommands.h"
#include "shell/FeatureTimer.h"
#include "shell/MainWindowController.h"
#include "shield/Auth.h"
#include "support/ManualClock.h"
#include "support/ui/Seen.h"
#include "shield/GlobalHotKey.h"
#include "web/Notifier.h"

namespace quvo {
namespace {

using test::fixture;
using test::spinUntil;

// Answers unlock prompts as told and records their reasons.
struct ScriptedPrompter : Auth::Prompter {
  bool available() override { return true; }
  void ask(const std::string& reason, std::function<void(bool)> done) override {
    reasons.push_back(reason);
    Glib::signal_idle().connect_once([this, done] { done(answer); });
  }
  std::vector<std::string> reasons;
  bool answer = true;
};

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture();
    fixture().clearRequests();
    launched = std::make_unique<test::LaunchedApp>(clock(), test::DesktopStandIns{.prompter = &prompter});
    launched->trustFixture();
  }
  void TearDown() override { launched.reset(); }
  // The clock the application runs on.
  virtual Clock& clock() { return Clock::shared(); }

  void trustFixture(const std::string& id) { launched->trustFixture(id); }

  // Starts the application the way a launch does and returns its controller.
  AppDelegate& launch(bool backgroundTest) {
    AppDelegate& d = launched->launch("app.quvo.QuvoTest", backgroundTest);
    app = launched->app;
    return d;
  }
  Preferences& prefs() { return launched->stores.prefs; }
  AppState& state() { return launched->stores.state; }
  Accounts& accounts() { return launched->stores.accounts; }
  bool homeRequested() const {
    for (const auto& r : fixture().requests()) {
      if (r.path == "/") return true;
    }
    return false;
  }

  ScriptedPrompter prompter;
  Glib::RefPtr<Gtk::Application> app;
  std::unique_ptr<test::LaunchedApp> launched;
};

TEST_F(LaunchTest, FirstLaunchLocksPromptsAndLoadsThePageBehindTheLock) {
  AppDelegate& d = launch(false);
  EXPECT_TRUE(prefs().lockEnabled()) << "App Lock is switched on at the first launch";
  EXPECT_EQ(prefs().defaults().object("lockOnByDefault"), DefaultsValue(true));
  EXPECT_TRUE(state().locked());
  ASSERT_NE(d.mainWindow(), nullptr);
  EXPECT_EQ(state().cover(), Cover::of(Cover::Kind::locked));
  EXPECT_TRUE(d.mainWindow()->coverShown());
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(d.mainWindow()->web().webView())))
      << "the page is hidden under the lock";

  ASSERT_TRUE(spinUntil([&] { return !prompter.reasons.empty(); }));
  EXPECT_EQ(prompter.reasons.front(), "unlock your chats");
  ASSERT_TRUE(test::waitFor("the unlock", [&] { return !state().locked(); }, [&] { return test::coverSeen(state()); }));
  EXPECT_TRUE(spinUntil([&] { return homeRequested(); }));
  EXPECT_TRUE(test::waitFor(
      "no cover", [&] { return state().cover() == Cover::of(Cover::Kind::none); },
      [&] { return test::coverSeen(state()); }));
  EXPECT_TRUE(test::waitFor(
      "the cover to go once the page is ready", [&] { return !d.mainWindow()->coverShown(); },
      [&] { return test::coverSeen(state()); }));
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(d.mainWindow()->web().webView())));
  EXPECT_EQ(d.panicKeys()->signature(), "true-14-1835008") << "the panic key was registered (or tried) at launch";
}

TEST_F(LaunchTest, BackgroundTestNeitherLocksNorPrompts) {
  AppDelegate& d = launch(true);
  EXPECT_FALSE(state().locked());
  test::spinFor(1.0);
  EXPECT_TRUE(prompter.reasons.empty());
  EXPECT_FALSE(d.notifier()->requested()) << "no notification request under --background-test";
}

TEST_F(LaunchTest, DoNotDisturbAtLaunchLoadsNothing) {
  prefs().dndUntil = clock().now() + 3600;
  launch(true);
  EXPECT_TRUE(state().dnd());
  test::spinFor(2.0);
  EXPECT_FALSE(homeRequested());
  EXPECT_EQ(state().cover(), Cover::of(Cover::Kind::dnd));
  launched->delegate->featureTimer()->setDND(std::nullopt);  // turning it off loads the pages again
  EXPECT_FALSE(state().dnd());
  EXPECT_TRUE(spinUntil([&] { return homeRequested(); }));
}

TEST_F(LaunchTest, PanicKeySettingsRegisterOnceAcrossManyApplies) {
  AppDelegate& d = launch(true);
  GlobalHotKey* first = d.panicKeys()->key();
  for (int i = 0; i < 50; ++i) d.applyPreferences();
  EXPECT_EQ(d.panicKeys()->key(), first) << "unchanged settings never register the key again";
  prefs().panicEnabled = false;
  d.applyPreferences();
  EXPECT_EQ(d.panicKeys()->key(), nullptr);
  EXPECT_EQ(d.panicKeys()->signature(), "false-14-1835008");
}

TEST_F(LaunchTest, NotificationClickWhileLockedIsReplayedAfterTheUnlock) {
  prompter.answer = false;
  AppDelegate& d = launch(false);
  ASSERT_TRUE(spinUntil([&] { return !prompter.reasons.empty(); }));
  ASSERT_TRUE(state().locked());
  d.openFromNotification("m1", "main");
  d.openFromNotification("m2", "main");
  ASSERT_TRUE(d.pendingNotificationClick().has_value());
  EXPECT_EQ(d.pendingNotificationClick()->first, "m2") << "only the last click is kept";
  prompter.answer = true;
  d.reveal();
  ASSERT_TRUE(test::waitFor("the unlock", [&] { return !state().locked(); }, [&] { return test::coverSeen(state()); }));
  EXPECT_FALSE(d.pendingNotificationClick().has_value());
}

// The prompt Quvo offers at launch is for the lock it started with: opened sooner, and a
// panic cover up by the time the offer is due, nothing asks to lift the cover on its own.
TEST_F(LaunchTest, TheLaunchPromptNeverComesForALaterPanicCover) {
  prompter.answer = true;
  AppDelegate& d = launch(false);
  ASSERT_TRUE(state().locked());
  d.reveal();
  ASSERT_TRUE(test::waitFor(
      "the unlock", [&] { return !state().locked() && !launched->desktop.auth.inFlight(); },
      [&] { return test::coverSeen(state()); }));
  const std::size_t asked = prompter.reasons.size();
  state().panic = true;
  test::spinFor(1.5);
  EXPECT_TRUE(state().panic()) << "the cover stays until the user asks";
  EXPECT_EQ(prompter.reasons.size(), asked);
}

// A notification clicked while the chats are covered: the unlock is asked, and only once
// it is given does the clicked chat open in the page. A panic cover without App Lock is
// lifted without a password.
TEST_F(LaunchTest, ANotificationClickedWhileLockedOrInPanicAsksToUnlockThenOpensTheChat) {
  prompter.answer = false;
  AppDelegate& d = launch(false);
  ASSERT_TRUE(spinUntil([&] { return !prompter.reasons.empty(); }));
  ASSERT_TRUE(state().locked());
  WebController& web = d.pages().active();
  ASSERT_TRUE(test::waitFor(
      "the page to load behind the lock", [&] { return web.loadState().kind == LoadState::Kind::ready; },
      [&] { return test::loadSeen(web); }));
  std::vector<std::string> ids;
  web.signalNotification().connect([&](const WebNotification& n) { ids.push_back(n.id); });
  auto page = [&](const std::string& code) { return test::evaluate(web, "String(" + code + ")", nullptr).text; };
  // The page announces a message from the chat; its notification is clicked.
  auto click = [&](const std::string& chat) {
    const size_t before = ids.size();
    page("window.fixture.notify(" + nlohmann::json(chat).dump() + ", 'hello')");
    EXPECT_TRUE(spinUntil([&] { return ids.size() > before; })) << chat;
    if (ids.size() > before) d.openFromNotification(ids.back(), "main");
  };
  auto opened = [&](const std::string& chat) {
    return spinUntil([&] { return page("window.fixture.openChatName()") == chat; });
  };

  struct Case {
    const char* what;
    bool locked, panic, lockEnabled;
    bool answer;       // the unlock prompt's answer
    bool asked;        // whether the unlock is asked
    const char* chat;  // the chat whose notification is clicked
    bool opens;
  };
  const std::vector<Case> cases = {
      {"locked, unlock refused", true, false, true, false, true, "Alice Example", false},
      {"locked, unlocked", true, false, true, true, true, "Bob Stone", true},
      {"in panic with App Lock", false, true, true, true, true, "Carol Diaz", true},
      {"in panic without App Lock", false, true, false, true, false, "Alice Example", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prefs().lockEnabled = c.lockEnabled;
    state().locked = c.locked;
    state().panic = c.panic;
    page("window.fixture.openChat('Dev Team')");
    prompter.answer = c.answer;
    // A prompt still open (the one at launch, or one offered when the window became active
    // on the shared X server) would take the click's request in its place.
    ASSERT_TRUE(spinUntil([&] { return !launched->desktop.auth.inFlight(); }));
    const size_t asked = prompter.reasons.size();
    click(c.chat);
    if (c.asked) {
      ASSERT_TRUE(spinUntil([&] { return prompter.reasons.size() > asked; }));
      EXPECT_EQ(prompter.reasons.back(), "unlock your chats");
    }
    if (c.opens) {
      EXPECT_TRUE(opened(c.chat));
      EXPECT_FALSE(state().blocked());
    } else {
      // The page runs calls in order: an open sent on the refusal would land before this look.
      ASSERT_TRUE(spinUntil([&] { return !launched->desktop.auth.inFlight(); }));
      EXPECT_EQ(page("window.fixture.openChatName()"), "Dev Team") << "nothing opens while still locked";
      EXPECT_TRUE(state().locked());
    }
    if (!c.asked) {
      EXPECT_EQ(prompter.reasons.size(), asked) << "revealed without a password";
    }
  }
}

}  // namespace
}  // namespace quvo

namespace quvo {
namespace {

TEST_F(LaunchTest, SwitchingNumbersShowsOnePageAndAnnouncesOnlyARealChange) {
  const std::string work = accounts().add("Work")->id;
  trustFixture(work);
  AppDelegate& d = launch(true);
  ASSERT_EQ(d.pages().all().size(), 2u);
  d.numbers()->switchNumber(work, true);
  EXPECT_EQ(accounts().activeID(), work);
  ASSERT_TRUE(state().toast().has_value());
  EXPECT_EQ(state().toast()->text, "Work");
  for (const auto& [id, c] : d.pages().all()) EXPECT_EQ(c->isActive(), id == work) << id;
  EXPECT_EQ(&d.mainWindow()->web(), d.pages().all().at(work).get());

  state().toast = std::nullopt;
  d.numbers()->switchNumber(work, true);
  EXPECT_FALSE(state().toast().has_value()) << "switching to the shown number announces nothing";
  d.numbers()->switchNumber("no-such-number", true);
  EXPECT_EQ(accounts().activeID(), work);
  d.numbers()->switchNumber("main", false);
  EXPECT_FALSE(state().toast().has_value()) << "not announced when asked not to";
  EXPECT_EQ(accounts().activeID(), "main");
}

TEST_F(LaunchTest, ASecondActivationBringsTheWindowBack) {
  AppDelegate& d = launch(true);
  d.mainWindow()->window().hide();
  app->activate();  // what a second launch of the single instance arrives as
  EXPECT_TRUE(d.mainWindow()->window().get_visible());
}

}  // namespace
}  // namespace quvo

namespace quvo {
namespace {

TEST_F(LaunchTest, LockOnLaunchOffStartsUnlockedWithoutAPrompt) {
  prefs().defaults().set("lockOnByDefault", DefaultsValue(true));
  prefs().lockEnabled = true;
  prefs().lockOnLaunch = false;
  launch(false);
  EXPECT_FALSE(state().locked());
  test::spinFor(1.0);
  EXPECT_TRUE(prompter.reasons.empty());
}

// The application on a clock the test moves.
class LaunchTimedTest : public LaunchTest {
 protected:
  Clock& clock() override { return manual; }
  test::ManualClock manual;
};

TEST_F(LaunchTimedTest, OtherNumbersLoadOneAndAHalfSecondsApart) {
  for (const char* name : {"Two", "Three", "Four"}) trustFixture(accounts().add(name)->id);
  AppDelegate& d = launch(true);
  auto loading = [&] {
    int n = 0;
    for (const auto& [id, c] : d.pages().all()) {
      if (webkit_web_view_get_uri(c->webView())) ++n;
    }
    return n;
  };
  ASSERT_TRUE(spinUntil([&] { return loading() == 1; })) << "the shown number loads at once";
  for (int k = 1; k <= 3; ++k) {
    manual.advance(1.4);
    test::spinFor(0.3);
    EXPECT_EQ(loading(), k) << "too early at step " << k;
    manual.advance(0.1);
    EXPECT_TRUE(spinUntil([&] { return loading() == k + 1; })) << "step " << k;
  }
}

}  // namespace
}  // namespace quvo
