#include "SideBySide.h"

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/CommandTable.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "platform/Clock.h"
#include "platform/Wakeups.h"
#include "shell/AppDelegate.h"
#include "shell/SystemDesktop.h"
#include "shell/LiveLabels.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gtkmm/application.h>
#include <webkit2/webkit2.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>


namespace quvo::bench {

namespace {

constexpr const char* kSideArgument = "--side=";
constexpr const char* kReadyLine = "idle-bench: ready";
constexpr const char* kCoverUpLine = "idle-bench: soft cover up";
constexpr const char* kCoverDownLine = "idle-bench: soft cover down";
constexpr int kWidth = 1240;   // the main window's default size
constexpr int kHeight = 820;

// ---- The two sides ------------------------------------------------------------------------

// The web view inside a widget, if any.
WebKitWebView* findWebView(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* at = children; at && !found; at = at->next) found = findWebView(GTK_WIDGET(at->data));
  g_list_free(children);
  return found;
}

// The first shown web view of the process's windows.
WebKitWebView* shownWebView() {
  WebKitWebView* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* at = windows; at && !found; at = at->next) {
    WebKitWebView* view = findWebView(GTK_WIDGET(at->data));
    if (view && gtk_widget_is_drawable(GTK_WIDGET(view))) found = view;
  }
  g_list_free(windows);
  return found;
}

// A shown web view in one of the process's windows that has loaded the fixture page.
bool pageLoaded(const std::string& home) {
  bool loaded = false;
  GList* windows = gtk_window_list_toplevels();
  for (GList* at = windows; at && !loaded; at = at->next) {
    WebKitWebView* view = findWebView(GTK_WIDGET(at->data));
    if (!view || !gtk_widget_is_drawable(GTK_WIDGET(view)) || webkit_web_view_is_loading(view)) continue;
    const char* uri = webkit_web_view_get_uri(view);
    loaded = uri && std::string(uri).starts_with(home) && webkit_web_view_get_estimated_load_progress(view) >= 1.0;
  }
  g_list_free(windows);
  return loaded;
}

void tell(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

// What ran in a side from its ready mark to its end, told when the measuring process ends
// it: the main loop's wakes, and in Quvo its own timers by source and its page layer's
// callbacks. Counted without waking the side while it is measured.
long g_wakesAtReady = 0;

void countFromReady() {
  Wakeups::reset();
  g_wakesAtReady = Wakeups::mainLoopWakes();
}

void tellWakes(const char* side) {
  std::printf("%s side: %ld main-loop wakes from its ready mark to its end\n", side,
              Wakeups::mainLoopWakes() - g_wakesAtReady);
  if (Wakeups::total() > 0) {
    std::printf("Quvo's timers that ran in that time:\n%s", Wakeups::summary().c_str());
  } else if (std::string(side) == "Quvo") {
    std::printf("Quvo's timers that ran in that time: none\n");
  }
  std::fflush(stdout);
}

// Tells the measuring process once the page has loaded (and `more` holds), after running
// `then`, and stops looking, so that nothing of the benchmark's own wakes the side while
// it is measured.
void reportWhenReady(std::function<bool()> more, std::function<void()> then) {
  struct Watch {
    std::string home;
    std::function<bool()> more;
    std::function<void()> then;
  };
  auto* watch = new Watch{std::getenv("QUVO_WEB_HOME"), std::move(more), std::move(then)};
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 250,
      [](gpointer data) -> gboolean {
        auto* watch = static_cast<Watch*>(data);
        if (!pageLoaded(watch->home) || (watch->more && !watch->more())) return G_SOURCE_CONTINUE;
        if (watch->then) watch->then();
        std::printf("%s\n", kReadyLine);
        std::fflush(stdout);
        return G_SOURCE_REMOVE;
      },
      watch, [](gpointer data) { delete static_cast<Watch*>(data); });
}

int runQuvo() {
  // As the program starts: the settings and the interface text before any window.
  Preferences::shared();
  L::load(Preferences::shared());
  L::webLanguages(Preferences::shared());
  Accounts& accounts = Accounts::shared();
  if (accounts.all().empty()) accounts.add("Number 1");
  for (const auto& account : accounts.all()) {
    webkit_website_data_manager_set_tls_errors_policy(accounts.dataStore(account), WEBKIT_TLS_ERRORS_POLICY_IGNORE);
  }

  auto app = Gtk::Application::create("app.quvo.QuvoIdleBench", Gio::APPLICATION_NON_UNIQUE);
  CommandTable commands;
  SystemDesktop desktop;
  AppDelegate delegate(app, AppServices{Preferences::shared(), AppState::shared(), accounts, Clock::shared(), commands,
                                          FeatureUI::shared()},
                       desktop.services(), false);
  // At the left edge, beside the bare view rather than over it.
  app->signal_window_added().connect([](Gtk::Window* window) { window->move(0, 0); });
  // The first launch locks; the chats are to be shown, as after an unlock, before the
  // unlock prompt would come up.
  app->signal_activate().connect([] { AppState::shared().locked = false; }, true);
  // The soft cover comes up after the session's idle time (90 s by default), while the
  // benchmark runs; the measuring process marks the window it came in.
  AppState::shared().softReasons.signalChanged().connect(
      [] { tell(AppState::shared().softReasons().empty() ? kCoverDownLine : kCoverUpLine); });
  reportWhenReady([] { return !AppState::shared().locked(); },
                  [] {
                    // The pointer rests over the chats, as a user's who has stepped away.
                    GdkDisplay* display = gdk_display_get_default();
                    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
                    gdk_device_warp(pointer, gdk_display_get_default_screen(display), kWidth / 2, kHeight / 2);
                    countFromReady();
                    if (WebKitWebView* view = shownWebView()) {
                      webkit_web_view_evaluate_javascript(view, "window.__quvoActivity && window.__quvoActivity.reset()",
                                                          -1, "quvo", nullptr, nullptr, nullptr, nullptr);
                    }
                  });
  // Ended by the measuring process: tells what ran, the page layer's count last.
  g_unix_signal_add(SIGTERM, [](gpointer data) -> gboolean {
    auto* application = static_cast<Gtk::Application*>(data);
    tellWakes("Quvo");
    WebKitWebView* view = shownWebView();
    if (!view) {
      application->quit();
      return G_SOURCE_REMOVE;
    }
    webkit_web_view_evaluate_javascript(
        view, "window.__quvoActivity ? JSON.stringify(window.__quvoActivity.read()) : 'no count in the page'", -1,
        "quvo", nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          char* text = value ? jsc_value_to_string(value) : nullptr;
          std::printf("Quvo's page layer in that time: %s\n", text ? text : "no answer");
          std::fflush(stdout);
          g_free(text);
          if (value) g_object_unref(value);
          static_cast<Gtk::Application*>(data)->quit();
        },
        data);
    return G_SOURCE_REMOVE;
  }, app.get());
  // GApplication sees no argument of the benchmark's.
  char* args[] = {const_cast<char*>("quvo"), nullptr};
  return app->run(1, args);
}

int runBare() {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  // Beside Quvo's window (at the left edge), not over it.
  gtk_window_move(GTK_WINDOW(window), kWidth + 20, 0);
  GtkWidget* view = webkit_web_view_new();
  WebKitWebContext* context = webkit_web_view_get_context(WEBKIT_WEB_VIEW(view));
  webkit_website_data_manager_set_tls_errors_policy(webkit_web_context_get_website_data_manager(context),
                                                    WEBKIT_TLS_ERRORS_POLICY_IGNORE);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), std::getenv("QUVO_WEB_HOME"));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  reportWhenReady({}, countFromReady);
  g_unix_signal_add(SIGTERM, [](gpointer) -> gboolean {
    tellWakes("bare");
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  gtk_main();
  return 0;
}

}  // namespace

std::optional<int> runSideIfAsked(int argc, char* argv[]) {
  if (argc != 2 || std::strncmp(argv[1], kSideArgument, std::strlen(kSideArgument)) != 0) return std::nullopt;
  const std::string side = argv[1] + std::strlen(kSideArgument);
  Wakeups::countMainLoop();
  if (side == "quvo") return runQuvo();
  if (side == "bare") return runBare();
  return 2;
}

// ---- Measuring ------------------------------------------------------------------------------

namespace {

// Every process now running: its parent and the CPU ticks it and its waited-for children
// used, from /proc/<pid>/stat.
struct ProcessEntry {
  pid_t parent = 0;
  double ticks = 0;
};

std::map<pid_t, ProcessEntry> allProcesses() {
  std::map<pid_t, ProcessEntry> all;
  DIR* proc = opendir("/proc");
  if (!proc) return all;
  while (dirent* e = readdir(proc)) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size()) continue;
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> f;
    for (std::string field; rest >> field && f.size() < 15;) f.push_back(field);
    if (f.size() < 15) continue;
    // After the name: state, ppid, ..., utime (11), stime, cutime, cstime (14).
    ProcessEntry entry;
    entry.parent = std::atoi(f[1].c_str());
    for (int i = 11; i <= 14; ++i) entry.ticks += std::atof(f[i].c_str());
    all[pid] = entry;
  }
  closedir(proc);
  return all;
}

bool descendsFrom(pid_t pid, pid_t root, const std::map<pid_t, ProcessEntry>& all) {
  for (pid_t at = pid; at > 1;) {
    if (at == root) return true;
    auto it = all.find(at);
    if (it == all.end()) return false;
    at = it->second.parent;
  }
  return false;
}

}  // namespace

// CPU seconds of `root` alone, or with every process below it. A process that ended and was
// waited for has its time in its parent's "children" fields, which are counted too.
double treeSeconds(pid_t root, bool below) {
  double ticks = 0;
  const auto all = allProcesses();
  for (const auto& [pid, entry] : all) {
    if (below ? descendsFrom(pid, root, all) : pid == root) ticks += entry.ticks;
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Runs the main loop (the fixture server answers on it) for `seconds`, or until `done`.
void runFor(double seconds, const std::function<bool()>& done) {
  bool timedOut = false;
  const guint timeout = g_timeout_add(static_cast<guint>(seconds * 1000), [](gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &timedOut);
  while (!timedOut && !(done && done())) g_main_context_iteration(nullptr, TRUE);
  if (!timedOut) g_source_remove(timeout);
}

bool startSide(Side& side, const std::string& self) {
  const std::string argument = std::string(kSideArgument) + side.name;
  char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(argument.c_str()), nullptr};
  int out = -1;
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &side.pid,
                                nullptr, &out, nullptr, &error)) {
    std::fprintf(stderr, "cannot start the %s side: %s\n", side.name, error->message);
    g_error_free(error);
    return false;
  }
  g_child_watch_add(side.pid, [](GPid, gint, gpointer data) { static_cast<Side*>(data)->ended = true; }, &side);
  // Its lines: the ready mark is taken, anything else (the program's own log) passed on.
  GIOChannel* channel = g_io_channel_unix_new(out);
  g_io_channel_set_close_on_unref(channel, TRUE);
  g_io_add_watch(channel, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), [](GIOChannel* source, GIOCondition, gpointer data) -> gboolean {
    auto* side = static_cast<Side*>(data);
    char buffer[4096];
    const ssize_t n = read(g_io_channel_unix_get_fd(source), buffer, sizeof buffer);
    if (n <= 0) return G_SOURCE_REMOVE;
    side->pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = side->pending.find('\n')) != std::string::npos;) {
      const std::string line = side->pending.substr(0, end);
      side->pending.erase(0, end + 1);
      if (line == kReadyLine) {
        side->ready = true;
      } else if (line == kCoverUpLine || line == kCoverDownLine) {
        side->coverChanges += 1;
        side->coverUp = line == kCoverUpLine;
      } else {
        std::fprintf(stderr, "[%s] %s\n", side->name, line.c_str());
      }
    }
    return G_SOURCE_CONTINUE;
  }, &side);
  g_io_channel_unref(channel);
  return true;
}

void stopSide(Side& side) {
  if (side.pid <= 0 || side.ended) return;
  kill(side.pid, SIGTERM);
  runFor(10, [&] { return side.ended; });
  if (!side.ended) kill(side.pid, SIGKILL);
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<pid_t> processTree(pid_t root) {
  std::vector<pid_t> tree;
  const auto all = allProcesses();
  for (const auto& [pid, entry] : all) {
    if (descendsFrom(pid, root, all)) tree.push_back(pid);
  }
  return tree;
}

SideBySide::SideBySide(const std::string& page) {
  if (char* scratch = g_dir_make_tmp("quvo-bench-XXXXXX", nullptr)) {
    m_home = scratch;
    g_free(scratch);
    setenv("HOME", m_home.c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) unsetenv(name);
  }
  setenv("QUVO_WEB_HOME", (m_server.url() + page).c_str(), 1);
}

SideBySide::~SideBySide() {
  stopSide(quvo);
  stopSide(bare);
  if (m_home.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(m_home, ignored);
}

bool SideBySide::start() {
  if (m_home.empty()) {
    std::fprintf(stderr, "cannot make a scratch home\n");
    return false;
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  if (!startSide(quvo, self) || !startSide(bare, self)) return false;
  runFor(kReadyTimeout, [&] { return (quvo.ready && bare.ready) || quvo.ended || bare.ended; });
  if (quvo.ready && bare.ready) return true;
  std::fprintf(stderr, "the pages did not load: quvo %s, bare %s\n", quvo.ready ? "ready" : "not ready",
               bare.ready ? "ready" : "not ready");
  return false;
}

}  // namespace quvo::bench
