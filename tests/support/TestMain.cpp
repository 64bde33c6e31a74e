// Every test program runs in a home of its own: the XDG folders point into a fresh
// temporary folder before anything reads them, so no test touches the user's files or
// another test's.
#include "support/TestHome.h"

#include "platform/Defaults.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace quvo::test {

namespace {
std::filesystem::path g_home;
}

const std::filesystem::path& testHome() { return g_home; }

namespace {

// A test program that hangs is ended by CTest with nothing to say where. Shortly before
// CTest's limit (600 s, cmake/QuvoTargets.cmake), this aborts the main thread, so the
// sanitizer's report (or a core) shows the stack it hung in, and the log names the test.
void watchOverTheRun() {
  const char* limit = std::getenv("QUVO_TEST_HANG_SECONDS");
  const int seconds = limit ? std::atoi(limit) : 570;
  if (seconds <= 0) return;
  std::thread([main = pthread_self(), seconds] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const ::testing::TestInfo* running = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "\nstill running after %d s, in %s.%s: aborting to show where\n", seconds,
                 running ? running->test_suite_name() : "(no test)", running ? running->name() : "");
    std::fflush(stderr);
    pthread_kill(main, SIGABRT);
  }).detach();
}

}  // namespace

}  // namespace quvo::test

int main(int argc, char** argv) {
  char templ[] = "/tmp/quvo-test-XXXXXX";
  const char* made = g_mkdtemp(templ);
  if (!made) return 2;
  quvo::test::g_home = made;
  const auto& home = quvo::test::g_home;
  for (const char* dir : {"config", "data", "cache", "Downloads"}) std::filesystem::create_directories(home / dir);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  // Without a user-dirs file GLib has no download folder; the home folder stands in.
  std::filesystem::create_directories(home / "config");
  {
    FILE* f = std::fopen((home / "config" / "user-dirs.dirs").c_str(), "w");
    if (f) {
      std::fputs("XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", f);
      std::fclose(f);
    }
  }

  ::testing::InitGoogleTest(&argc, argv);
  quvo::test::watchOverTheRun();
  const int result = RUN_ALL_TESTS();
  // The process's settings store writes what is left when it closes, after main returns:
  // write it now, while its folder still exists.
  quvo::Defaults::standard().flush();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return result;
}
