// How the program ends: exceptions that escape a handler, and quitting by signal or by
// itself with settings changed a moment before.
#include "shell/QuitGuard.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "support/TestHome.h"
#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>

#include <gtkmm.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace quvo {
namespace {

namespace fs = std::filesystem;

struct LogCapture {
  LogCapture() {
    Log::setSink([this](const std::string& line) { lines.push_back(line); });
  }
  ~LogCapture() { Log::setSink({}); }
  std::vector<std::string> lines;
};

TEST(QuitGuard, AnExceptionEscapingAHandlerIsLoggedAndTheProgramGoesOn) {
  test::ensureGtk();
  Defaults settings(test::testHome() / "quit-guard-escapes");
  QuitGuard guard(settings);
  struct Case {
    const char* what;
    std::function<void()> raise;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"a standard exception", [] { throw std::runtime_error("out of range"); }, "out of range"},
      {"a GLib error", [] { throw Glib::FileError(Glib::FileError::NO_SUCH_ENTITY, "no such file"); }, "no such file"},
      {"anything else", [] { throw 42; }, "failed and was stopped"},
  };
  // From a main-loop source, from a widget's signal emitted by the toolkit, and from the
  // program's clock, whose tasks run from plain GLib sources that glibmm never sees.
  static MainLoopClock clock;
  const std::vector<std::pair<const char*, std::function<void(std::function<void()>)>>> origins = {
      {"idle", [](std::function<void()> raise) { Glib::signal_idle().connect_once(raise); }},
      {"a clock task", [](std::function<void()> raise) { clock.after(0, raise).detach(); }},
      // The wall-clock kind (Do Not Disturb's end, the pause, reminders) has a source of its own.
      {"a task at a time of day", [](std::function<void()> raise) { clock.at(clock.now(), raise).detach(); }},
      {"button",
       [](std::function<void()> raise) {
         auto* button = new Gtk::Button("x");
         button->signal_clicked().connect(raise);
         Glib::signal_idle().connect_once([button] {
           button->clicked();
           delete button;
         });
       }},
  };
  for (const auto& [origin, arm] : origins) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(origin) + ": " + c.what);
      LogCapture log;
      // Shared: the idle may still run after a wait that gave up.
      auto after = std::make_shared<bool>(false);
      arm(c.raise);
      Glib::signal_idle().connect_once([after] { *after = true; });
      ASSERT_TRUE(test::spinUntil([&] { return *after; })) << "the main loop stopped";
      ASSERT_EQ(log.lines.size(), 1u);
      EXPECT_EQ(log.lines[0].rfind("Quvo: ", 0), 0u) << log.lines[0];
      EXPECT_NE(log.lines[0].find(c.logged), std::string::npos) << log.lines[0];
    }
  }

  // A repeating task that throws keeps its schedule: the failure is logged each time and
  // the next run comes.
  LogCapture log;
  int runs = 0;
  Timer repeating = clock.every(0.001, [&runs] {
    ++runs;
    throw std::runtime_error("tick " + std::to_string(runs));
  });
  ASSERT_TRUE(test::spinUntil([&] { return runs >= 3; }, 60)) << "runs: " << runs;
  repeating.cancel();
  ASSERT_GE(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[0], "Quvo: a timed task failed and was stopped: tick 1");
}

// What a child wrote to its standard output, up to "ready" or up to its end.
std::string readUntil(int fd, const std::string& stop) {
  std::string out;
  char c;
  while ((stop.empty() || out.find(stop) == std::string::npos) && ::read(fd, &c, 1) == 1) out += c;
  return out;
}

// Quvo's settings change many times a second while a slider is dragged; whatever was
// assigned last before the program ended, by a signal or by quitting, must be in the file.
TEST(QuitGuard, TheLastSettingAssignedBeforeTheEndIsOnDisk) {
  const std::vector<std::pair<const char*, int>> ends = {
      {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"quitting", 0}};
  for (const auto& [name, signum] : ends) {
    SCOPED_TRACE(name);
    const fs::path config = test::testHome() / "quit" / name;
    fs::remove_all(config);
    std::vector<std::string> args = {QUIT_GUARD_APP, config.string(), signum ? "signal" : "self"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    GPid pid = 0;
    int out = -1;
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                         &pid, nullptr, &out, nullptr, &error))
        << (error ? error->message : "");
    const std::string ready = readUntil(out, "ready\n");
    if (signum) {
      ASSERT_NE(ready.find("ready"), std::string::npos) << "the store never wrote while values kept changing";
      ::kill(pid, signum);
    }
    const std::string rest = readUntil(out, "");
    ::close(out);
    int status = 0;
    ::waitpid(pid, &status, 0);
    g_spawn_close_pid(pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const size_t at = rest.find("last ");
    ASSERT_NE(at, std::string::npos) << rest;
    long long last = -1;
    ASSERT_EQ(std::sscanf(rest.c_str() + at, "last %lld", &last), 1) << rest;
    Defaults stored(config / "Quvo");
    EXPECT_EQ(stored.object("idleSeconds"), DefaultsValue(std::int64_t{last}));
  }
}

}  // namespace
}  // namespace quvo
