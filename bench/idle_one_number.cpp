// Idle CPU of Quvo with one number on a still page, against a bare web view on the same
// page, printed as a table.
//
// Quvo and the bare view run side by side, each in a copy of this program (SideBySide.h),
// on the local fixture page (tests/fixtures/webclient/). A side's CPU is that of its
// process and every process below it (the web and network processes), read from /proc.
// Once both pages have loaded and settled, both sides are measured over the same windows
// of time, so a change in the machine's load or clock speed falls on both alike; each
// window's figures are printed, then their sums.
//
// Run under a display wide enough for both windows and a private session bus, with the
// rest of the test command's environment:
//   WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 NO_AT_BRIDGE=1 WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
//     xvfb-run -a -s "-screen 0 2560x1024x24" dbus-run-session --
//     ./build/bench/idle_one_number [windows [seconds [page]]]
// Defaults: 6 windows of 20 s, after 10 s of settling, on the fixture page's start address;
// `page` is a query of the fixture page to load instead ("?chat=0&variant=busy": an open
// chat on the page as a session shows it at rest). The copies get a scratch HOME of their
// own, removed at the end. Besides each side's whole tree, Quvo's own process is shown
// apart; the summary gives the median difference over the windows in which the page
// showed (no soft cover came or went), and each side tells what ran in it (SideBySide.h).
#include "SideBySide.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace quvo;
using namespace quvo::bench;

constexpr double kSettleSeconds = 10;

int measure(int windows, double seconds, const std::string& page) {
  SideBySide sides(page);
  Side& quvo = sides.quvo;
  Side& bare = sides.bare;
  int status = sides.start() ? 0 : 1;

  if (status == 0) {
    runFor(kSettleSeconds);
    std::printf("%-8s %16s %16s %16s %16s   %s\n", "window", "Quvo, 1 number", "of it, its own", "bare web view",
                "difference", "Quvo's soft cover");
    double quvoTotal = 0;
    double bareTotal = 0;
    std::vector<double> differences;
    std::vector<double> showing;  // differences of the windows in which the page showed
    std::vector<double> quvoShowing, bareShowing, ownShowing;
    for (int w = 0; w < windows && !quvo.ended && !bare.ended; ++w) {
      // Read in turns, so neither side is always read first.
      Side& first = w % 2 ? bare : quvo;
      Side& second = w % 2 ? quvo : bare;
      const double firstStart = treeSeconds(first.pid);
      const double secondStart = treeSeconds(second.pid);
      const double ownStart = treeSeconds(quvo.pid, false);
      const int coverChanges = quvo.coverChanges;
      runFor(seconds);
      const double firstUsed = treeSeconds(first.pid) - firstStart;
      const double secondUsed = treeSeconds(second.pid) - secondStart;
      const double own = (treeSeconds(quvo.pid, false) - ownStart) / seconds * 100;
      const double q = (&first == &quvo ? firstUsed : secondUsed) / seconds * 100;
      const double b = (&first == &bare ? firstUsed : secondUsed) / seconds * 100;
      quvoTotal += q;
      bareTotal += b;
      differences.push_back(q - b);
      const int changes = quvo.coverChanges - coverChanges;
      if (changes == 0 && !quvo.coverUp) {
        showing.push_back(q - b);
        quvoShowing.push_back(q);
        bareShowing.push_back(b);
        ownShowing.push_back(own);
      }
      const std::string cover = changes == 0 ? (quvo.coverUp ? "up" : "down")
                                : changes == 1 ? (quvo.coverUp ? "came up" : "went down")
                                               : std::to_string(changes) + " changes";
      std::printf("%-8d %15.2f%% %15.2f%% %15.2f%% %15.2f%%   %s\n", w + 1, q, own, b, q - b, cover.c_str());
      std::fflush(stdout);
    }
    if (quvo.ended || bare.ended) {
      std::fprintf(stderr, "a side ended while it was measured\n");
      status = 1;
    } else {
      const double n = static_cast<double>(differences.size());
      const auto [low, high] = std::minmax_element(differences.begin(), differences.end());
      std::printf("%-8s %15.2f%% %16s %15.2f%% %15.2f%%   (%% of one core over %d x %.0f s; difference %.2f to %.2f)\n",
                  "mean", quvoTotal / n, "", bareTotal / n, (quvoTotal - bareTotal) / n, windows, seconds, *low, *high);
      if (showing.empty()) {
        std::printf("%-8s no window in which the page showed throughout\n", "median");
      } else {
        std::printf("%-8s %15.2f%% %15.2f%% %15.2f%% %15.2f%%   (the %zu windows in which the page showed)\n",
                    "median", median(quvoShowing), median(ownShowing), median(bareShowing), median(showing),
                    showing.size());
      }
    }
  }

  return status;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (auto side = runSideIfAsked(argc, argv)) return *side;
  const int windows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 6;
  const double seconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 20.0;
  const std::string page = argc > 3 ? argv[3] : "";
  return measure(windows, seconds, page);
}
