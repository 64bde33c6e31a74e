#pragma once

// Shared set-up of the cover and toast tests: stores on a clock the test moves, a stand-in
// for the application controller, a window that stacks a page under the cover and the
// toast, real pointer input through the X server, and pictures of the window.

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "platform/Defaults.h"
#include "platform/FileManager.h"
#include "shield/CoverHost.h"
#include "shield/CoverHostingView.h"
#include "shield/ToastHostingView.h"
#include "support/ManualClock.h"
#include "support/TestHome.h"
#include "support/ui/MainLoop.h"

#include <gdkmm/frameclock.h>
#include <gdkmm/pixbuf.h>
#include <glibmm/main.h>
#include <glibmm/spawn.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/main.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quvo::test {

// An X server of this test program's own. The suite runs test programs side by side on
// one virtual screen; these tests place windows, move the pointer and picture the screen,
// which other programs' windows and pointer moves would disturb. Falls back to the shared
// display when no private one starts.
inline void usePrivateDisplay() {
  static bool done = [] {
    struct Server {
      GPid pid = 0;
      ~Server() {
        if (pid > 0) {
          kill(pid, SIGTERM);
          waitpid(pid, nullptr, 0);
        }
      }
    };
    static Server server;
    gchar* argv[] = {const_cast<gchar*>("Xvfb"), const_cast<gchar*>("-displayfd"), const_cast<gchar*>("1"),
                     const_cast<gchar*>("-screen"), const_cast<gchar*>("0"), const_cast<gchar*>("1280x1024x24"),
                     const_cast<gchar*>("-nolisten"), const_cast<gchar*>("tcp"), nullptr};
    gint out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argv, nullptr,
                                  GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL),
                                  nullptr, nullptr, &server.pid, nullptr, &out, nullptr, &error)) {
      g_clear_error(&error);
      return false;
    }
    // The server writes its display number once it accepts clients.
    std::string number;
    const gint64 end = g_get_monotonic_time() + static_cast<gint64>(kWaitSeconds * G_USEC_PER_SEC);
    while (g_get_monotonic_time() < end) {
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c = 0;
      if (read(out, &c, 1) != 1) break;
      if (c == '\n') break;
      number += c;
    }
    close(out);
    if (number.empty()) return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
  }();
  (void)done;
}

// GTK with its C++ wrappers, on this program's own display.
inline void ensureGtkmm() {
  usePrivateDisplay();
  ensureGtk();
  static bool done = [] {
    Gtk::Main::init_gtkmm_internals();
    return true;
  }();
  (void)done;
}

// The stores a cover observes, on a clock the test moves.
struct CoverStores {
  explicit CoverStores(const std::string& folder = "cover-stores") {
    std::filesystem::remove_all(testHome() / folder);
    defaults = std::make_unique<Defaults>(testHome() / folder);
    prefs = std::make_unique<Preferences>(*defaults, std::vector<std::string>{"en"});
    state = std::make_unique<AppState>(*prefs, clock);
    accounts = std::make_unique<Accounts>(*defaults, clock);
    // Most tests start from a page that is ready, so nothing covers it.
    state->load = LoadState::ready();
  }
  ManualClock clock;
  std::unique_ptr<Defaults> defaults;
  std::unique_ptr<Preferences> prefs;
  std::unique_ptr<AppState> state;
  std::unique_ptr<Accounts> accounts;
};

// The application controller as the cover sees it: records every call.
class FakeHost : public CoverHost {
 public:
  void reveal() override { ++reveals; }
  void featureTick() override {
    ++ticks;
    dndUntilAtTick = prefs ? prefs->dndUntil() : -1;
  }
  void reloadNumber(const std::string& id) override { reloaded.push_back(id); }
  void startFresh(const std::string& id) override { fresh.push_back(id); }
  void loadNumber(const std::string& id) override { loaded.push_back(id); }
  UnlockMethod unlockMethod() const override { return method; }

  Preferences* prefs = nullptr;
  UnlockMethod method = UnlockMethod::password;
  int reveals = 0;
  int ticks = 0;
  double dndUntilAtTick = -1;
  std::vector<std::string> reloaded, fresh, loaded;
};

// A page that counts what reaches it: clicks, keys and drops.
class FakePage : public Gtk::EventBox {
 public:
  FakePage() {
    set_can_focus(true);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::KEY_PRESS_MASK);
    drag_dest_set({Gtk::TargetEntry("text/uri-list")}, Gtk::DEST_DEFAULT_ALL, Gdk::ACTION_COPY);
  }
  int presses = 0;
  int keys = 0;
  int drops = 0;
  int dragMotions = 0;

 protected:
  bool on_button_press_event(GdkEventButton*) override {
    ++presses;
    grab_focus();
    return true;
  }
  bool on_key_press_event(GdkEventKey*) override {
    ++keys;
    return true;
  }
  bool on_drag_motion(const Glib::RefPtr<Gdk::DragContext>& context, int x, int y, guint time) override {
    ++dragMotions;
    return Gtk::EventBox::on_drag_motion(context, x, y, time);
  }
  void on_drag_data_received(const Glib::RefPtr<Gdk::DragContext>& context, int, int, const Gtk::SelectionData&,
                             guint, guint time) override {
    ++drops;
    context->drag_finish(true, false, time);
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    cr->set_source_rgb(1, 1, 1);
    cr->paint();
    return true;
  }
};

// The main window as the shell will build it: a page, the cover over it, the toast over
// both, in one overlay. Placed at the screen's origin so pointer input can find it.
struct CoverWindow {
  // Folders open through `opener` (GIO's default handler without one).
  CoverWindow(CoverStores& stores, Gtk::Widget* page = nullptr, int width = 960, int height = 640,
              DesktopFileManager::FolderOpener opener = {})
      : cover((ensureGtkmm(), *stores.state), *stores.prefs, *stores.accounts, stores.clock),
        files(std::move(opener)),
        toast(*stores.state, files) {
    if (!page) {
      fake = std::make_unique<FakePage>();
      page = fake.get();
    }
    window.set_default_size(width, height);
    window.set_resizable(false);
    window.move(0, 0);
    overlay.add(*page);
    overlay.add_overlay(cover);
    overlay.add_overlay(toast);
    window.add(overlay);
    window.show_all();
    EXPECT_TRUE(spinUntil([&] { return window.get_mapped() && overlay.get_allocated_width() == width; }));
    settle();
  }
  ~CoverWindow() { window.hide(); }

  // Runs the main loop until the cover and the toast are at rest and painted.
  void settle() {
    cover.coverView().flush();
    toast.toastView().flush();
    EXPECT_TRUE(waitFor(
        "the cover and the toast at rest",
        [&] { return !cover.coverView().transitioning() && !toast.toastView().animating(); },
        [&] {
          return std::string("the cover ") + (cover.coverView().transitioning() ? "still moving" : "at rest") +
                 ", the toast " + (toast.toastView().animating() ? "still moving" : "at rest");
        }));
    waitForPaint();
  }
  void waitForPaint() {
    auto clock = window.get_frame_clock();
    if (!clock) return;
    int painted = 0;
    const gulong id = g_signal_connect(clock->gobj(), "after-paint",
                                       G_CALLBACK(+[](GdkFrameClock*, gpointer count) { ++*static_cast<int*>(count); }),
                                       &painted);
    window.queue_draw();
    EXPECT_TRUE(spinUntil([&] { return painted >= 1; })) << "no frame was painted";
    g_signal_handler_disconnect(clock->gobj(), id);
  }
  // A point of the window in screen coordinates.
  std::pair<int, int> onScreen(int x, int y) {
    int ox = 0, oy = 0;
    window.get_window()->get_origin(ox, oy);
    return {ox + x, oy + y};
  }

  Gtk::Window window;
  Gtk::Overlay overlay;
  std::unique_ptr<FakePage> fake;
  CoverHostingView cover;
  // The desktop's file manager, as the main window has it.
  DesktopFileManager files;
  ToastHostingView toast;
};

// Runs xdotool (real input through the X server) and keeps the main loop turning while it
// works, so the program sees its own grabs and drags.
inline bool xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  Glib::Pid pid = 0;
  bool done = false;
  int status = -1;
  try {
    Glib::spawn_async("", argv, Glib::SPAWN_SEARCH_PATH | Glib::SPAWN_DO_NOT_REAP_CHILD, Glib::SlotSpawnChildSetup(),
                      &pid);
  } catch (const Glib::Error& e) {
    ADD_FAILURE() << "xdotool: " << e.what();
    return false;
  }
  auto watch = Glib::signal_child_watch().connect(
      [&](Glib::Pid, int s) {
        status = s;
        done = true;
      },
      pid);
  spinUntil([&] { return done; });
  watch.disconnect();
  Glib::spawn_close_pid(pid);
  return done && status == 0;
}

// Every pointer and key event the program receives, before GTK hands it to a widget.
class EventLog {
 public:
  EventLog() {
    gdk_event_handler_set(
        [](GdkEvent* event, gpointer data) {
          auto* log = static_cast<EventLog*>(data);
          if (event->type == GDK_BUTTON_PRESS) ++log->presses;
          if (event->type == GDK_BUTTON_RELEASE) ++log->releases;
          gtk_main_do_event(event);
        },
        this, nullptr);
  }
  ~EventLog() {
    gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
  }
  int presses = 0;
  int releases = 0;
};

// Clicks the window at (x, y) through the X server and waits until the click arrived.
inline void clickAt(CoverWindow& w, EventLog& log, int x, int y) {
  const auto [sx, sy] = w.onScreen(x, y);
  const int before = log.releases;
  // xdotool waits for the pointer to move, which it never does when it is already there.
  int px = -1, py = -1;
  gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())), nullptr, &px,
                          &py);
  std::vector<std::string> args = {"mousemove", std::to_string(sx), std::to_string(sy), "click", "1"};
  if (px != sx || py != sy) args.insert(args.begin() + 1, "--sync");
  ASSERT_TRUE(xdotool(args));
  ASSERT_TRUE(spinUntil([&] { return log.releases > before; })) << "the click never arrived";
  spinFor(0.05);
}

// Hands a key press to GTK as the window system would, on the window.
inline void pressKey(Gtk::Window& window, guint keyval) {
  GdkDisplay* display = gdk_display_get_default();
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
    event->key.send_event = FALSE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  g_free(keys);
}

// The widget with that name inside `root`, depth first; none when there is none.
inline Gtk::Widget* findWidget(Gtk::Widget& root, const std::string& name) {
  if (root.get_name() == name) return &root;
  if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
    for (auto* child : container->get_children()) {
      if (auto* found = findWidget(*child, name)) return found;
    }
  }
  return nullptr;
}

// What is on the screen in the window now.
inline Glib::RefPtr<Gdk::Pixbuf> capture(Gtk::Window& window) {
  auto gdkWindow = window.get_window();
  return Gdk::Pixbuf::create(gdkWindow, 0, 0, gdkWindow->get_width(), gdkWindow->get_height());
}

// Where the test's pictures go: $QUVO_TEST_ARTEFACTS, else test-artefacts/ in the working
// folder (the test's build folder under ctest).
inline std::filesystem::path artefactFolder() {
  const char* env = std::getenv("QUVO_TEST_ARTEFACTS");
  std::filesystem::path folder = env && *env ? std::filesystem::path(env) : std::filesystem::path("test-artefacts");
  folder /= "shield";
  std::filesystem::create_directories(folder);
  return folder;
}

inline std::filesystem::path savePicture(const Glib::RefPtr<Gdk::Pixbuf>& picture, const std::string& name) {
  const auto path = artefactFolder() / (name + ".png");
  picture->save(path.string(), "png");
  return path;
}

// How sharp the picture is inside a box: the mean and the 98th percentile of the luminance
// change between neighbouring pixels. Text has strong, frequent edges; a frosted or solid
// cover has next to none.
struct Sharpness {
  double mean = 0;
  double p98 = 0;
};

inline Sharpness sharpness(const Glib::RefPtr<Gdk::Pixbuf>& picture, int x0, int y0, int w, int h) {
  const int channels = picture->get_n_channels();
  const int stride = picture->get_rowstride();
  const guint8* pixels = picture->get_pixels();
  auto lum = [&](int x, int y) {
    const guint8* p = pixels + y * stride + x * channels;
    return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
  };
  std::vector<double> steps;
  for (int y = y0; y < y0 + h - 1; ++y) {
    for (int x = x0; x < x0 + w - 1; ++x) {
      steps.push_back(std::abs(lum(x + 1, y) - lum(x, y)) + std::abs(lum(x, y + 1) - lum(x, y)));
    }
  }
  Sharpness s;
  if (steps.empty()) return s;
  double sum = 0;
  for (double v : steps) sum += v;
  s.mean = sum / steps.size();
  std::sort(steps.begin(), steps.end());
  s.p98 = steps[static_cast<size_t>(steps.size() * 0.98)];
  return s;
}

// Sets the interface language of the stores and the layout direction together, as the
// program does at start; the interface texts follow those stores.
inline void useLanguage(Preferences& prefs, const std::string& language) {
  ensureGtkmm();
  L::load(prefs);
  prefs.language = language;
  Gtk::Widget::set_default_direction(language == "ar" ? Gtk::TEXT_DIR_RTL : Gtk::TEXT_DIR_LTR);
}

}  // namespace quvo::test
