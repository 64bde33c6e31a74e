#include "platform/Clock.h"
#include "support/ManualClock.h"
#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>

#include <glib.h>

namespace quvo {
namespace {

// Runs the default main context until `done` or `seconds` have passed; gives whether `done`
// came true.
template <typename F>
bool spinUntil(F done, double seconds = test::kWaitSeconds) {
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  return done();
}

TEST(MainLoopClock, RunsOneShotAndRepeatingWorkAndHonoursCancel) {
  MainLoopClock clock;
  int once = 0, repeated = 0, cancelled = 0, dropped = 0;
  Timer a = clock.after(0.001, [&] { ++once; });
  Timer b = clock.every(0.001, [&] { ++repeated; });
  Timer c = clock.after(0.001, [&] { ++cancelled; });
  c.cancel();
  { Timer d = clock.after(0.001, [&] { ++dropped; }); }  // handle gone: work gone
  clock.after(0.002, [] {}).detach();
  EXPECT_TRUE(spinUntil([&] { return once == 1 && repeated >= 3; }));
  b.cancel();
  const int afterCancel = repeated;
  spinUntil([] { return false; }, 2);
  EXPECT_EQ(once, 1);
  EXPECT_FALSE(a.pending());
  EXPECT_EQ(repeated, afterCancel);
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(dropped, 0);
}

TEST(MainLoopClock, NowIsWallTimeAndConvertsToTheEpochOf2001) {
  MainLoopClock clock;
  EXPECT_NEAR(clock.now(), static_cast<double>(g_get_real_time()) / 1e6, 1.0);
  EXPECT_DOUBLE_EQ(toSince2001(978307200.0), 0.0);
  EXPECT_DOUBLE_EQ(fromSince2001(0.0), 978307200.0);
}

TEST(ManualClock, RunsDueWorkInTimeOrderWithNowAtItsDueTime) {
  test::ManualClock clock(100);
  std::vector<std::pair<std::string, double>> runs;
  Timer late = clock.after(5, [&] { runs.emplace_back("late", clock.now()); });
  Timer tick = clock.every(2, [&] { runs.emplace_back("tick", clock.now()); });
  Timer early = clock.after(1, [&] {
    runs.emplace_back("early", clock.now());
    clock.after(0.5, [&] { runs.emplace_back("nested", clock.now()); }).detach();
  });
  clock.advance(5);
  const std::vector<std::pair<std::string, double>> expected = {
      {"early", 101}, {"nested", 101.5}, {"tick", 102}, {"tick", 104}, {"late", 105}};
  EXPECT_EQ(runs, expected);
  EXPECT_DOUBLE_EQ(clock.now(), 105);
}

}  // namespace
}  // namespace quvo
