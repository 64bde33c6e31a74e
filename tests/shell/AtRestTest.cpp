// Quvo at rest: launched as the program launches, on the local stand-in of the web client,
// with the page showing and nothing changing, no timer of Quvo's runs and none of its page
// scripts runs, on the shown number's page or on a hidden number's.
#include "web/WebTestSupport.h"

#include "platform/Wakeups.h"
#include "shell/AppDelegate.h"
#include "shell/LaunchedApp.h"
#include "shell/MainWindowController.h"
#include "shell/Pages.h"
#include "web/WebController.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace quvo {
namespace {

using test::spinUntil;

// Every timer run, by the function that armed it: at rest there must be none.
std::map<std::string, long> unexpectedRuns() {
  std::map<std::string, long> out;
  for (const auto& [source, runs] : Wakeups::bySource()) out[source] = runs;
  return out;
}

std::string describe(const std::map<std::string, long>& runs) {
  std::string out;
  for (const auto& [source, count] : runs) out += "\n  " + std::to_string(count) + "  " + source;
  return out.empty() ? " none" : out;
}

// The page layer's callbacks so far (observers, timers, animation frames), as one text.
std::string pageCallbacks(WebController& page) {
  const PageAnswer answer = test::evaluate(
      page, "(function(){var a=window.__quvoActivity.read();return a.observers+' observers, '+a.timers+' timers, '+"
            "a.frames+' frames, '+a.ownAnimations+' blur transitions running';})()");
  return answer.isText() ? answer.text : "no answer: " + answer.text;
}

// A second number's page loads too, out of sight: it must cost nothing at rest either.
TEST(AtRestTest, WithThePageShowingAndSettledNothingRunsForTenSeconds) {
  test::fixture();
  test::LaunchedApp launched;
  const auto second = launched.stores.accounts.add("Second");
  ASSERT_TRUE(second);
  launched.trustFixture();
  launched.trustFixture(second->id);
  AppDelegate& d = launched.launch("app.quvo.QuvoAtRestTest", true);
  WebController& page = d.pages().active();
  WebController* hidden = d.pages().existing(second->id);
  ASSERT_NE(hidden, nullptr) << "the second number has no page";
  ASSERT_NE(hidden, &page);
  ASSERT_TRUE(spinUntil(
      [&] {
        return page.loadState().kind == LoadState::Kind::ready && hidden->loadState().kind == LoadState::Kind::ready &&
               launched.stores.state.cover().kind == Cover::Kind::none && !d.mainWindow()->coverShown();
      },
      60))
      << "the pages never showed";

  // Settled: the load's own work is over (the page scripts' watchdogs at rest among it), and
  // a whole second passed in which nothing of Quvo's ran.
  const bool settled = spinUntil(
      [&] {
        Wakeups::reset();
        const std::string before = pageCallbacks(page) + pageCallbacks(*hidden);
        test::spinFor(1);
        return !page.watchdogRunning() && !hidden->watchdogRunning() && unexpectedRuns().empty() &&
               pageCallbacks(page) + pageCallbacks(*hidden) == before;
      },
      60);
  ASSERT_TRUE(settled) << "never settled; the watchdogs " << page.watchdogRunning() << hidden->watchdogRunning()
                       << "; the shown page layer: " << pageCallbacks(page) << "; the hidden one: "
                       << pageCallbacks(*hidden) << "; timers that ran:" << describe(unexpectedRuns());

  // The hidden number's page knows it is out of sight, so the engine throttles the web
  // client's own timers and paints nothing of it.
  EXPECT_EQ(test::evaluate(*hidden, "document.visibilityState").text, "hidden");
  EXPECT_EQ(test::evaluate(page, "document.visibilityState").text, "visible");

  Wakeups::reset();
  ASSERT_TRUE(test::evaluate(page, "window.__quvoActivity.reset(), true").boolean);
  ASSERT_TRUE(test::evaluate(*hidden, "window.__quvoActivity.reset(), true").boolean);
  test::spinFor(10);
  EXPECT_EQ(unexpectedRuns(), (std::map<std::string, long>{})) << "timers of Quvo's that ran:" << describe(unexpectedRuns());
  EXPECT_EQ(pageCallbacks(page), "0 observers, 0 timers, 0 frames, 0 blur transitions running");
  EXPECT_EQ(pageCallbacks(*hidden), "0 observers, 0 timers, 0 frames, 0 blur transitions running") << "the hidden number";
}

}  // namespace
}  // namespace quvo
