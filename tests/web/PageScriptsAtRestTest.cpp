// The page layer on a page that stands still, in the real engine: once the page has
// settled, none of Quvo's page scripts runs (no observer callback, timer or animation frame
// of theirs, no blur transition left running), whatever the page shows: the chat list, an
// open chat, the earlier structure, a pane covered because its hooks found nothing, hidden
// chats, and the page as busy as the web client's is at rest.
#include "model/AppState.h"
#include "model/Preferences.h"
#include "support/ui/FixtureServer.h"
#include "support/ui/MainLoop.h"
#include "support/ui/PageHarness.h"
#include "web/PrivacyEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using nlohmann::json;

namespace quvo::test {
namespace {

// How long a settled page is watched. The application's own test watches for 10 s; each
// page structure here for a few seconds, which is many times the layer's shortest wait.
constexpr double kWatchSeconds = 4;

std::string url(const std::string& query) { return pageFixture().url() + query; }

json activity(PageHarness& page) { return page.eval("window.__quvoActivity.read()"); }

// Callbacks of the layer so far; animations are a state, not a count.
std::string callbacks(const json& a) {
  return "observers " + a["observers"].dump() + ", timers " + a["timers"].dump() + ", frames " + a["frames"].dump();
}

// Waits until a whole second passes in which the layer ran nothing.
bool settle(PageHarness& page) {
  std::string last = callbacks(activity(page));
  return spinUntil(
      [&] {
        spinFor(1);
        const std::string now = callbacks(activity(page));
        const bool still = now == last;
        last = now;
        return still;
      },
      60);
}

struct Case {
  const char* name;
  const char* query;
  const char* hide;  // a chat hidden once the page is there, or null
};

const Case kCases[] = {
    {"chat_list", "", nullptr},
    {"open_chat", "?chat=0", nullptr},
    {"earlier_structure", "?chat=0&variant=older", nullptr},
    {"pane_covered", "?chat=0&variant=nohook-messages", nullptr},
    {"busy_page", "?chat=0&variant=busy", nullptr},
    {"open_chat_hidden", "?chat=0", "Alice Example"},
};

class PageAtRest : public ::testing::TestWithParam<Case> {};

TEST_P(PageAtRest, NothingOfTheLayerRunsOnAStillPage) {
  const Case& c = GetParam();
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url(c.query)));
  page.parkPointerOutside();
  if (c.hide) {
    const json fp = page.eval("window.__quvo.fingerprint(" + PageHarness::literal(c.hide) + ")");
    page.prefs().hiddenChatHashes = std::vector<std::string>{fp.get<std::string>()};
    page.sync();
  }
  ASSERT_TRUE(settle(page)) << "the layer never stopped: " << callbacks(activity(page));
  if (std::string(c.name) == "pane_covered") {
    ASSERT_NE(page.eval("window.__quvo.diagnostics()").get<std::string>().find("covered (messages"), std::string::npos)
        << "the case is meant to have the conversation covered";
    ASSERT_TRUE(settle(page));
  }

  page.eval("window.__quvoActivity.reset()");
  spinFor(kWatchSeconds);
  const json a = activity(page);
  EXPECT_EQ(a["observers"], 0) << callbacks(a);
  EXPECT_EQ(a["timers"], 0) << callbacks(a);
  EXPECT_EQ(a["frames"], 0) << callbacks(a);
  EXPECT_EQ(a["ownAnimations"], 0) << "blur transitions still running on a still page";
}

INSTANTIATE_TEST_SUITE_P(Pages, PageAtRest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The count itself: the layer's own callbacks are counted, the page's are not.
TEST(PageActivity, CountsTheLayersCallbacksAndNotThePagesOwn) {
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url("")));
  ASSERT_TRUE(settle(page));
  page.eval("window.__quvoActivity.reset()");
  page.evalPage("setTimeout(function () {}, 0); requestAnimationFrame(function () {}); 1");
  spinFor(0.3);
  EXPECT_EQ(callbacks(activity(page)), "observers 0, timers 0, frames 0") << "the page's own timers are not counted";

  // A chat row the page adds: the layer's observers look at it.
  page.fixture("setUnread('Carol Diaz', 5)");
  ASSERT_TRUE(spinUntil([&] { return activity(page)["observers"].get<int>() > 0; }, 10));
}

}  // namespace
}  // namespace quvo::test
