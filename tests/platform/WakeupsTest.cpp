// The count of timer runs that says whether anything of Quvo's runs at rest.
#include "platform/Clock.h"
#include "platform/Wakeups.h"

#include <gtest/gtest.h>

#include <glib.h>

namespace quvo {
namespace {

// Turns GLib's main loop by hand and compares what Wakeups counted with counters that the
// callbacks keep themselves. The counts are shared by the whole process, so each test resets them
// before it arms a timer. spinUntil never blocks in the loop, which lets it see its deadline when
// no source is ready; it returns nothing, so the checks after it tell whether the condition was
// met.
template <typename F>
void spinUntil(F done, double seconds = 60) {
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
}

// A named function of its own, so that the test can find these runs by searching the sources for
// "armRepeating".
void armRepeating(MainLoopClock& clock, Timer& timer, int& runs) {
  timer = clock.every(0.001, [&runs] { ++runs; });
}

TEST(Wakeups, EveryTimerRunIsCountedUnderTheFunctionThatArmedIt) {
  MainLoopClock clock;
  Wakeups::reset();
  int once = 0, repeated = 0, cancelled = 0;
  Timer a = clock.after(0.001, [&] { ++once; });
  Timer b;
  armRepeating(clock, b, repeated);
  Timer c = clock.after(0.001, [&] { ++cancelled; });
  c.cancel();
  spinUntil([&] { return once == 1 && repeated >= 3; });
  b.cancel();
  // The condition never holds, so the loop turns for the full 0.2 s; a run of a cancelled timer
  // would show up here.
  spinUntil([] { return false; }, 0.2);

  EXPECT_EQ(Wakeups::total(), once + repeated) << "a cancelled timer never ran and is not counted";
  const auto sources = Wakeups::bySource();
  long repeatedRuns = 0;
  for (const auto& [source, runs] : sources) {
    if (source.find("armRepeating") != std::string::npos) repeatedRuns = runs;
  }
  EXPECT_EQ(repeatedRuns, repeated) << Wakeups::summary();
  EXPECT_NE(Wakeups::summary().find("armRepeating"), std::string::npos);

  Wakeups::reset();
  EXPECT_EQ(Wakeups::total(), 0);
  EXPECT_TRUE(Wakeups::bySource().empty());
}

TEST(Wakeups, TheMainLoopCountSeesWakesOfAnyKind) {
  Wakeups::reset();
  Wakeups::countMainLoop();
  const long before = Wakeups::mainLoopWakes();
  // A raw GLib timeout, not one of the clock's: the whole-process count still sees it.
  bool fired = false;
  g_timeout_add(5, [](gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &fired);
  while (!fired) g_main_context_iteration(nullptr, TRUE);
  // At least one more, not exactly one: other sources in the process may wake the loop too.
  EXPECT_GE(Wakeups::mainLoopWakes(), before + 1);
  EXPECT_EQ(Wakeups::total(), 0) << "not one of the clock's timers";
}

}  // namespace
}  // namespace quvo
