/*
 * Drives a controller and its WebKit view against a local fixture server and checks what reaches
 * the server, the page and the shared app state. A test usually makes a controller from the
 * fixture's stores, loads, turns the main loop until a condition holds, then reads the server's
 * request log. That log and the server are shared between tests, so each fixture test starts with
 * an empty log and clears it again before a step whose requests it counts. Tests about delays use
 * a clock moved by hand, while the page itself still answers in real time, so they advance the
 * clock first and then spin.
 */
#include "WebTestSupport.h"

#include "platform/Log.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace quvo {
namespace {

using test::fixture;
using test::FixtureServer;
using test::loadAndWait;
using test::spinUntil;

class WebControllerTest : public test::WebTest {
 protected:
  using WebTest::WebTest;
  // The base set-up runs first; the log is emptied last, so requests made before the test body
  // cannot be counted by it.
  void SetUp() override {
    WebTest::SetUp();
    fixture().clearRequests();
  }
  // Returns copies, so a result stays valid after the log is cleared. Only the exact path "/"
  // matches; a "/send" or "/title" request is left out.
  std::vector<FixtureServer::Request> homeRequests() const {
    std::vector<FixtureServer::Request> out;
    for (const auto& r : fixture().requests()) {
      if (r.path == "/") out.push_back(r);
    }
    return out;
  }
};

// The same on a clock the test moves.
class WebControllerTimedTest : protected test::ManualTime, public WebControllerTest {
 protected:
  // ManualTime stands first in the base list, so manualClock is already built when it is handed to
  // WebControllerTest. Swapping the two bases would pass on a clock that does not exist yet.
  WebControllerTimedTest() : WebControllerTest(manualClock) {}
};

// The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa". The cookie tests use it to tell one language cookie from a doubled one.
int occurrences(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

TEST(WebClientAddress, SendAddressEncodesEveryValue) {
  test::fixture();
  const std::string base = "https://127.0.0.1:" + std::to_string(test::fixture().port()) + "/send?phone=";
  // No text and an empty text differ: std::nullopt leaves the parameter out, an empty string still
  // gives "&text=".
  EXPECT_EQ(WebClient::sendAddress("15551234567", std::nullopt), base + "15551234567");
  EXPECT_EQ(WebClient::sendAddress("15551234567", std::string()), base + "15551234567&text=");
  // A bare "&" would end the value, "#" would start the fragment and "+" can be read as a space,
  // so they must arrive as %26, %23 and %2B.
  EXPECT_EQ(WebClient::sendAddress("1", std::string("1+1 & #x")), base + "1&text=1%2B1%20%26%20%23x");
  // Five Arabic letters of two UTF-8 bytes each give ten escapes; the encoding works on bytes, not
  // on characters.
  EXPECT_EQ(WebClient::sendAddress("1", std::string("مرحبا")), base + "1&text=%D9%85%D8%B1%D8%AD%D8%A8%D8%A7");
  EXPECT_EQ(WebClient::host(), "127.0.0.1");
  EXPECT_NE(WebClient::userAgent().find("Version/18.6 Safari/605.1.15"), std::string::npos);
}

TEST(WebClientTitle, UnreadCountComesOnlyFromALeadingNumberInParentheses) {
  // The count must start at the first character, hold ASCII digits only and fit an int. So a
  // leading space, "12+", Arabic digits and 99999999999, which is above 2147483647, all give 0, as
  // does a null title.
  const std::vector<std::pair<const char*, int>> cases = {
      {"(12) WhatsApp", 12}, {"WhatsApp", 0},      {"(12+) WhatsApp", 0}, {" (12) WhatsApp", 0},
      {nullptr, 0},          {"(0) WhatsApp", 0},  {"() WhatsApp", 0},    {"(99999999999) WhatsApp", 0},
      {"(7)", 7},            {"(١٢) WhatsApp", 0},
  };
  for (const auto& [title, expected] : cases) EXPECT_EQ(WebController::unreadInTitle(title), expected) << title;
}

TEST_F(WebControllerTest, LoadsHomeWithExactlyOneLanguageCookieAndMirrorsTheActiveState) {
  auto c = makeController();
  // Planted while the controller is inactive, so the change to loading below can only come from
  // setActive.
  state.load = LoadState::offline("x");
  c->setActive(true);
  EXPECT_EQ(state.load(), LoadState::loading()) << "activation writes the controller's state";
  ASSERT_TRUE(loadAndWait(*c));
  EXPECT_EQ(state.load(), LoadState::ready());
  auto first = homeRequests().front();
  EXPECT_EQ(occurrences(first.cookie, "wa_web_lang_pref="), 1) << first.cookie;
  EXPECT_NE(first.cookie.find("wa_web_lang_pref=en_US"), std::string::npos) << first.cookie;
  EXPECT_TRUE(c->watchdogRunning());

  // The language is read anew for each load. The second request must carry ar_AR in place of
  // en_US, not beside it, hence the count of one again.
  prefs.language = "ar";
  // Without this, front() below would return the first load's request and its old cookie.
  fixture().clearRequests();
  ASSERT_TRUE(loadAndWait(*c));
  first = homeRequests().front();
  EXPECT_EQ(occurrences(first.cookie, "wa_web_lang_pref="), 1) << first.cookie;
  EXPECT_NE(first.cookie.find("wa_web_lang_pref=ar_AR"), std::string::npos) << first.cookie;
}

TEST_F(WebControllerTest, StaleHostOnlyLanguageCookiesAreDeletedBeforeTheLoad) {
  auto c = makeController();
  // Taken from the view's own context, so the stale cookies land in the same store the coming load
  // reads.
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(
      webkit_web_context_get_website_data_manager(webkit_web_view_get_context(c->webView())));
  // Counted where a late answer, after the wait gave up, still finds it.
  auto added = std::make_shared<int>(0);
  // A cookie is told apart by name, domain and path, so the two paths make two separate cookies
  // under one name, and deleting one does not delete the other.
  for (const char* path : {"/", "/x"}) {
    SoupCookie* stale = soup_cookie_new("wa_web_lang_pref", "stale", "127.0.0.1", path, 3600);
    webkit_cookie_manager_add_cookie(
        cookies, stale, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // Takes back the heap copy made for this call, so it is freed when the callback returns.
          // Each add has its own copy, and all of them share the one counter.
          std::unique_ptr<std::shared_ptr<int>> count(static_cast<std::shared_ptr<int>*>(data));
          webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
          ++**count;
        },
        new std::shared_ptr<int>(added));
    // The cookie manager does not take ownership, so the cookie is released here.
    soup_cookie_free(stale);
  }
  ASSERT_TRUE(test::waitFor("the two stale cookies stored", [&] { return *added == 2; },
                      [&] { return std::to_string(*added) + " stored"; }));
  ASSERT_TRUE(loadAndWait(*c));
  const auto first = homeRequests().front();
  EXPECT_EQ(occurrences(first.cookie, "wa_web_lang_pref="), 1) << first.cookie;
  EXPECT_EQ(first.cookie.find("stale"), std::string::npos) << first.cookie;
}

TEST_F(WebControllerTest, InactiveControllerLeavesTheRunStateAlone) {
  auto c = makeController();
  state.load = LoadState::offline("someone else's");
  // The controller does get its page, yet the shared state keeps the planted value because only
  // the active controller writes there.
  ASSERT_TRUE(loadAndWait(*c));
  EXPECT_EQ(state.load(), LoadState::offline("someone else's"));
  // Activation publishes the state reached earlier at once: no new load and no turn of the main
  // loop lies between this line and the check.
  c->setActive(true);
  EXPECT_EQ(state.load(), LoadState::ready());
}

TEST_F(WebControllerTest, TitleCountsUntilThePageSendsBadges) {
  fixture().route("/title", [](const FixtureServer::Request&) {
    return FixtureServer::Response{200, "text/html", "<title>(12) WhatsApp</title>", {}};
  });
  auto c = makeController();
  std::vector<int> counts;
  c->signalUnreadChange().connect([&](int n) { counts.push_back(n); });
  // Loaded straight on the view, as the controller's own load goes to the start address. Only the
  // last count is compared, so earlier titles may report other numbers.
  webkit_web_view_load_uri(c->webView(), (fixture().url() + "title").c_str());
  ASSERT_TRUE(spinUntil([&] { return !counts.empty() && counts.back() == 12; }));

  c->receive({{"type", "badge"}, {"count", 3}}, fixture().url());
  // Cleared after the badge message, so a count that message caused is not mistaken for one from
  // the title.
  counts.clear();
  test::evaluate(*c, "document.title = '(40) WhatsApp'", nullptr);
  // That something does not happen can only be seen by giving it time; a title still in use would
  // report 40 here.
  test::spinFor(0.3);
  EXPECT_TRUE(counts.empty()) << "after a badge message the title no longer counts";

  bool erased = false;
  c->eraseAllData([&] { erased = true; });
  ASSERT_TRUE(spinUntil([&] { return erased; }));
  EXPECT_FALSE(c->badgeAPIActive());
  ASSERT_FALSE(counts.empty());
  // The erase drops both the badge mode and the count. The first value is checked, as a page
  // loaded afterwards may report its own count.
  EXPECT_EQ(counts.front(), 0);
}

TEST_F(WebControllerTest, FailedLoadGoesOfflineWithTheMessageAndIgnoresCancelledLoads) {
  auto c = makeController();
  c->setActive(true);
  fixture().stop();
  c->load();
  const bool offline = spinUntil([&] { return c->loadState().kind == LoadState::Kind::offline; });
  // Started again before the assertion, which would leave the test on failure and keep the shared
  // server down for the tests after it.
  fixture().start();
  ASSERT_TRUE(offline);
  EXPECT_FALSE(c->loadState().message.empty());
  EXPECT_EQ(state.cover(), Cover::offline(c->loadState().message));

  // A load cancelled by a newer one changes nothing.
  ASSERT_TRUE(loadAndWait(*c));
  // Three loads follow each other with no wait between the first two. A cancelled load ends with
  // an error of its own, which must not turn the state to offline.
  c->load();
  c->load();
  ASSERT_TRUE(loadAndWait(*c));
  EXPECT_EQ(c->loadState(), LoadState::ready());
}

TEST_F(WebControllerTest, ReloadsAfterTheWebProcessIsKilled) {
  auto c = makeController();
  ASSERT_TRUE(loadAndWait(*c));
  // From here on a home request can only come from the controller's own reaction to the lost
  // process, since the test calls no load again.
  fixture().clearRequests();
  // The web processes are this test program's children (no sandbox in tests).
  int killed = 0;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      const int pid = atoi(entry->d_name);
      // Entries such as "self" or "meminfo" are no numbers, and atoi gives 0 for them.
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
      std::string line;
      std::getline(stat, line);
      // The process name stands in parentheses and may itself hold a ")", so the last one marks
      // its end.
      const size_t close = line.rfind(')');
      // The kernel keeps 15 characters of a process name, so the 16 of "WebKitWebProcess" lose
      // their last "s".
      if (close == std::string::npos || line.find("(WebKitWebProces") == std::string::npos) continue;
      // After the name come a space, a one-letter state, a space and the parent's id. In "42
      // (WebKitWebProces) S 7 ..." close + 4 is the "7". The parent check spares web processes of
      // other programs.
      if (atoi(line.substr(close + 4).c_str()) == getpid() && kill(pid, SIGKILL) == 0) ++killed;
    }
    closedir(proc);
  }
  ASSERT_GT(killed, 0);
  EXPECT_TRUE(spinUntil([&] { return !homeRequests().empty(); })) << "the page was not loaded again";
  EXPECT_TRUE(test::waitFor(
      "the page to be ready", [&] { return c->loadState() == LoadState::ready(); }, [&] { return test::loadSeen(*c); }));
}

TEST_F(WebControllerTimedTest, DelayedLoadsReplaceEachOtherAndWaitOutDoNotDisturb) {
  auto c = makeController();
  c->load(5);
  // Both delays end at the same moment of the manual clock. If the second did not replace the
  // first, the advance by 5 would give two home requests.
  c->load(5);
  manualClock.advance(5);
  ASSERT_TRUE(test::waitFor(
      "the page to be ready", [&] { return c->loadState() == LoadState::ready(); }, [&] { return test::loadSeen(*c); }));
  test::spinFor(0.3);
  EXPECT_EQ(homeRequests().size(), 1u) << "only the second delayed load runs";

  fixture().clearRequests();
  c->load(2);
  c->load();  // a direct load cancels the delayed one
  ASSERT_TRUE(spinUntil([&] { return homeRequests().size() == 1; }));
  // Three seconds pass the two of the cancelled delay, so a timer left standing would fire here
  // and make a second request.
  manualClock.advance(3);
  test::spinFor(0.3);
  EXPECT_EQ(homeRequests().size(), 1u);

  fixture().clearRequests();
  // The delay still runs out while Do Not Disturb is on; it is the load at its end that must not
  // happen.
  state.dnd = true;
  c->load(1);
  manualClock.advance(1);
  test::spinFor(0.3);
  EXPECT_TRUE(homeRequests().empty()) << "nothing loads while Do Not Disturb is on";
}

// Do Not Disturb takes the page away; a load already on its way must not bring it back.
TEST_F(WebControllerTimedTest, UnloadCallsOffLoadsStillOnTheirWay) {
  auto c = makeController();
  // The address alone is not enough: the view may name about:blank while that page is still
  // loading.
  auto blank = [&] {
    const char* uri = webkit_web_view_get_uri(c->webView());
    return uri && std::string(uri) == "about:blank" && !webkit_web_view_is_loading(c->webView());
  };

  c->load(2);  // staggered
  c->unload();
  ASSERT_TRUE(spinUntil(blank));
  // Exactly the delay asked for above, so a timer that survived unload would be due now.
  manualClock.advance(2);
  test::spinFor(0.5);
  EXPECT_TRUE(homeRequests().empty()) << "the staggered load ran after the unload";

  c->load();  // now waiting for its language cookie
  // Called with no turn of the main loop after load, so the cookie's answer cannot have been
  // handled yet and arrives only after the unload.
  c->unload();
  ASSERT_TRUE(spinUntil(blank));
  manualClock.advance(10);
  test::spinFor(1.0);
  EXPECT_TRUE(homeRequests().empty()) << "the load waiting for its cookie ran after the unload";
  EXPECT_TRUE(blank());

  ASSERT_TRUE(loadAndWait(*c)) << "a later load still works";
  EXPECT_EQ(homeRequests().size(), 1u);
}

TEST_F(WebControllerTest, AControllerGoneWhileItsCookieIsSetLeavesTheNextOneWorking) {
  // Each of these is destroyed while its load still waits for the language cookie.
  for (int i = 0; i < 5; ++i) {
    test::FreshStores other;
    auto gone = test::makeController(other, gtkPanels, desktopOpener);
    gone->load();
    // Destroyed before the main loop turns, so the cookie's answer comes back when its controller
    // is gone.
    gone.reset();
    // Waits of 0, 10, 20, 30 and 40 ms let that late answer fall at different points against the
    // start of the next controller.
    test::spinFor(i * 0.01);
  }
  auto c = makeController();
  ASSERT_TRUE(loadAndWait(*c));
  EXPECT_GE(homeRequests().size(), 1u);
}

TEST_F(WebControllerTest, ViewSettingsReachTheView) {
  auto c = makeController();
  WebKitSettings* settings = webkit_web_view_get_settings(c->webView());
  // Zoom is held between 0.5 and 2: 3 becomes 2, 0.1 becomes 0.5, and 1.25 passes unchanged.
  for (const auto& [asked, expected] : std::vector<std::pair<double, double>>{{1.25, 1.25}, {3, 2}, {0.1, 0.5}}) {
    c->setZoom(asked);
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(c->webView()), expected) << asked;
  }
  for (const bool on : {true, false}) {
    c->setDeveloperExtras(on);
    EXPECT_EQ(webkit_settings_get_enable_developer_extras(settings), on);
    c->setSpellChecking(on, {"en_US"});
    // Spell checking belongs to the web context, not to the view's settings, so it is read from
    // there.
    EXPECT_EQ(webkit_web_context_get_spell_checking_enabled(webkit_web_view_get_context(c->webView())), on);
  }
}

// The look for missing page scripts comes two seconds after a load, then ever less often,
// and rests once it found the page whole twice in a row, so a still page is not woken for
// it; a part it had to put back keeps it looking; a navigation starts it again.
TEST_F(WebControllerTimedTest, TheWatchdogRestsOnAWholePageAndLooksAgainAfterANavigation) {
  auto c = makeController();
  ASSERT_TRUE(loadAndWait(*c));
  // A ready page may not have run its scripts yet. The bridge must exist before it is removed, or
  // a late first injection would undo the removal.
  ASSERT_TRUE(spinUntil([&] { return test::evaluate(*c, "typeof window.__quvoBridge").text == "object"; }));
  std::vector<std::string> log;
  Log::setSink([&](const std::string& line) { log.push_back(line); });
  // The log line is the only sign used for a repair, so its text must match the controller's
  // exactly.
  auto repaired = [&] {
    return std::find(log.begin(), log.end(), "Quvo: notification bridge missing from page — injecting") != log.end();
  };
  // The log is cleared once the page confirms the bridge is gone, so a line found later belongs to
  // this removal.
  auto removeBridge = [&] {
    ASSERT_EQ(test::evaluate(*c, "delete window.__quvoBridge; typeof window.__quvoBridge").text, "undefined");
    log.clear();
  };
  // Moves the clock to the next look and waits for its answer.
  auto look = [&](double wait) {
    manualClock.advance(wait);
    EXPECT_TRUE(spinUntil([&] { return !c->watchdogLooking(); }, 10)) << "the look after " << wait << " s got no answer";
  };

  removeBridge();
  // The looks double their distance: 2, then 4, then 8 seconds. The first finds the bridge missing
  // and puts it back, the second is the first whole one, the third the second in a row, after
  // which the watchdog rests.
  look(2);
  EXPECT_TRUE(spinUntil(repaired)) << "not looked at within two seconds of the load";
  look(4);
  EXPECT_TRUE(c->watchdogRunning()) << "one whole look after a repair is not enough to rest";
  look(8);
  EXPECT_FALSE(c->watchdogRunning()) << "two whole looks in a row: it rests";

  removeBridge();
  // Far longer than the waits above, so a look that was merely put off would show itself too.
  manualClock.advance(600);
  test::spinFor(0.3);
  EXPECT_FALSE(repaired()) << "at rest nothing looks";

  c->reload();
  ASSERT_TRUE(spinUntil([&] { return c->watchdogRunning(); })) << "a navigation starts it again";
  Log::setSink(nullptr);
}

TEST_F(WebControllerTest, EraseLeavesNoCookieOrStorageBehind) {
  auto c = makeController();
  ASSERT_TRUE(loadAndWait(*c));
  test::evaluate(*c, "document.cookie = 'session=secret; Secure; path=/'; localStorage.setItem('k', 'v'); 1", nullptr);
  // The page hands its cookie to the network side on its own time: wait until a request
  // carries it, so the erase below meets a stored cookie.
  fixture().clearRequests();
  c->reload();
  ASSERT_TRUE(spinUntil(
      [&] {
        for (const auto& r : homeRequests()) {
          if (r.cookie.find("session=secret") != std::string::npos) return true;
        }
        return false;
      }));
  ASSERT_TRUE(test::waitFor(
      "the page to be ready", [&] { return c->loadState() == LoadState::ready(); }, [&] { return test::loadSeen(*c); }));
  bool erased = false;
  c->eraseAllData([&] { erased = true; });
  ASSERT_TRUE(spinUntil([&] { return erased; }));
  ASSERT_TRUE(test::waitFor(
      "the page to be ready", [&] { return c->loadState() == LoadState::ready(); }, [&] { return test::loadSeen(*c); }));
  // A missing key gives null, so the text reads "null|" followed by the page's cookies. The checks
  // want that start and no "secret", as other cookies, such as the language one, may be there.
  auto stored = test::evaluate(*c, "String(localStorage.getItem('k')) + '|' + document.cookie", nullptr);
  ASSERT_TRUE(stored.isText());
  EXPECT_EQ(stored.text.find("secret"), std::string::npos) << stored.text;
  EXPECT_EQ(stored.text.rfind("null|", 0), 0u) << stored.text;
}

TEST_F(WebControllerTest, OpenChatLoadsTheSendAddressAndBeatsAPendingStartLoad) {
  auto c = makeController();
  c->load();  // still waiting for its cookie when the chat is opened
  c->openChat("15551234567", std::string("1+1 & #x"));
  ASSERT_TRUE(spinUntil([&] {
    for (const auto& r : fixture().requests()) {
      if (r.path == "/send") return true;
    }
    return false;
  }));
  // Gives the replaced start load time to show up, were it still alive.
  test::spinFor(0.5);
  // A copy of the log, so the iterator found in it stays valid while the server goes on logging.
  const auto requests = fixture().requests();
  const auto send = std::find_if(requests.begin(), requests.end(), [](auto& r) { return r.path == "/send"; });
  EXPECT_EQ(send->query, "phone=15551234567&text=1%2B1%20%26%20%23x");
  EXPECT_TRUE(homeRequests().empty()) << "the stale start-address load overwrote the opened chat";
  const char* uri = webkit_web_view_get_uri(c->webView());
  EXPECT_NE(std::string(uri ? uri : "").find("/send?"), std::string::npos);
}

TEST_F(WebControllerTest, PageCommandsReachThePageWithExactLiterals) {
  auto c = makeController();
  ASSERT_TRUE(loadAndWait(*c));
  // The calls reach whatever answers them on the page's channel.
  const std::string on = "window.__quvoChannel.on(window.__quvoProtocol.call.";
  test::evaluate(*c, on + "clickNotification, function(id) { window.__clicked = id; }); 1");
  // A double quote, a backslash, the line separator U+2028, an apostrophe and a closing script
  // tag: each can end or break a script literal if it is not escaped.
  const std::string awkward = "a\"b\\c\u2028d'</script>";
  c->clickNotification(awkward);
  auto clicked = test::evaluate(*c, "window.__clicked");
  ASSERT_TRUE(clicked.isText());
  EXPECT_EQ(clicked.text, awkward);
  // A byte that is no UTF-8 costs only itself.
  c->clickNotification("id \xff end");
  // The stray byte 0xFF becomes U+FFFD, which is EF BF BD in UTF-8; the text on both sides stays.
  EXPECT_EQ(test::evaluate(*c, "window.__clicked").text, "id \xEF\xBF\xBD end");

  test::evaluate(*c, on + "cancelPdf, function() { window.__cancelled = (window.__cancelled||0) + 1; }); 1");
  PdfCapture& capture = *c->pdfCapture();
  c->cancelPdf();
  // This cancel still reaches the page, which is why the page counts two cancels at the end
  // although only one capture was open.
  EXPECT_EQ(capture.refuseUntil(), 0) << "no capture was open: no drop window";
  c->receive({{"type", "pdf-ask"}}, fixture().url());
  EXPECT_TRUE(capture.waiting());
  c->cancelPdf();
  EXPECT_FALSE(capture.waiting());
  // The drop window runs from the moment of the cancel; the tolerance of 2 seconds covers a clock
  // that moved on between the cancel and this reading.
  EXPECT_NEAR(capture.refuseUntil(), stores.clock.now() + PdfCapture::kWaitSeconds, 2);
  auto cancelled = test::evaluate(*c, "window.__cancelled");
  EXPECT_EQ(cancelled.number, 2);
}

TEST_F(WebControllerTest, NothingReachesACallbackAfterDiscard) {
  auto c = makeController();
  ASSERT_TRUE(loadAndWait(*c));
  int calls = 0;
  c->signalUnreadChange().connect([&](int) { ++calls; });
  c->signalNotification().connect([&](const WebNotification&) { ++calls; });
  c->signalTool().connect([&](RailTool) { ++calls; });
  // Kept from before discard, so the test can still drive the view itself afterwards.
  WebKitWebView* view = c->webView();
  c->discard();
  EXPECT_FALSE(c->watchdogRunning());
  // Messages handed straight to the controller after discard must be dropped as well, not only
  // those the page sends.
  c->receive({{"type", "notify"}, {"id", "1"}}, fixture().url());
  c->receive({{"type", "quvo-tool"}, {"tool", "lock"}}, fixture().url());
  webkit_web_view_load_uri(view, (fixture().url() + "title").c_str());
  test::spinFor(1.0);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace quvo
