// The notification bridge in the real engine: what the application receives for the page's
// notifications, unread marks and read chats, the way back for a clicked notification, and
// that nothing else on the page (its own world, its frames, garbage events) can post.
#include "model/AppState.h"
#include "model/Preferences.h"
#include "platform/Resources.h"
#include "support/ui/FixtureServer.h"
#include "support/ui/MainLoop.h"
#include "support/ui/PageHarness.h"
#include "web/PrivacyEngine.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using nlohmann::json;

namespace quvo::test {
namespace {

std::string url(const std::string& query = "") { return pageFixture().url() + query; }

// The hand-over event names, as the bundled wrapper defines them: a fixed stem and this
// launch's secret, which only Quvo's scripts and this process know.
std::string eventName(const char* which) {
  std::smatch match;
  const std::string source = Resources::read("bridge-page.js").value_or("");
  std::regex pattern(std::string(which) + " = '([^']+)' \\+ SECRET;");
  if (!std::regex_search(source, match, pattern)) return "";
  return match[1].str() + PrivacyEngine::launchSecret();
}

void hide(PageHarness& page, const std::string& name) {
  const json fp = page.eval("window.__quvo.fingerprint(" + PageHarness::literal(name) + ")");
  page.prefs().hiddenChatHashes = std::vector<std::string>{fp.get<std::string>()};
}

TEST(PageBridge, NotificationCarriesTheFieldsTheApplicationReads) {
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url()));
  EXPECT_EQ(page.fixture("notificationPermission()"), "granted");
  EXPECT_EQ(page.evalPage("typeof Notification.requestPermission().then"), "function");

  page.fixture("notify('Bob Stone', 'Lunch at 1?', {tag: 'chat-bob'})");
  json message = page.waitForMessage("notify");
  ASSERT_TRUE(message.is_object());
  EXPECT_TRUE(message["id"].is_string() && !message["id"].get<std::string>().empty());
  message.erase("id");
  EXPECT_EQ(message, (json{{"type", "notify"}, {"title", "Bob Stone"}, {"body", "Lunch at 1?"}, {"silent", false},
                           {"hidden", false}, {"tag", "chat-bob"}, {"away", false}}));

  page.clearMessages();
  page.fixture("notify('Bob Stone', 'quiet', {silent: true})");
  json quiet = page.waitForMessage("notify");
  EXPECT_EQ(quiet["silent"], true);
  EXPECT_EQ(quiet["tag"], "");
}

// A hidden chat's notification says so, whether hidden chats are revealed or not (the
// notifier decides what to show); a page that is not visible marks it away.
TEST(PageBridge, HiddenAndAwayAreSet) {
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url()));
  hide(page, "Carol Diaz");
  for (bool hiddenOn : {true, false}) {
    page.state().hiddenChatsRevealed = !hiddenOn;
    page.sync();
    page.clearMessages();
    page.fixture("notify('Carol Diaz', 'secret')");
    EXPECT_EQ(page.waitForMessage("notify")["hidden"], true) << "hiddenOn " << hiddenOn;
  }
  page.clearMessages();
  page.fixture("notify('Bob Stone', 'plain')");
  EXPECT_EQ(page.waitForMessage("notify")["hidden"], false);

  page.setWindowShown(false);
  ASSERT_TRUE(page.waitPage("document.visibilityState !== 'visible'"));
  page.clearMessages();
  page.fixture("notify('Bob Stone', 'while away')");
  EXPECT_EQ(page.waitForMessage("notify")["away"], true);
}

// Without the privacy layer nobody can tell a hidden chat: every notification counts as one.
TEST(PageBridge, WithoutThePrivacyLayerEveryChatCountsAsHidden) {
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url()));
  page.eval("window.__quvoSaved = window.__quvo; delete window.__quvo; true");
  page.fixture("notify('Bob Stone', 'x')");
  EXPECT_EQ(page.waitForMessage("notify")["hidden"], true);
}

TEST(PageBridge, ClickOpensTheNotificationsChatAndCloseIsReported) {
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url()));
  page.fixture("notify('Erin Novak', 'see this')");
  json message = page.waitForMessage("notify");
  ASSERT_TRUE(message.is_object());
  const std::string id = message["id"];

  EXPECT_EQ(page.eval("window.__quvoBridge.click(" + PageHarness::literal(id) + ")"), true);
  EXPECT_EQ(page.fixture("clicked"), json::array({"Erin Novak"}));
  EXPECT_EQ(page.fixture("openChatName()"), "Erin Novak");
  // Unknown and awkward ids do nothing.
  for (const char* odd : {"", "no-such-id", "a\"b\\c", "\u2028"}) {
    EXPECT_EQ(page.eval(std::string("window.__quvoBridge.click(") + PageHarness::literal(odd) + ")"), false) << odd;
  }
  EXPECT_EQ(page.eval("window.__quvoBridge.click(42)"), false);
  EXPECT_EQ(page.fixture("clicked").size(), 1u);

  page.fixture("closeNotification(0)");
  json closed = page.waitForMessage("closeNotification");
  EXPECT_EQ(closed, (json{{"type", "closeNotification"}, {"id", id}}));
}

// A notification the page can no longer answer for (one shown through a service worker)
// still opens its chat: the bridge clicks the chat's row.
TEST(PageBridge, ClickFallsBackToTheChatRow) {
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url()));
  page.evalPage("document.dispatchEvent(new CustomEvent(" + PageHarness::literal(eventName("EV_NOTIFY")) +
                ", {detail: JSON.stringify({id: 'sw-1', title: 'Carol Diaz', body: 'hi'})})); true");
  ASSERT_FALSE(page.waitForMessage("notify").is_null());
  EXPECT_EQ(page.eval("window.__quvoBridge.click('sw-1')"), true);
  EXPECT_EQ(page.fixture("openChatName()"), "Carol Diaz");
}

// Whatever dispatches the hand-over events (only code that knows this launch's secret can)
// may put anything in them. Garbage is dropped without a message or an error; a flood is
// capped.
TEST(PageBridge, GarbageEventsPostNothingAndAFloodIsCapped) {
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url()));
  const std::string notify = PageHarness::literal(eventName("EV_NOTIFY"));
  const std::string close = PageHarness::literal(eventName("EV_CLOSE"));
  ASSERT_NE(notify, "\"\"");
  page.clearMessages();
  page.evalPage(
      "(function(){var N=" + notify + ",C=" + close +
      ";function send(n,d){document.dispatchEvent(new CustomEvent(n,{detail:d}))}"
      "[42, null, {id:'x'}, ['x'], '', 'not json', '[]', '\"text\"', 'null', '{}',"
      " JSON.stringify({id: 7}), JSON.stringify({id: ''}), JSON.stringify({id: 'x'.repeat(201)}),"
      " JSON.stringify({id: {}}), '{\"id\":\"ok\"'+' '.repeat(40000)+'}'].forEach(function(d){send(N,d)});"
      "[42, null, '', 'y'.repeat(201), {id:'x'}].forEach(function(d){send(C,d)});"
      "return true})()");
  page.fixture("notify('Bob Stone', 'after the garbage')");
  ASSERT_FALSE(page.waitForMessage("notify").is_null());
  spinFor(0.3);
  auto notes = page.messagesOfType("notify");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["body"], "after the garbage");
  EXPECT_TRUE(page.messagesOfType("closeNotification").empty());

  // Fields of the wrong kind take their defaults; overlong texts are cut.
  page.clearMessages();
  page.evalPage("document.dispatchEvent(new CustomEvent(" + notify +
                ", {detail: JSON.stringify({id: 'odd', title: {a: 1}, body: 'b'.repeat(5000), silent: 'true', tag: 9})})); true");
  json odd = page.waitForMessage("notify");
  EXPECT_EQ(odd["title"], "");
  EXPECT_EQ(odd["body"].get<std::string>().size(), 4000u);
  EXPECT_EQ(odd["silent"], false);
  EXPECT_EQ(odd["tag"], "");

  page.clearMessages();
  page.evalPage("for (var i = 0; i < 100; i++) window.fixture.notify('Bob Stone', 'flood ' + i); true");
  EXPECT_TRUE(test::waitFor(
      "58 notifications", [&] { return page.messagesOfType("notify").size() >= 58u; },
      [&] { return std::to_string(page.messagesOfType("notify").size()) + " notifications"; }));
  spinFor(0.5);
  EXPECT_EQ(page.messagesOfType("notify").size(), 58u) << "60 per ten seconds, two already used";
}

// The badge is read from the chat list, with the title's count of unread chats standing in
// for unread chats the virtualised list has not rendered; a chat whose unread mark goes
// away is reported read by its title.
TEST(PageBridge, BadgeFromTheListAndReadTitles) {
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url()));
  json badge = page.waitForMessage("badge");
  ASSERT_TRUE(badge.is_object());
  EXPECT_EQ(badge["count"], 3 + 1 + 12 + 2) << "three rendered unread rows, two more chats by the title";

  page.clearMessages();
  page.fixture("setUnread('Carol Diaz', 0)");
  EXPECT_EQ(page.waitForMessage("read"), (json{{"type", "read"}, {"titles", {"Carol Diaz"}}}));
  EXPECT_EQ(page.waitForMessage("badge")["count"], 3 + 12 + 2);

  page.clearMessages();
  page.fixture("setUnread('Alice Example', 7)");
  EXPECT_EQ(page.waitForMessage("badge")["count"], 7 + 12 + 2);
  EXPECT_TRUE(page.messagesOfType("read").empty());

  // Scrolled down to a chat the title only counted, the rows seen before still count with
  // what they showed, and the newly seen chat with its real count.
  page.clearMessages();
  page.fixture("scrollList(7000)");
  EXPECT_EQ(page.waitForMessage("badge")["count"], 7 + 12 + 2 + 1);
  EXPECT_TRUE(page.messagesOfType("read").empty());
  // Back at the top nothing changes; the same count is not sent again.
  page.clearMessages();
  page.fixture("scrollList(0)");
  spinFor(1.5);
  EXPECT_TRUE(page.messagesOfType("badge").empty());
  EXPECT_TRUE(page.messagesOfType("read").empty());
}

// The badge follows the title and a chat list the page builds anew, however the page goes
// about either: each step changes only the title or the list's place in the document (and
// a row's badge in a list the page made new), never the rows the bridge first saw. The
// page starts with three unread rows (3, 1 and 12) and five unread chats by its title.
struct BadgeStep {
  const char* script;  // page code
  int count;           // the badge it gives; 0 when it sends none
};
struct BadgeCase {
  const char* what;
  std::vector<BadgeStep> steps;
};

TEST(PageBridge, BadgeFollowsTheTitleAndAListMadeAnew) {
  // Alice's badge in the list under `root` shows `n` from now on. (While names are blurred,
  // the privacy layer keeps the name's title aside.)
  const std::string helpers =
      "window.quvoTest = {"
      "  alice: function (root, n) {"
      "    var name = root.querySelector('[role=row] :is(span[title=\"Alice Example\"], "
      "span[data-quvo-title=\"Alice Example\"])');"
      "    var badge = name.closest('[role=row]').querySelector('[data-testid=\"icon-unread-count\"], span[aria-label]');"
      "    badge.textContent = String(n);"
      "    badge.setAttribute('aria-label', n + ' unread messages');"
      "    return root;"
      "  },"
      "  pane: function () { return document.getElementById('pane-side'); },"
      "  copy: function (node, n) { return window.quvoTest.alice(node.cloneNode(true), n); },"
      "}; true";
  const int rows = 3 + 1 + 12;
  const std::vector<BadgeCase> cases = {
      {"title set by the page", {{"document.title = '(9) WhatsApp'", rows + 6}}},
      {"title's text edited in place", {{"document.querySelector('title').firstChild.data = '(9) WhatsApp'", rows + 6}}},
      {"title element replaced, then its text edited",
       {{"var t = document.createElement('title'); t.textContent = '(8) WhatsApp';"
         "document.head.replaceChild(t, document.querySelector('title'))",
         rows + 5},
        {"document.querySelector('title').firstChild.data = '(7) WhatsApp'", rows + 4}}},
      {"list replaced by a copy",
       {{"var p = quvoTest.pane(); p.replaceWith(quvoTest.copy(p, 7))", 7 + 1 + 12 + 2},
        {"quvoTest.alice(quvoTest.pane(), 5)", 5 + 1 + 12 + 2}}},
      {"an ancestor of the list replaced",
       {{"var s = document.getElementById('side'); s.replaceWith(quvoTest.copy(s, 7))", 7 + 1 + 12 + 2},
        {"quvoTest.alice(quvoTest.pane(), 5)", 5 + 1 + 12 + 2}}},
      {"list taken out, then a copy put back",
       {{"window.quvoTest.kept = quvoTest.pane(); window.quvoTest.where = quvoTest.kept.parentNode;"
         "quvoTest.kept.remove()",
         0},
        {"quvoTest.where.appendChild(quvoTest.copy(quvoTest.kept, 7))", 7 + 1 + 12 + 2},
        {"quvoTest.alice(quvoTest.pane(), 5)", 5 + 1 + 12 + 2}}},
      {"list's id moved to a copy beside it",
       {{"var p = quvoTest.pane(), c = quvoTest.copy(p, 7); p.removeAttribute('id'); p.parentNode.insertBefore(c, p)",
         7 + 1 + 12 + 2},
        {"quvoTest.alice(quvoTest.pane(), 5)", 5 + 1 + 12 + 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PageHarness page(pageFixture());
    ASSERT_TRUE(page.load(url()));
    ASSERT_EQ(page.waitForMessage("badge")["count"], rows + 2);
    ASSERT_EQ(page.evalPage(helpers), true);
    for (const auto& step : c.steps) {
      SCOPED_TRACE(step.script);
      page.clearMessages();
      page.evalPage(std::string(step.script) + "; true");
      if (step.count) {
        EXPECT_EQ(page.waitForMessage("badge")["count"], step.count);
      }
    }
  }
}

// Pages that must not reach the application: a same-origin frame, a srcdoc frame, a frame
// of another origin and the page's own world. Each tries; the handler hears nothing.
TEST(PageBridge, FramesAndThePageWorldCannotPost) {
  for (const char* file : {"attack-sameorigin.html", "attack-crossorigin.html", "attack-pageworld.html"}) {
    SCOPED_TRACE(file);
    PageHarness page(pageFixture());
    ASSERT_TRUE(page.load(url() + file));
    ASSERT_TRUE(page.waitPage("window.attackDone === true"));
    json log = page.evalPage("window.attackLog");
    ASSERT_FALSE(log.empty());
    for (const auto& line : log) EXPECT_EQ(line.get<std::string>().find(": posted"), std::string::npos) << line;
    spinFor(1.2);
    // The page tools' own word that no chat is open is all the handler hears.
    const json own = {{"type", "r7-hide-state"}, {"list", false}, {"chat", false}, {"screen", false}};
    std::vector<json> heard;
    for (const auto& message : page.messages()) {
      if (message != own) heard.push_back(message);
    }
    EXPECT_EQ(heard, std::vector<json>()) << "nothing reaches the handler from " << file;
  }
}

}  // namespace
}  // namespace quvo::test
