#pragma once

// Quvo beside a bare web view, for the benchmarks that compare the two on the same page.
//
// A benchmark program starts two copies of itself: one runs Quvo's application controller
// as the program does (one number, at the settings' defaults, unlocked, the pointer resting
// over its chats), the other a window holding a bare web view, side by side on the display.
// Both load QUVO_WEB_HOME, the local fixture page served by the measuring process, which is
// not measured. A copy tells the measuring process when its page has loaded, and from then
// on runs nothing of the benchmark's own until it is ended; then it tells what ran in it
// meanwhile (main-loop wakes, Quvo's timers by source, its page layer's callbacks).
//
// Run the programs under a display wide enough for both windows and a private session bus,
// with WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 so the web processes are the copies'
// children, and the rest of the test command's environment.

#include "support/ui/FixtureServer.h"

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quvo::bench {

inline constexpr double kReadyTimeout = 90;

// In a copy started as one side: runs that side and gives its exit code; none otherwise.
std::optional<int> runSideIfAsked(int argc, char* argv[]);

struct Side {
  explicit Side(const char* sideName) : name(sideName) {}
  const char* name;
  pid_t pid = 0;
  bool ready = false;
  bool ended = false;
  std::string pending{};  // output not yet split into lines
  int coverChanges = 0;
  bool coverUp = false;
};

bool startSide(Side& side, const std::string& self);
// Ends a side, which then tells what ran in it.
void stopSide(Side& side);

// Runs the main loop (the fixture server answers on it) for `seconds`, or until `done`.
void runFor(double seconds, const std::function<bool()>& done = {});

// CPU seconds of `root` alone, or with every process below it. A process that ended and
// was waited for has its time in its parent's "children" fields, which are counted too.
double treeSeconds(pid_t root, bool below = true);
// `root` and every process below it.
std::vector<pid_t> processTree(pid_t root);

double median(std::vector<double> values);

// Quvo and the bare view on the fixture page (`page` is a query of it, "" for its start
// address), in a scratch HOME (settings, numbers, website data) that is removed at the end.
// When this goes, both sides are ended and tell what ran in them.
class SideBySide {
 public:
  explicit SideBySide(const std::string& page);
  ~SideBySide();
  SideBySide(const SideBySide&) = delete;
  SideBySide& operator=(const SideBySide&) = delete;

  // Starts both sides and waits until both pages have loaded; false, said on stderr, when
  // that did not happen.
  bool start();

  Side quvo{"quvo"};
  Side bare{"bare"};

 private:
  std::string m_home;
  test::FixtureServer m_server;
};

}  // namespace quvo::bench
