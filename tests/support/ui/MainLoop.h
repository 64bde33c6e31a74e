#pragma once

#include <functional>

namespace quvo::test {

// Makes sure GTK is initialised (once per test program; needs the test's X server).
void ensureGtk();

// Runs the default main context until `done` gives true or `seconds` pass. Gives whether
// `done` came true. Work such as page loads answers on the main loop, so tests spin it
// rather than sleep.
bool spinUntil(const std::function<bool()>& done, double seconds = 10.0);

// Runs every piece of work that is ready now (a view's refresh, an idle handler), and no more.
void settle();

// Runs the default main context for `seconds`, for checks that something does NOT happen.
void spinFor(double seconds);

}  // namespace quvo::test
