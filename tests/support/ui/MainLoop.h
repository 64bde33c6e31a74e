#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

namespace quvo::test {

// How long a test waits for something that must happen: a page load, a page's message, a
// window, a cover going. Long, because a machine whose two cores are busy with other work
// can take many seconds over what takes a moment on an idle one; a wait ends as soon as
// its state is reached, so only a failing test waits this long.
inline constexpr double kWaitSeconds = 60;

// Makes sure GTK is initialised (once per test program; needs the test's X server).
void ensureGtk();

// Runs the default main context until `done` gives true or `seconds` pass. Gives whether
// `done` came true. Work such as page loads answers on the main loop, so tests spin it
// rather than sleep. Give a shorter time only where the wait is allowed to end unmet.
bool spinUntil(const std::function<bool()>& done, double seconds = kWaitSeconds);

// The same as an assertion: spins until `done` gives true, for at most kWaitSeconds. When
// it does not, the failure names what was awaited and, from `seen` asked at that moment,
// what there was instead:
//   ASSERT_TRUE(waitFor("the cover to go", [&] { return ...; }, [&] { return coverSeen(state); }));
::testing::AssertionResult waitFor(std::string_view awaited, const std::function<bool()>& done,
                                   const std::function<std::string()>& seen = {});

// Runs every piece of work that is ready now (a view's refresh, an idle handler), and no more.
void settle();

// Runs the default main context for `seconds`, for checks that something does NOT happen.
// Wait first (waitFor, spinUntil) for whatever must come before the check: a short spin is
// no time at all on a loaded machine.
void spinFor(double seconds);

}  // namespace quvo::test
