// Hidden chats: the rules of hiding, unhiding, showing for five minutes and hiding again, on
// a clock the test moves; then the whole path in the launched application on the local
// stand-in of the web client, from the page's chat menu and row lock to the stored list.
#include "web/WebTestSupport.h"

#include "model/CommandTable.h"
#include "shell/AppDelegate.h"
#include "shell/HiddenChats.h"
#include "shell/LaunchedApp.h"
#include "shell/Pages.h"
#include "shield/StandIns.h"
#include "support/TestDesktop.h"
#include "support/ui/FakeNotificationServer.h"
#include "support/ui/Input.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quvo {
namespace {

using nlohmann::json;
using test::EventLog;
using test::spinUntil;

using Hashes = std::vector<std::string>;

class HiddenChatsTest : public ::testing::Test {
 protected:
  test::ManualClock clock{1'800'000'000.0};
  test::FreshStores stores{clock};
  Preferences& prefs = stores.prefs;
  AppState& state = stores.state;
  EventLog log;
  test::StandInPrompter prompter{log};
  test::TestDesktop desktop{{.prompter = &prompter}};
  Pages pages{stores.services, desktop.services};
  HiddenChats hidden{prefs, state, clock, desktop.auth, pages, stores.services.commands};
};

// The page's own chat menu: what the list becomes, whether shown hidden chats are hidden
// again, and that only unhiding asks for the password.
TEST_F(HiddenChatsTest, ThePagesMenuRequests) {
  struct Case {
    const char* what;
    Hashes before;
    bool locked, panic;
    std::string fingerprint;
    bool unhide;
    std::optional<bool> answer;  // none: no prompt expected
    Hashes after;
    bool stillShown;
  };
  const std::vector<Case> cases = {
      {"hide another", {"a"}, false, false, "b", false, std::nullopt, {"a", "b"}, false},
      {"hide one already hidden: one entry, and hidden again", {"a"}, false, false, "a", false, std::nullopt, {"a"},
       false},
      {"unhide takes every copy after the password", {"a", "b", "a"}, false, false, "a", true, true, {"b"}, true},
      {"unhide refused leaves it hidden", {"a", "b"}, false, false, "a", true, false, {"a", "b"}, true},
      {"unhide one not hidden asks nothing", {"a"}, false, false, "z", true, std::nullopt, {"a"}, true},
      {"ignored while locked", {"a"}, true, false, "b", false, std::nullopt, {"a"}, true},
      {"ignored in panic", {"a"}, false, true, "a", true, std::nullopt, {"a"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    prefs.hiddenChatHashes = c.before;
    state.locked = c.locked;
    state.panic = c.panic;
    state.hiddenChatsRevealed = true;
    hidden.hideFromMenu(c.fingerprint, c.unhide);
    EXPECT_EQ(log, c.answer ? EventLog{"prompt unhide this chat"} : EventLog{});
    if (c.answer) {
      EXPECT_EQ(prefs.hiddenChatHashes(), c.before) << "nothing changes before the answer";
      prompter.answer(*c.answer);
    }
    EXPECT_EQ(prefs.hiddenChatHashes(), c.after);
    EXPECT_EQ(state.hiddenChatsRevealed(), c.stillShown);
  }
}

TEST_F(HiddenChatsTest, TheRowsLockUnhidesOnlyAHiddenChatAndOnlyAfterThePassword) {
  prefs.hiddenChatHashes = Hashes{"a", "b"};
  struct Case {
    const char* what;
    bool locked;
    std::string fingerprint;
    std::optional<bool> answer;  // none: no prompt expected
    Hashes after;
  };
  const std::vector<Case> cases = {
      {"not hidden: no prompt", false, "z", std::nullopt, {"a", "b"}},
      {"locked: no prompt", true, "a", std::nullopt, {"a", "b"}},
      {"password refused", false, "a", false, {"a", "b"}},
      {"password given", false, "a", true, {"b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    state.locked = c.locked;
    hidden.unhideRow(c.fingerprint);
    EXPECT_EQ(log, c.answer ? EventLog{"prompt unhide this chat"} : EventLog{});
    if (c.answer) prompter.answer(*c.answer);
    EXPECT_EQ(prefs.hiddenChatHashes(), c.after);
  }
}

TEST_F(HiddenChatsTest, ShownForFiveMinutesFromTheLastRevealAndHiddenAgainOnTheCommand) {
  prefs.hiddenChatHashes = Hashes{"a"};
  auto reveal = [&] {
    stores.services.commands.run(Command::toggleHiddenChats);
    ASSERT_TRUE(prompter.open());
    prompter.answer(true);
  };
  reveal();
  EXPECT_EQ(log, EventLog{"prompt show your hidden chats"});
  clock.advance(200);
  hidden.reveal();
  prompter.answer(true);
  clock.advance(299);
  EXPECT_TRUE(state.hiddenChatsRevealed()) << "a second reveal starts the five minutes again";
  clock.advance(1);
  EXPECT_FALSE(state.hiddenChatsRevealed());

  reveal();
  clock.advance(10);
  stores.services.commands.run(Command::toggleHiddenChats);
  EXPECT_FALSE(state.hiddenChatsRevealed()) << "hidden at once";
  clock.advance(90);
  reveal();
  clock.advance(200);  // the first reveal's time: its hide was called off
  EXPECT_TRUE(state.hiddenChatsRevealed());
  clock.advance(100);
  EXPECT_FALSE(state.hiddenChatsRevealed());
}

// ---- In the launched application, on the stand-in page ------------------------------------

// Real pointer input, as GDK events handed to the view.
void clickView(WebKitWebView* view, double x, double y, unsigned button) {
  test::sendPointerMotion(GTK_WIDGET(view), x, y);
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) test::sendPointerButton(GTK_WIDGET(view), type, x, y, button);
}

class HiddenChatsInThePage : public ::testing::Test {
 protected:
  // A notification server of the test's own, on a bus of its own.
  static void SetUpTestSuite() { test::usePrivateSessionBus(); }

  void SetUp() override {
    test::fixture();
    launched.trustFixture();
  }
  void TearDown() override { launched.delegate.reset(); }

  Preferences& prefs() { return launched.stores.prefs; }
  AppState& state() { return launched.stores.state; }
  // The applies run on the next turn of the application's clock.
  void apply() { manual.advance(0); }
  json page(const std::string& code) {
    const PageAnswer answer = test::evaluate(*web, "JSON.stringify(" + code + ")", nullptr);
    return answer.isText() ? json::parse(answer.text, nullptr, false) : json();
  }
  json quvo(const std::string& code) {
    const PageAnswer answer = test::evaluate(*web, "JSON.stringify(" + code + ")");
    return answer.isText() ? json::parse(answer.text, nullptr, false) : json();
  }
  bool rowVisible(const std::string& name) {
    apply();
    return page("window.fixture.rowVisible(" + json(name).dump() + ")") == true;
  }
  std::string fingerprint(const std::string& name) {
    return quvo("window.__quvo.fingerprint(" + json(name).dump() + ")").get<std::string>();
  }
  // Right-clicks the chat's row and chooses Quvo's item in the page's menu.
  void menuItemOnRow(const std::string& name, const std::string& expected) {
    json point = page("window.fixture.rowPoint(" + json(name).dump() + ")");
    ASSERT_TRUE(point.is_object()) << name;
    clickView(web->webView(), point["x"], point["y"], 3);
    const std::string item = "document.getElementById('quvo-hide-item')";
    ASSERT_TRUE(spinUntil([&] { return quvo("!!" + item + " && " + item + ".isConnected") == true; }));
    EXPECT_EQ(quvo(item + ".textContent"), expected);
    json at = quvo("(function(r){return {x: r.left + r.width / 2, y: r.top + r.height / 2}})(" + item +
                   ".getBoundingClientRect())");
    clickView(web->webView(), at["x"], at["y"], 1);
  }

  test::ManualClock manual;
  EventLog log;
  test::StandInPrompter prompter{log};
  test::LaunchedApp launched{manual, {.prompter = &prompter}};
  WebController* web = nullptr;
};

TEST_F(HiddenChatsInThePage, HideRevealHideAgainAndUnhideFromThePage) {
  AppDelegate& d = launched.launch("app.quvo.HiddenChatsTest", true);
  web = &d.pages().active();
  ASSERT_TRUE(spinUntil([&] { return rowVisible("Bob Stone") && rowVisible("Carol Diaz"); }));
  const std::string bob = fingerprint("Bob Stone");
  const std::string carol = fingerprint("Carol Diaz");

  // From the page's own chat menu.
  menuItemOnRow("Bob Stone", "Hide chat");
  ASSERT_TRUE(spinUntil([&] { return prefs().hiddenChatHashes() == Hashes{bob}; }));
  EXPECT_TRUE(spinUntil([&] { return !rowVisible("Bob Stone"); }));

  // From Chat › Hide or Unhide This Chat (its key), on the open chat: hiding asks nothing.
  page("window.fixture.openChat('Carol Diaz')");
  launched.app->activate_action("hideThisChat.key");
  ASSERT_TRUE(spinUntil([&] { return prefs().hiddenChatHashes() == Hashes{bob, carol}; }));
  EXPECT_TRUE(log.empty());
  ASSERT_TRUE(state().toast().has_value());
  EXPECT_EQ(state().toast()->text, "Chat hidden — Chat Tools › Show Hidden Chats to see it");
  EXPECT_TRUE(spinUntil([&] { return !rowVisible("Carol Diaz"); }));

  // The same item again on the chat just hidden (still open behind its cover) unhides it
  // only for the password: refused, the chat stays hidden.
  launched.app->activate_action("hideThisChat.key");
  ASSERT_TRUE(spinUntil([&] { return prompter.open(); }));
  EXPECT_EQ(log, EventLog{"prompt unhide this chat"});
  prompter.answer(false);
  apply();
  EXPECT_EQ(prefs().hiddenChatHashes(), (Hashes{bob, carol}));
  EXPECT_EQ(state().toast()->text, "Chat hidden — Chat Tools › Show Hidden Chats to see it");
  EXPECT_FALSE(rowVisible("Carol Diaz"));
  log.clear();
  for (const auto& stored : prefs().hiddenChatHashes()) {
    for (const char* part : {"Bob", "Stone", "Carol", "Diaz"}) {
      EXPECT_EQ(stored.find(part), std::string::npos) << "the store holds fingerprints, never names";
    }
  }

  // Shown after the password, hidden again 300 s later.
  d.commands().run(Command::toggleHiddenChats);
  ASSERT_TRUE(prompter.open());
  prompter.answer(true);
  EXPECT_TRUE(spinUntil([&] { return rowVisible("Bob Stone") && rowVisible("Carol Diaz"); }));
  manual.advance(HiddenChats::kRevealSeconds - 1);
  EXPECT_TRUE(state().hiddenChatsRevealed());
  manual.advance(1);
  EXPECT_FALSE(state().hiddenChatsRevealed());
  EXPECT_TRUE(spinUntil([&] { return !rowVisible("Bob Stone") && !rowVisible("Carol Diaz"); }));

  // Shown again: the lock at the end of Bob's row unhides it, after the password.
  d.commands().run(Command::toggleHiddenChats);
  prompter.answer(true);
  ASSERT_TRUE(spinUntil([&] { return rowVisible("Bob Stone"); }));
  log.clear();
  json lock = page(
      "(function(p){var r=document.elementFromPoint(p.x,p.y).closest('[data-quvo-hidden]').getBoundingClientRect();"
      "return {x: r.right - 24, y: r.top + r.height / 2}})(window.fixture.rowPoint('Bob Stone'))");
  ASSERT_TRUE(lock.is_object());
  clickView(web->webView(), lock["x"], lock["y"], 1);
  ASSERT_TRUE(spinUntil([&] { return prompter.open(); }));
  EXPECT_EQ(log, EventLog{"prompt unhide this chat"});
  prompter.answer(true);
  EXPECT_EQ(prefs().hiddenChatHashes(), Hashes{carol});

  // Carol's from the page's menu, after the password too.
  log.clear();
  menuItemOnRow("Carol Diaz", "Unhide chat");
  ASSERT_TRUE(spinUntil([&] { return prompter.open(); }));
  EXPECT_EQ(log, EventLog{"prompt unhide this chat"});
  prompter.answer(true);
  ASSERT_TRUE(spinUntil([&] { return prefs().hiddenChatHashes().empty(); }));
  d.commands().run(Command::rehideHiddenChats);
  EXPECT_TRUE(rowVisible("Bob Stone"));
  EXPECT_TRUE(rowVisible("Carol Diaz"));
}

// What notifications showed of the chats leaves the screen when it must: a shown hidden
// chat's message when hidden chats are hidden again, and every name and message when the
// lock comes. A notification that shows nothing stays. Checked on the notification server.
TEST_F(HiddenChatsInThePage, HidingAgainAndTheLockWithdrawWhatNotificationsShowed) {
  test::FakeNotificationServer server;
  ASSERT_TRUE(server.owned());
  prefs().notificationContent = NotificationContent::full;
  AppDelegate& d = launched.launch("app.quvo.HiddenChatsTest", true);
  prefs().lockEnabled = true;
  web = &d.pages().active();
  ASSERT_TRUE(spinUntil([&] { return rowVisible("Bob Stone"); }, 30));
  prefs().hiddenChatHashes = Hashes{fingerprint("Bob Stone")};
  d.commands().run(Command::toggleHiddenChats);
  ASSERT_TRUE(prompter.open());
  prompter.answer(true);
  apply();
  ASSERT_TRUE(state().hiddenChatsRevealed());

  auto notify = [&](const char* chat, const char* text) {
    const std::string name = json(chat).dump();
    page("window.fixture.notify(" + name + ", " + json(text).dump() + ", {tag: " + name + "})");
  };
  auto shownWith = [&](const std::string& body) -> std::uint32_t {
    for (const auto& [id, n] : server.shown()) {
      if (n.body == body) return id;
    }
    return 0;
  };
  notify("Bob Stone", "the plan for Friday");
  notify("Alice Example", "see you at 7");
  ASSERT_TRUE(spinUntil([&] { return shownWith("the plan for Friday") && shownWith("see you at 7"); }, 20));
  prefs().notificationContent = NotificationContent::hidden;
  notify("Carol Diaz", "not for the screen");
  ASSERT_TRUE(spinUntil([&] { return server.shown().size() == 3; }, 20));
  const std::uint32_t bob = shownWith("the plan for Friday"), alice = shownWith("see you at 7");
  EXPECT_EQ(server.shown().at(bob).summary, "Quvo R7") << "a hidden chat is never named";
  EXPECT_EQ(server.shown().at(alice).summary, "Alice Example");
  server.clearCalls();

  d.commands().run(Command::rehideHiddenChats);
  apply();
  EXPECT_TRUE(spinUntil([&] { return server.shown().count(bob) == 0; }, 20));
  EXPECT_EQ(server.closeCalls(), std::vector<std::uint32_t>{bob});
  EXPECT_EQ(server.shown().size(), 2u);

  d.commands().run(Command::lockNow);
  apply();
  ASSERT_TRUE(state().locked());
  EXPECT_TRUE(spinUntil([&] { return server.shown().count(alice) == 0; }, 20));
  EXPECT_EQ(server.closeCalls(), (std::vector<std::uint32_t>{bob, alice}));
  ASSERT_EQ(server.shown().size(), 1u);
  EXPECT_EQ(server.shown().begin()->second.body, "You have a new message") << "one that shows nothing stays";
}

// Hiding a chat takes every notification of it off the screen, whatever it showed and
// however it was hidden (the page's menu, the Chat menu's command): a notification that
// named it, one that quoted it, one that showed nothing, and a group message by its group's
// title. Other chats' notifications stay.
TEST_F(HiddenChatsInThePage, HidingAChatWithdrawsEveryNotificationOfIt) {
  test::FakeNotificationServer server;
  ASSERT_TRUE(server.owned());
  prefs().notificationContent = NotificationContent::full;
  AppDelegate& d = launched.launch("app.quvo.HiddenChatsTest", true);
  web = &d.pages().active();
  ASSERT_TRUE(spinUntil([&] { return rowVisible("Bob Stone") && rowVisible("Dev Team"); }, 30));

  auto notify = [&](const std::string& title, const std::string& text) {
    page("window.fixture.notify(" + json(title).dump() + ", " + json(text).dump() + ")");
  };
  auto shownWith = [&](const std::string& body) -> std::uint32_t {
    for (const auto& [id, n] : server.shown()) {
      if (n.body == body) return id;
    }
    return 0;
  };
  notify("Bob Stone", "the plan for Friday");
  notify("Bob Stone", "and the keys");
  notify("Carol Diaz", "see you at 7");
  notify("Erin @ Dev Team", "meeting moved");
  ASSERT_TRUE(spinUntil([&] { return server.shown().size() == 4; }, 20));
  prefs().notificationContent = NotificationContent::hidden;
  notify("Bob Stone", "not for the screen");
  ASSERT_TRUE(spinUntil([&] { return server.shown().size() == 5; }, 20));
  const std::uint32_t carol = shownWith("see you at 7");

  menuItemOnRow("Bob Stone", "Hide chat");
  ASSERT_TRUE(spinUntil([&] { return prefs().hiddenChatHashes().size() == 1; }));
  apply();
  EXPECT_TRUE(spinUntil([&] { return server.shown().size() == 2; }, 20)) << server.shown().size();
  EXPECT_TRUE(server.shown().count(carol));
  EXPECT_EQ(shownWith("the plan for Friday") + shownWith("and the keys"), 0u);

  page("window.fixture.openChat('Dev Team')");
  launched.app->activate_action("hideThisChat.key");
  ASSERT_TRUE(spinUntil([&] { return prefs().hiddenChatHashes().size() == 2; }));
  apply();
  EXPECT_TRUE(spinUntil([&] { return server.shown().size() == 1; }, 20)) << "the group's message by its title";
  EXPECT_TRUE(server.shown().count(carol)) << "another chat's stays";
}

}  // namespace
}  // namespace quvo
