// Memory of Quvo with one number against a bare web view on the same page, printed as a
// table: the proportional set size (PSS) of every process of each side's tree, from
// /proc/<pid>/smaps_rollup, split into what is the process's own (anonymous) and what it
// maps from files, then each tree's sum and the ratio of the two.
//
// Quvo and the bare view run side by side, each in a copy of this program (SideBySide.h),
// on the local fixture page (tests/fixtures/webclient/). PSS shares every page among the
// processes that map it, so the libraries both sides load count half to each. The sizes
// are read after the pages have loaded and stood still for a while, three times 5 s apart;
// the last reading is printed, the spread of the three sums beside it.
//
// Run under a display wide enough for both windows and a private session bus, with the
// rest of the test command's environment:
//   WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 NO_AT_BRIDGE=1 WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
//     xvfb-run -a -s "-screen 0 2560x1024x24" dbus-run-session --
//     ./build/bench/memory_one_number [seconds [page]]
// Defaults: read 30 s after both pages loaded, on the fixture page's start address; `page`
// is a query of the fixture page to load instead ("?chat=0&variant=busy": an open chat on
// the page as a session shows it at rest).
#include "SideBySide.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace quvo;
using namespace quvo::bench;

struct Sizes {
  long pss = 0;   // kB
  long anon = 0;  // of it, anonymous memory
  long file = 0;  // of it, mapped from files
  bool operator<(const Sizes& other) const { return pss < other.pss; }
};

Sizes sizesOf(pid_t pid) {
  Sizes sizes;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string key;
    long kB = 0;
    fields >> key >> kB;
    if (key == "Pss:") sizes.pss = kB;
    if (key == "Pss_Anon:") sizes.anon = kB;
    if (key == "Pss_File:") sizes.file = kB;
  }
  return sizes;
}

std::string nameOf(pid_t pid, pid_t root) {
  if (pid == root) return "own process";
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  // The engine's helpers, by what they are.
  if (name.rfind("WebKitWebProces", 0) == 0) return "web process";
  if (name.rfind("WebKitNetworkPr", 0) == 0) return "network process";
  return name;
}

// Each process of the tree by kind; two of a kind are summed under it.
std::map<std::string, Sizes> treeSizes(pid_t root) {
  std::map<std::string, Sizes> out;
  for (pid_t pid : processTree(root)) {
    const Sizes s = sizesOf(pid);
    Sizes& into = out[nameOf(pid, root)];
    into.pss += s.pss;
    into.anon += s.anon;
    into.file += s.file;
  }
  return out;
}

Sizes total(const std::map<std::string, Sizes>& tree) {
  Sizes sum;
  for (const auto& [name, s] : tree) {
    sum.pss += s.pss;
    sum.anon += s.anon;
    sum.file += s.file;
  }
  return sum;
}

double mib(long kB) { return static_cast<double>(kB) / 1024.0; }

void row(const std::string& name, const Sizes& q, const Sizes& b) {
  std::printf("%-16s %8.1f %8.1f %8.1f   %8.1f %8.1f %8.1f   %+8.1f\n", name.c_str(), mib(q.pss), mib(q.anon),
              mib(q.file), mib(b.pss), mib(b.anon), mib(b.file), mib(q.pss - b.pss));
}

int measure(double seconds, const std::string& page) {
  SideBySide sides(page);
  Side& quvo = sides.quvo;
  Side& bare = sides.bare;
  int status = sides.start() ? 0 : 1;
  if (status == 0) {
    runFor(seconds);
    std::map<std::string, Sizes> q, b;
    std::vector<double> ratios;
    for (int reading = 0; reading < 3 && !quvo.ended && !bare.ended; ++reading) {
      if (reading > 0) runFor(5);
      q = treeSizes(quvo.pid);
      b = treeSizes(bare.pid);
      ratios.push_back(static_cast<double>(total(q).pss) / static_cast<double>(std::max(1L, total(b).pss)));
    }
    if (quvo.ended || bare.ended) {
      std::fprintf(stderr, "a side ended while it was measured\n");
      status = 1;
    } else {
      std::printf("%-16s %26s   %26s   %8s\n", "MiB of PSS", "Quvo, 1 number", "bare web view", "");
      std::printf("%-16s %8s %8s %8s   %8s %8s %8s   %8s\n", "process", "all", "anon", "file", "all", "anon", "file",
                  "more");
      std::map<std::string, bool> names;
      for (const auto& [name, s] : q) names[name] = true;
      for (const auto& [name, s] : b) names[name] = true;
      for (const auto& [name, present] : names) row(name, q[name], b[name]);
      row("whole tree", total(q), total(b));
      const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
      std::printf("Quvo's tree is %.2f times the bare view's (%.2f to %.2f over three readings 5 s apart, the first "
                  "%.0f s after both pages loaded)\n",
                  ratios.back(), *low, *high, seconds);
    }
  }
  return status;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (auto side = runSideIfAsked(argc, argv)) return *side;
  const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 30.0;
  const std::string page = argc > 2 ? argv[2] : "";
  return measure(seconds, page);
}
