// Every test program runs in a home of its own: the XDG folders point into a fresh
// temporary folder before anything reads them, so no test touches the user's files or
// another test's.
#include "support/TestHome.h"

#include "platform/Defaults.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>
#include <filesystem>

namespace quvo::test {

namespace {
std::filesystem::path g_home;
}

const std::filesystem::path& testHome() { return g_home; }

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
  const int result = RUN_ALL_TESTS();
  // The process's settings store writes what is left when it closes, after main returns:
  // write it now, while its folder still exists.
  quvo::Defaults::standard().flush();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return result;
}
