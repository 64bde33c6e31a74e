// Saving a large file of a chat through the page tools, as the user's "Save all media" does:
// the stand-in page offers a file of N MiB (default 400) in its media chat, the page tools
// send it to the application, which writes it into the folder the panel gave. Printed: the
// file's size and the time the save took, the longest stall of the application's main loop
// while it ran (a timer that should come every 5 ms, at the highest priority), and how much
// memory grew over what the processes held before the save: the sum of the proportional set
// sizes (PSS) of the engine's processes (web and network), sampled every 20 ms from another
// thread, their own peaks (VmHWM, reset before the save), and the application's own
// process. The saved file is checked piece by piece against what the page made.
//
// Run under a display and a private session bus, with the rest of the test command's
// environment, so the engine's processes are this program's children:
//   WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 NO_AT_BRIDGE=1 WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
//     xvfb-run -a dbus-run-session -- ./build/bench/media_save [MiB]
// It makes a scratch HOME of its own and removes it at the end.
#include "SideBySide.h"

#include "ToolsPage.h"
#include "platform/Clock.h"
#include "support/ui/FixtureServer.h"
#include "support/ui/MainLoop.h"
#include "support/ui/PageEval.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quvo;
namespace fs = std::filesystem;

long field(pid_t pid, const char* file, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) != 0) continue;
    std::istringstream rest(line.substr(std::string(key).size()));
    long kB = 0;
    rest >> kB;
    return kB;
  }
  return 0;
}

// The engine's processes: everything below this one.
std::vector<pid_t> engineProcesses() {
  std::vector<pid_t> out;
  for (pid_t pid : bench::processTree(::getpid())) {
    if (pid != ::getpid()) out.push_back(pid);
  }
  return out;
}

long enginePss() {
  long sum = 0;
  for (pid_t pid : engineProcesses()) sum += field(pid, "smaps_rollup", "Pss:");
  return sum;
}

std::string mib(long kB) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(kB) / 1024.0);
  return text;
}

// The largest file below `folder`, not counting hidden ones.
fs::path largestFile(const fs::path& folder) {
  fs::path best;
  std::uintmax_t size = 0;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file() || it->path().filename().string()[0] == '.') continue;
    if (it->file_size() >= size) {
      size = it->file_size();
      best = it->path();
    }
  }
  return best;
}

// Each MiB of the page's file starts with "quvo MiB " and its number in seven digits.
bool checkFile(const fs::path& file, long mebibytes) {
  std::ifstream in(file, std::ios::binary);
  for (long k = 0; k < mebibytes; ++k) {
    char head[17] = {};
    in.seekg(k << 20);
    in.read(head, 16);
    char want[32];
    std::snprintf(want, sizeof want, "quvo MiB %07ld", k);
    if (std::string(head, 16) != std::string(want)) {
      std::printf("the saved file is wrong at MiB %ld: \"%.16s\"\n", k, head);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const long mebibytes = argc > 1 ? std::max(1L, std::atol(argv[1])) : 400;
  const fs::path home = bench::scratchHome("quvo-media-bench-XXXXXX");
  if (home.empty()) return 1;
  test::ensureGtk();
  test::FixtureServer server;
  setenv("QUVO_WEB_HOME", (server.url() + "?variant=media&chat=0&big=" + std::to_string(mebibytes)).c_str(), 1);

  int status = 1;
  {
    bench::ToolsPage page(home, server);
    const fs::path chosen = home / "chosen";
    fs::create_directories(chosen);
    page.panels.folder = chosen;
    auto ask = [&](const std::string& code) { return page.ask(code); };
    const std::string ready = "typeof window.__quvoR7 === 'object' && window.__quvoR7.mediaItems().length >= 5";
    const bool loaded = test::spinUntil([&] { return ask(ready).boolean; }, 120);
    if (!loaded) {
      std::printf("the page's media never showed\n");
    } else {
      // Let the page and the engine come to rest before the baseline is taken.
      test::spinFor(3);
      for (pid_t pid : engineProcesses()) {
        std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";  // resets VmHWM
      }
      const long basePss = enginePss();
      const long baseOwn = field(::getpid(), "status", "VmRSS:");
      std::atomic<bool> sampling{true};
      std::atomic<long> peakPss{basePss};
      std::atomic<long> peakOwn{baseOwn};
      std::thread sampler([&] {
        while (sampling) {
          peakPss = std::max(peakPss.load(), enginePss());
          peakOwn = std::max(peakOwn.load(), field(::getpid(), "status", "VmRSS:"));
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      });

      // The main loop's longest stall: a timer due every 5 ms, at the highest priority.
      struct Beat {
        gint64 last = 0;
        gint64 longest = 0;
      } beat;
      beat.last = g_get_monotonic_time();
      const guint ticker = g_timeout_add_full(
          G_PRIORITY_HIGH, 5,
          [](gpointer data) -> gboolean {
            auto* b = static_cast<Beat*>(data);
            const gint64 now = g_get_monotonic_time();
            b->longest = std::max(b->longest, now - b->last);
            b->last = now;
            return G_SOURCE_CONTINUE;
          },
          &beat, nullptr);

      const auto start = std::chrono::steady_clock::now();
      ask("window.__quvoR7.saveAllMedia(), true");
      const std::string ended = "window.__quvoR7.answers().some(function (a) { return 'saved' in a; })";
      bool done = false;
      while (!done && std::chrono::steady_clock::now() - start < std::chrono::minutes(20)) {
        test::spinFor(0.5);
        done = ask(ended).boolean;
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      g_source_remove(ticker);
      sampling = false;
      sampler.join();
      long hwm = 0;
      for (pid_t pid : engineProcesses()) hwm += field(pid, "status", "VmHWM:");

      const fs::path file = largestFile(chosen);
      std::error_code error;
      const auto size = file.empty() ? 0 : fs::file_size(file, error);
      std::printf("file: %s, %.1f MiB (asked for %ld MiB)\n", file.filename().c_str(),
                  static_cast<double>(size) / (1 << 20), mebibytes);
      std::printf("save: %s in %.1f s\n", done ? "ended" : "did not end", seconds);
      std::printf("longest main-loop stall: %.0f ms\n", static_cast<double>(beat.longest) / 1000.0);
      std::printf("engine processes (web, network), PSS: %s before, peak growth %s\n", mib(basePss).c_str(),
                  mib(peakPss - basePss).c_str());
      std::printf("engine processes, sum of their peak RSS during the save: %s\n", mib(hwm).c_str());
      std::printf("application process, RSS: %s before, peak growth %s\n", mib(baseOwn).c_str(),
                  mib(peakOwn - baseOwn).c_str());
      const bool whole = done && size == static_cast<std::uintmax_t>(mebibytes) << 20 && checkFile(file, mebibytes);
      std::printf("file checked: %s\n", whole ? "whole and in order" : "NOT as the page made it");
      status = whole ? 0 : 1;
    }
  }
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return status;
}
