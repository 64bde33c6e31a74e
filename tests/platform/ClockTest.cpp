/*
 * Checks the timers of MainLoopClock on the real GLib main loop and those of ManualClock on
 * simulated time. Work given to MainLoopClock runs only while the default main context is turned,
 * so the tests turn it with spinUntil, and mainLoopWait asks the same context how long it would
 * sleep. The Timer handed back controls the work: cancelling or dropping it stops the work, while
 * detach lets it run without a handle.
 */
#include "platform/Clock.h"
#include "support/ManualClock.h"
#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>

namespace quvo {
namespace {

// Runs the default main context until `done` or `seconds` have passed; gives whether `done`
// came true.
template <typename F>
bool spinUntil(F done, double seconds = test::kWaitSeconds) {
  // Monotonic time keeps the limit right if the wall clock is changed meanwhile. The loop turns
  // without blocking and sleeps a millisecond between turns, so done is asked again even when no
  // event comes.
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
  // A condition that is never true makes this a plain two-second wait, time enough for wrongly
  // surviving work to show itself.
  spinUntil([] { return false; }, 2);
  EXPECT_EQ(once, 1);
  EXPECT_FALSE(a.pending());
  EXPECT_EQ(repeated, afterCancel);
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(dropped, 0);
}

// How long the default main context would wait now, in milliseconds (-1: until an event).
int mainLoopWait() {
  // Takes the context through prepare, query and check, the steps of a normal turn, but neither
  // polls nor dispatches, so no callback runs. The context must be acquired first. query may
  // report more descriptors than the array holds, hence the limit of 64 passed to check.
  GMainContext* context = g_main_context_default();
  g_main_context_acquire(context);
  gint priority = 0;
  g_main_context_prepare(context, &priority);
  GPollFD fds[64];
  gint timeout = 0;
  const gint count = g_main_context_query(context, priority, &timeout, fds, 64);
  g_main_context_check(context, priority, fds, std::min(count, 64));
  g_main_context_release(context);
  return timeout;
}

TEST(MainLoopClock, RunsWorkAtAWallClockTime) {
  MainLoopClock clock;
  const double start = clock.now();
  int on = 0, past = 0, cancelled = 0;
  double ranAt = 0;
  Timer a = clock.at(start + 0.05, [&] {
    ++on;
    ranAt = clock.now();
  });
  Timer b = clock.at(start - 10, [&] { ++past; });
  Timer c = clock.at(start + 0.02, [&] { ++cancelled; });
  c.cancel();
  spinUntil([&] { return on == 1 && past == 1; });
  // Keeps turning past the due time of the cancelled work, and would also reveal a second run of
  // the others.
  spinUntil([] { return false; }, 0.2);
  EXPECT_EQ(on, 1);
  EXPECT_GE(ranAt, start + 0.05);
  EXPECT_EQ(past, 1) << "a time already past runs at once";
  EXPECT_EQ(cancelled, 0);
  EXPECT_FALSE(a.pending());
}

// The fault: cancelled work still woke the main loop at its time, for nothing.
TEST(MainLoopClock, CancelledWorkLeavesNothingToWaitFor) {
  MainLoopClock clock;
  spinUntil([] { return false; }, 0.2);
  // The later checks for -1 mean something only if the context starts out with no timeout.
  ASSERT_EQ(mainLoopWait(), -1) << "nothing else waits in this program";
  Timer later = clock.after(60, [] {});
  Timer repeating = clock.every(60, [] {});
  Timer deadline = clock.at(clock.now() + 60, [] {});
  EXPECT_NE(mainLoopWait(), -1);
  later.cancel();
  repeating.cancel();
  deadline.cancel();
  EXPECT_EQ(mainLoopWait(), -1);
  int runs = 0;
  // Declared before the work is scheduled because the callback captures it by reference and
  // cancels it from inside its own run.
  Timer self;
  self = clock.every(0.001, [&] {
    if (++runs == 2) self.cancel();
  });
  spinUntil([&] { return runs >= 2; });
  spinUntil([] { return false; }, 0.2);
  EXPECT_EQ(runs, 2) << "a repeating task may cancel itself";
  EXPECT_EQ(mainLoopWait(), -1);
}

TEST(MainLoopClock, NowIsWallTimeAndConvertsToTheEpochOf2001) {
  MainLoopClock clock;
  EXPECT_NEAR(clock.now(), static_cast<double>(g_get_real_time()) / 1e6, 1.0);
  // 1970 to 2001 is 11323 days, and 11323 * 86400 = 978307200 seconds.
  EXPECT_DOUBLE_EQ(toSince2001(978307200.0), 0.0);
  EXPECT_DOUBLE_EQ(fromSince2001(0.0), 978307200.0);
}

TEST(ManualClock, RunsDueWorkInTimeOrderWithNowAtItsDueTime) {
  test::ManualClock clock(100);
  std::vector<std::pair<std::string, double>> runs;
  Timer late = clock.after(5, [&] { runs.emplace_back("late", clock.now()); });
  Timer tick = clock.every(2, [&] { runs.emplace_back("tick", clock.now()); });
  // Due at 101, it adds work for 101.5 while advance is under way. That work must still run before
  // the tick at 102.
  Timer early = clock.after(1, [&] {
    runs.emplace_back("early", clock.now());
    clock.after(0.5, [&] { runs.emplace_back("nested", clock.now()); }).detach();
  });
  // Moves from 100 to 105 with the end included, so late runs at 105. The next tick would be at
  // 106 and does not.
  clock.advance(5);
  const std::vector<std::pair<std::string, double>> expected = {
      {"early", 101}, {"nested", 101.5}, {"tick", 102}, {"tick", 104}, {"late", 105}};
  EXPECT_EQ(runs, expected);
  EXPECT_DOUBLE_EQ(clock.now(), 105);
}

}  // namespace
}  // namespace quvo
