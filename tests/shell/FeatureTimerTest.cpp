// Do Not Disturb, due reminders and a clicked reminder, on a clock the test moves, with the
// numbers' pages on the local stand-in of the web client.
#include "model/NotificationSoundHost.h"
#include "platform/Log.h"
#include "shell/FeatureTimer.h"
#include "model/L.h"
#include "shell/Pages.h"
#include "shield/Guardian.h"
#include "shield/StandIns.h"
#include "support/QuietNotifications.h"
#include "support/RecordingPanels.h"
#include "support/TestDesktop.h"
#include "web/Notifier.h"
#include "web/NotificationServer.h"
#include "web/WebTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace quvo {
namespace {

using test::EventLog;
using test::spinUntil;

using test::ShownServer;
using NoSounds = test::RecordingSounds;

// Runs what the main loop has ready until nothing is: an alert's answer, a page's reply.
void drain() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

bool blank(WebController& c) {
  const char* uri = webkit_web_view_get_uri(c.webView());
  return uri && std::string(uri) == "about:blank" && !webkit_web_view_is_loading(c.webView());
}

std::string uriOf(WebController& c) {
  const char* uri = webkit_web_view_get_uri(c.webView());
  return uri ? uri : "";
}

// Waits until the number's language cookie is stored. The cookie store answers in order,
// so once a look finds it, and a look asked after that one's answer finds it again, the
// answer to the load that set it has been handled too.
bool languageCookieStored(WebController& c) {
  WebKitCookieManager* manager = webkit_website_data_manager_get_cookie_manager(
      webkit_web_context_get_website_data_manager(webkit_web_view_get_context(c.webView())));
  int found = 0;
  return spinUntil(
      [&] {
        // Shared with the callback: its answer may come after this wait gave up.
        struct Look {
          bool done = false;
          bool found = false;
        };
        auto look = std::make_shared<Look>();
        webkit_cookie_manager_get_all_cookies(
            manager, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              std::unique_ptr<std::shared_ptr<Look>> held(static_cast<std::shared_ptr<Look>*>(data));
              Look& look = **held;
              GList* cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
              for (GList* item = cookies; item; item = item->next) {
                auto* cookie = static_cast<SoupCookie*>(item->data);
                if (g_strcmp0(soup_cookie_get_name(cookie), "wa_web_lang_pref") == 0) look.found = true;
              }
              g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
              look.done = true;
            },
            new std::shared_ptr<Look>(look));
        spinUntil([&] { return look->done; });
        found = look->found ? found + 1 : 0;
        return found >= 2;
      });
}

class FeatureTimerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::ensureGtk();
    test::fixture();
  }

  FeatureTimerTest() {
    test::fixture().clearRequests();
    pages.signalMade().connect([](WebController& c) {
      test::trustFixtureCertificate(test::fixture(), webkit_web_view_get_context(c.webView()));
    });
    guardian = std::make_unique<Guardian>(prefs, state, clock, desktop.auth, test::standInSources());
    auto server = std::make_unique<ShownServer>();
    shown = server.get();
    notifier = std::make_unique<Notifier>(std::move(server), sounds, prefs, state, stores.accounts, clock);
    // The window and number commands are other owners'; here they only say they ran.
    others.push_back(stores.services.commands.add(Command::showMainWindow,
                                                  [this](const CommandArgs&) { log.push_back("show"); }));
    others.push_back(stores.services.commands.add(Command::selectNumber, [this](const CommandArgs& args) {
      log.push_back("select " + args.text.value_or("?"));
      stores.accounts.setActive(*args.text);
    }));
    timer = std::make_unique<FeatureTimer>(stores.services, desktop.services.panels, pages, *notifier, *guardian);
  }
  ~FeatureTimerTest() override { Log::setSink({}); }

  bool homeRequested() const {
    for (const auto& r : test::fixture().requests()) {
      if (r.path == "/") return true;
    }
    return false;
  }

  test::ManualClock clock{1'800'000'000.0};
  test::FreshStores stores{clock};
  Preferences& prefs = stores.prefs;
  AppState& state = stores.state;
  EventLog log;
  test::StandInPrompter prompter{log};
  test::RecordingPanels panels;
  test::TestDesktop desktop{{.panels = &panels, .prompter = &prompter}};
  Pages pages{stores.services, desktop.services};
  NoSounds sounds;
  ShownServer* shown = nullptr;
  std::unique_ptr<Guardian> guardian;
  std::unique_ptr<Notifier> notifier;
  std::vector<CommandTable::Registration> others;
  std::unique_ptr<FeatureTimer> timer;
};

// The fault: a page whose load was on its way (waiting for its language cookie, or
// staggered behind the shown one) brings the web client back behind the cover.
TEST_F(FeatureTimerTest, DoNotDisturbLeavesEveryPageBlankEvenWithLoadsOnTheirWay) {
  stores.accounts.add("Work");
  for (const auto& account : stores.accounts.all()) pages.controller(account);
  pages.loadAll();  // the shown number now waits for its cookie, the other for its turn
  // Every address a page is sent to from the start of Do Not Disturb on.
  std::vector<std::string> addresses;
  for (const auto& [id, c] : pages.all()) {
    g_signal_connect(c->webView(), "notify::uri", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer seen) {
                       const char* uri = webkit_web_view_get_uri(view);
                       static_cast<std::vector<std::string>*>(seen)->push_back(uri ? uri : "");
                     }),
                     &addresses);
  }
  // The views outlive this test's body: unhooked however it ends, a failed wait included.
  struct Unhook {
    Pages& pages;
    std::vector<std::string>& addresses;
    ~Unhook() {
      for (const auto& [id, c] : pages.all()) g_signal_handlers_disconnect_by_data(c->webView(), &addresses);
    }
  } unhook{pages, addresses};
  timer->setDND(60);
  ASSERT_TRUE(state.dnd());
  for (const auto& [id, c] : pages.all()) EXPECT_TRUE(spinUntil([&] { return blank(*c); })) << id;

  clock.advance(Pages::kStaggerSeconds * 2);  // the other number's turn comes and goes
  ASSERT_TRUE(languageCookieStored(pages.active())) << "the cookie the shown number waited for";
  drain();
  for (const auto& [id, c] : pages.all()) EXPECT_TRUE(blank(*c)) << id;
  for (const auto& address : addresses) EXPECT_EQ(address, "about:blank");
  EXPECT_FALSE(homeRequested());
}

TEST_F(FeatureTimerTest, LengthsOfDoNotDisturbAndTheOnesRefused) {
  std::vector<std::string> lines;
  Log::setSink([&](const std::string& line) { lines.push_back(line); });
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::optional<double> minutes;
    std::optional<double> fromNow;  // the stored end time less now; none: left as it was
  };
  const std::vector<Case> cases = {
      {"off", std::nullopt, std::nullopt},  // checked apart: it stores 0
      {"zero minutes ends it now", 0.0, 0.0},
      {"an hour", 60.0, 3600.0},
      {"the largest integer means ten years", static_cast<double>(INT_MAX), FeatureTimer::kTenYears},
      {"not a number", std::nan(""), std::nullopt},
      {"infinite", inf, std::nullopt},
      {"minus infinite", -inf, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double before = clock.now() + 1234;
    prefs.dndUntil = before;
    lines.clear();
    timer->setDND(c.minutes);
    if (!c.minutes) {
      EXPECT_EQ(prefs.dndUntil(), 0.0);
      EXPECT_FALSE(state.dnd());
    } else if (!c.fromNow) {
      EXPECT_EQ(prefs.dndUntil(), before);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_TRUE(lines.front().starts_with("Quvo: Do Not Disturb")) << lines.front();
    } else {
      EXPECT_EQ(prefs.dndUntil(), clock.now() + *c.fromNow);
      EXPECT_EQ(state.dnd(), *c.fromNow > 0);
      EXPECT_TRUE(lines.empty());
    }
  }
}

// Each reminder is posted once, at its time, also when Quvo starts again in between; the
// marks of one tick are written together.
TEST_F(FeatureTimerTest, RemindersFireOnceEachAcrossARestart) {
  const auto past = ScheduledMessage::make("15550001", "Sam", "Hi", clock.now() - 5, std::nullopt);
  const auto now = ScheduledMessage::make("15550002", "Kim", "Hello", clock.now(), std::nullopt);
  const auto later = ScheduledMessage::make("15550003", "Lee", "Hey", clock.now() + 100, std::nullopt);
  prefs.setScheduledMessages({later, now, past}, clock);
  int writes = 0;
  prefs.scheduledMessagesData.signalChanged().connect([&] { ++writes; });

  timer->start();
  EXPECT_EQ(shown->shown, (std::vector<std::string>{"scheduled-" + past.id, "scheduled-" + now.id}));
  EXPECT_EQ(writes, 1) << "two reminders due in one tick: one write";
  ASSERT_TRUE(state.toast().has_value());
  EXPECT_NE(state.toast()->text.find("Kim"), std::string::npos) << "the last toast stays";
  // It names where reminders are kept: the settings' Chat Tools pane, not a menu that exists
  // nowhere.
  EXPECT_NE(state.toast()->text.find("Settings › " + L::t("Chat Tools")), std::string::npos) << state.toast()->text;

  // Quvo starts again: a new timer on settings read back from the store.
  timer.reset();
  CommandTable commands;
  Preferences again{stores.defaults, {"en"}};
  AppState againState{again, clock};
  AppServices services{again, againState, stores.accounts, clock, commands, stores.ui};
  FeatureTimer restarted(services, panels, pages, *notifier, *guardian);
  restarted.start();
  clock.advance(60);
  EXPECT_EQ(shown->shown.size(), 2u) << "nothing posted twice after the restart";
  clock.advance(100);
  EXPECT_EQ(shown->shown.back(), "scheduled-" + later.id);
  clock.advance(60);
  EXPECT_EQ(shown->shown.size(), 3u);
  for (const auto& m : again.scheduledMessages()) EXPECT_TRUE(m.notified) << m.label;
}

// The fault: a tick every 20 s wakes Quvo all day for reminders hours away. One timer waits
// for the soonest thing due, and is set anew, never added to, when the settings change.
TEST_F(FeatureTimerTest, OneTimerWaitsForTheSoonestThingDue) {
  const size_t before = clock.pendingCount();
  const auto evening = ScheduledMessage::make("15550004", "Max", "Later", clock.now() + 8 * 3600, std::nullopt);
  prefs.setScheduledMessages({evening}, clock);
  timer->start();
  EXPECT_EQ(clock.pendingCount(), before + 1);
  int ticks = 0;
  timer->signalTicked().connect([&] { ++ticks; });
  prefs.notificationsPausedUntil = clock.now() + 1800;
  EXPECT_EQ(clock.pendingCount(), before + 1) << "set anew, not added to";
  clock.advance(1799);
  EXPECT_EQ(ticks, 1) << "the pause's start is told at once, and nothing else ran";
  clock.advance(1);
  EXPECT_EQ(ticks, 2) << "the pause ended at its time";
  EXPECT_TRUE(shown->shown.empty());
  clock.advance(8 * 3600 - 1800);
  EXPECT_EQ(shown->shown, std::vector<std::string>{"scheduled-" + evening.id});
  clock.advance(60);  // the reminder's toast goes
  EXPECT_EQ(clock.pendingCount(), before) << "nothing left to wait for";
}

// A reminder's click in every state: what is asked, and whether its chat opens.
TEST_F(FeatureTimerTest, AClickedReminderOpensItsChatOnlyOnceUnblockedAndAgreed) {
  const std::string work = stores.accounts.add("Work")->id;
  const std::string unlock = "prompt unlock your chats";
  const std::string selectWork = "select " + work;
  struct Case {
    const char* what;
    bool locked, panic, lockEnabled, dnd, removed;
    bool unlockAnswer;  // when the unlock is asked
    int alertButton;    // the answer to the removed number's question
    EventLog log;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"unlocked", false, false, true, false, false, true, 0, {"show", selectWork}, true},
      {"locked, then unlocked", true, false, true, false, false, true, 0, {"show", unlock, selectWork}, true},
      {"locked, unlock refused", true, false, true, false, false, false, 0, {"show", unlock}, false},
      {"panic with App Lock", false, true, true, false, false, true, 0, {"show", unlock, selectWork}, true},
      {"panic without App Lock: no password", false, true, false, false, false, true, 0, {"show", selectWork}, true},
      {"Do Not Disturb ends first", false, false, true, true, false, true, 0, {"show", selectWork}, true},
      {"number removed, Open", false, false, true, false, true, true, 0, {"show"}, true},
      {"number removed, Cancel", false, false, true, false, true, true, 1, {"show"}, false},
      {"locked and number removed, Open", true, false, true, false, true, true, 0, {"show", unlock}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stores.accounts.setActive(Accounts::kMainID);
    timer->setDND(c.dnd ? std::optional<double>(60) : std::nullopt);
    prefs.lockEnabled = c.lockEnabled;
    state.locked = c.locked;
    state.panic = c.panic;
    const auto reminder = ScheduledMessage::make("15550009", "+15550009", "On my way", clock.now() - 1,
                                                 c.removed ? std::optional<std::string>("0BAD0000-0000-4000-8000-000000000000") : work);
    const auto other = ScheduledMessage::make("15550010", "+15550010", "Later", clock.now() + 3600, std::nullopt);
    prefs.setScheduledMessages({reminder, other}, clock);
    pages.active().unload();
    log.clear();
    panels.messages.clear();
    panels.button = c.alertButton;

    EXPECT_TRUE(stores.services.commands.run(Command::openScheduled, CommandArgs{{}, {}, reminder.id}));
    if (prompter.open()) prompter.answer(c.unlockAnswer);
    drain();
    EXPECT_EQ(log, c.log);
    if (c.removed && (c.unlockAnswer || !c.locked)) {
      ASSERT_EQ(panels.messages.size(), 1u);
      EXPECT_EQ(panels.messages[0].title, "Open it from “My WhatsApp”?");
      EXPECT_EQ(panels.messages[0].buttons, (std::vector<std::string>{"Open", "Cancel"}));
    } else {
      EXPECT_TRUE(panels.messages.empty());
    }
    auto opened = [&] { return uriOf(pages.active()).find("/send?phone=15550009") != std::string::npos; };
    std::vector<std::string> left;
    for (const auto& m : prefs.scheduledMessages()) left.push_back(m.id);
    if (c.opens) {
      EXPECT_TRUE(spinUntil(opened)) << uriOf(pages.active());
      EXPECT_EQ(uriOf(pages.active()), *WebClient::sendAddress("15550009", "On my way")) << "with the text typed in";
      EXPECT_EQ(stores.accounts.activeID(), c.removed ? Accounts::kMainID : work);
      EXPECT_EQ(left, std::vector<std::string>{other.id}) << "the opened reminder leaves the list";
      EXPECT_FALSE(state.blocked());
      EXPECT_FALSE(state.dnd());
      // Do Not Disturb's end loads the shown number again; its cookie is set before the
      // test moves on, so no answer of the cookie store arrives after its page is gone.
      if (c.dnd) {
        EXPECT_TRUE(languageCookieStored(*pages.existing(Accounts::kMainID)));
      }
    } else {
      EXPECT_FALSE(opened()) << uriOf(pages.active());
      EXPECT_EQ(left, (std::vector<std::string>{reminder.id, other.id}));
    }
  }
}

TEST_F(FeatureTimerTest, TheRemovedNumbersQuestionAnsweredLateOpensNothing) {
  struct Case {
    const char* what;
    std::function<void(const ScheduledMessage&)> meanwhile;
  };
  const std::vector<Case> cases = {
      {"Quvo locked while the question was up", [&](const ScheduledMessage&) { state.locked = true; }},
      {"the reminder deleted meanwhile", [&](const ScheduledMessage&) { prefs.setScheduledMessages({}, clock); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state.locked = false;
    const auto reminder = ScheduledMessage::make("15550009", "+15550009", "On my way", clock.now() - 1,
                                                 std::optional<std::string>("0BAD0000-0000-4000-8000-000000000000"));
    prefs.setScheduledMessages({reminder}, clock);
    pages.active().unload();
    panels.button = 0;
    panels.messages.clear();
    timer->openScheduled(reminder.id);
    ASSERT_EQ(panels.messages.size(), 1u) << "asked";
    c.meanwhile(reminder);
    drain();
    EXPECT_EQ(uriOf(pages.active()).find("/send?phone="), std::string::npos);
  }
}

TEST_F(FeatureTimerTest, AReminderNoLongerListedDoesNothingAtAll) {
  const auto reminder = ScheduledMessage::make("15550009", "+15550009", "Hi", clock.now() - 1, std::nullopt);
  prefs.setScheduledMessages({reminder}, clock);
  EXPECT_TRUE(stores.services.commands.check(Command::openScheduled, CommandArgs{{}, {}, reminder.id}).enabled);
  prefs.setScheduledMessages({}, clock);
  state.locked = true;
  EXPECT_FALSE(stores.services.commands.check(Command::openScheduled, CommandArgs{{}, {}, reminder.id}).enabled);
  timer->openScheduled(reminder.id);
  EXPECT_TRUE(log.empty()) << "neither the window nor the unlock";
  EXPECT_FALSE(prompter.open());
}

}  // namespace
}  // namespace quvo
