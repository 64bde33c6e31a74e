// Two measurements of the running application, printed as a table:
//  1. launch to the first frame with the lock cover up, against an empty GTK window of the
//     same size;
//  2. idle CPU over 60 s with four numbers on the local fixture pages, against four bare
//     web views showing the same page.
// Run under a display (xvfb-run -a dbus-run-session) with
// WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1, so the web processes are this program's
// children and their CPU time can be read. While it measures, the benchmark only waits in
// the main loop, so nothing of its own wakes the process; Quvo's timers that ran in the
// minute are listed after the table.
#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/CommandTable.h"
#include "model/Preferences.h"
#include "platform/Clock.h"
#include "platform/Wakeups.h"
#include "shell/AppDelegate.h"
#include "shell/SystemDesktop.h"
#include "shell/MainWindowController.h"
#include "support/ui/FixtureServer.h"
#include "support/ui/MainLoop.h"

#include <webkit2/webkit2.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace quvo;

double monotonic() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

// Waits in the main loop for `seconds`, waking for nothing of its own in between (a spin
// that looks every few milliseconds would be counted as Quvo's).
void runFor(double seconds) {
  bool timedOut = false;
  g_timeout_add(static_cast<guint>(seconds * 1000), [](gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &timedOut);
  while (!timedOut) g_main_context_iteration(nullptr, TRUE);
}

// CPU seconds of this process and of every process whose parent is this one.
double cpuSeconds() {
  const long ticks = sysconf(_SC_CLK_TCK);
  auto fromStat = [&](const std::string& path, int* parent) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    std::vector<std::string> f;
    while (rest >> field) f.push_back(field);
    if (f.size() < 13) return 0.0;
    if (parent) *parent = std::atoi(f[1].c_str());
    return (std::atof(f[11].c_str()) + std::atof(f[12].c_str())) / static_cast<double>(ticks);
  };
  double total = fromStat("/proc/self/stat", nullptr);
  if (DIR* proc = opendir("/proc")) {
    while (dirent* e = readdir(proc)) {
      const int pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      int parent = 0;
      const double cpu = fromStat(std::string("/proc/") + e->d_name + "/stat", &parent);
      if (parent == getpid()) total += cpu;
    }
    closedir(proc);
  }
  return total;
}

double firstFrameSeconds(Gtk::Window& window) {
  bool painted = false;
  const double start = monotonic();
  window.signal_draw().connect([&](const Cairo::RefPtr<Cairo::Context>&) {
    painted = true;
    return false;
  }, false);
  window.show();
  test::spinUntil([&] { return painted; }, 30);
  return monotonic() - start;
}

}  // namespace

int main() {
  test::ensureGtk();
  test::FixtureServer server;
  setenv("QUVO_WEB_HOME", server.url().c_str(), 1);
  Accounts& accounts = Accounts::shared();
  while (accounts.all().size() < 4) accounts.add("Number " + std::to_string(accounts.all().size() + 1));
  for (const auto& account : accounts.all()) {
    webkit_website_data_manager_set_tls_errors_policy(accounts.dataStore(account), WEBKIT_TLS_ERRORS_POLICY_IGNORE);
  }

  // 1. An empty window of the same size, then Quvo's launch (locked at the first launch).
  Gtk::Window empty;
  empty.set_default_size(1240, 820);
  const double emptyFrame = firstFrameSeconds(empty);
  empty.hide();

  auto app = Gtk::Application::create("app.quvo.QuvoBench", Gio::APPLICATION_NON_UNIQUE);
  CommandTable commands;
  SystemDesktop desktop;
  AppDelegate delegate(app, AppServices{Preferences::shared(), AppState::shared(), accounts, Clock::shared(), commands,
                                          FeatureUI::shared()},
                       desktop.services(), false);
  app->register_application();
  const double launchStart = monotonic();
  bool painted = false;
  app->signal_window_added().connect([&](Gtk::Window* window) {
    window->signal_draw().connect([&](const Cairo::RefPtr<Cairo::Context>&) {
      painted = true;
      return false;
    }, false);
  });
  app->activate();
  test::spinUntil([&] { return painted; }, 30);
  const double launchFrame = monotonic() - launchStart;
  const bool lockedAtFrame = AppState::shared().locked();

  // 2. Idle CPU: let every page load, then sit still for a minute.
  AppState::shared().locked = false;
  runFor(10);
  Wakeups::reset();
  const long wakesStart = (Wakeups::countMainLoop(), Wakeups::mainLoopWakes());
  const double quvoStart = cpuSeconds();
  runFor(60);
  const double quvoIdle = cpuSeconds() - quvoStart;
  const long quvoWakes = Wakeups::mainLoopWakes() - wakesStart;
  const std::string quvoTimers = Wakeups::summary();

  // Bare web views on the same page, for comparison (Quvo's own views are still alive,
  // so measure the difference they add).
  std::vector<GtkWidget*> bare;
  Gtk::Window holder;
  Gtk::Box box;
  holder.add(box);
  for (int i = 0; i < 4; ++i) {
    GtkWidget* view = webkit_web_view_new();
    test::trustFixtureCertificate(server, webkit_web_view_get_context(WEBKIT_WEB_VIEW(view)));
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), server.url().c_str());
    gtk_box_pack_start(GTK_BOX(box.gobj()), view, TRUE, TRUE, 0);
    bare.push_back(view);
  }
  holder.show_all();
  runFor(10);
  const double bareStart = cpuSeconds();
  runFor(60);
  const double bareIdle = cpuSeconds() - bareStart - quvoIdle;

  std::printf("%-44s %10s\n", "measurement", "value");
  std::printf("%-44s %9.3fs\n", "first frame, empty GTK window", emptyFrame);
  std::printf("%-44s %9.3fs%s\n", "first frame, Quvo launch (lock cover)", launchFrame,
              lockedAtFrame ? "" : " (not locked!)");
  std::printf("%-44s %9.2fs (%.2f%%)\n", "idle CPU over 60 s, Quvo with 4 numbers", quvoIdle, quvoIdle / 60 * 100);
  std::printf("%-44s %9.2fs (%.2f%%)\n", "idle CPU over 60 s, 4 bare web views", bareIdle, bareIdle / 60 * 100);
  std::printf("the process's main loop woke %ld times in Quvo's minute; Quvo's timers that ran in it:\n%s", quvoWakes,
              quvoTimers.empty() ? "none\n" : quvoTimers.c_str());
  return 0;
}
