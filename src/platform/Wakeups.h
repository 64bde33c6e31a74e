#pragma once

#include <map>
#include <string>
#include <typeinfo>

namespace quvo {

// How often Quvo's own timers ran, by the code that armed them: the figure that says
// whether anything of Quvo's runs while nothing happens. Every timer of the program goes
// through the Clock, which notes each run here; tests and benchmarks read the counts.
// Main thread only.
namespace Wakeups {

// One run of a timer whose task is of type `task`; a lambda's type names the function it
// was written in, which is what the counts are kept under.
void note(const std::type_info& task);

// Runs since the last reset, in all and by source ("quvo::Guardian::start()::{lambda()#1}").
long total();
std::map<std::string, long> bySource();
// Sources and counts, one "count  source" line each, most frequent first.
std::string summary();
void reset();

// From now on also counts every time the default main context wakes from a wait, whatever
// woke it (a timer, the X server, the web process, the session bus): for benchmarks that
// compare a whole process with a bare one. Once per process; later calls do nothing.
void countMainLoop();
long mainLoopWakes();

}  // namespace Wakeups

}  // namespace quvo
