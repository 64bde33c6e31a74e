// Quvo on a desktop: the launched application on the stand-in page with a chat open, under
// the test's own X server with a real window manager (openbox) that frames windows and
// moves the focus to each new one, driven by real keys and pointer moves through the X
// server (XTest, by xdotool). What users meet there and a bare X server hides: the focus
// going to the settings window or a dialog while a key is held, the page handing a key
// back late, the pointer leaving the page onto a window over it, the window's frame.
#include "web/WebTestSupport.h"

#include "model/BlurCategory.h"
#include "model/L.h"
#include "platform/FileManager.h"
#include "settings/SettingsWindow.h"
#include "shell/AppDelegate.h"
#include "shell/LaunchedApp.h"
#include "shell/MainWindowController.h"
#include "shell/Pages.h"
#include "shell/WindowCommands.h"
#include "shield/Guardian.h"
#include "shield/PasswordDialog.h"
#include "shield/StandIns.h"
#include "shield/WidgetEventHook.h"
#include "support/ui/FakeFileManager1.h"
#include "support/ui/FakeNotificationServer.h"
#include "support/ui/Input.h"
#include "support/ui/Seen.h"
#include "support/ui/StatusNotifierWatcher.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sys/types.h>

namespace quvo {
namespace {

using Json = nlohmann::json;
using test::spinFor;
using test::spinUntil;
using test::waitFor;
using test::xdotool;

// Long enough after the keys for a peek to have come on, had anything started one.
constexpr double kPeekSettles = Guardian::kPeekDelay + 0.5;

// The engine's web processes, children of this process: stopped, the page answers nothing
// (as a page busy with its own work) until they go on.
class BusyPage {
 public:
  BusyPage() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream children(task.path() / "children");
      for (pid_t pid = 0; children >> pid;) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with("WebKitWebProces")) m_pids.push_back(pid);
      }
    }
    for (pid_t pid : m_pids) ::kill(pid, SIGSTOP);
  }
  ~BusyPage() { resume(); }
  bool any() const { return !m_pids.empty(); }
  // Goes on `seconds` from now, on the main loop.
  void resumeAfter(double seconds) {
    m_timer = Glib::signal_timeout().connect(
        [this] {
          resume();
          return false;
        },
        static_cast<unsigned>(seconds * 1000));
  }
  void resume() {
    m_timer.disconnect();
    for (pid_t pid : m_pids) ::kill(pid, SIGCONT);
    m_pids.clear();
  }

 private:
  std::vector<pid_t> m_pids;
  sigc::connection m_timer;
};

class DesktopAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_home = test::fixture().url();
    // The page as a session shows it, with a chat open.
    setenv("QUVO_WEB_HOME", (m_home + "?chat=0").c_str(), 1);
    launched.trustFixture();
    // Reveals and blurs take effect at once, so what shows can be read at any moment.
    prefs().hoverDelay = 0;
    prefs().animations = false;
    // Not locked at launch: what is under test is the page, not the lock.
    prefs().lockOnLaunch = false;
  }
  void TearDown() override {
    m_keys.reset();
    launched.delegate.reset();
    setenv("QUVO_WEB_HOME", m_home.c_str(), 1);
  }

  Preferences& prefs() { return launched.stores.prefs; }
  AppState& state() { return launched.stores.state; }
  MainWindowController& window() { return *launched.delegate->mainWindow(); }
  WebController& page() { return launched.delegate->pages().active(); }
  static std::string xid(Gtk::Window& w) { return std::to_string(gdk_x11_window_get_xid(w.get_window()->gobj())); }
  // The window the window manager gave the focus, as it tells every client.
  static Window activeWindow() {
    GdkDisplay* display = gdk_display_get_default();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window active = None;
    if (XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), GDK_ROOT_WINDOW(),
                           gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW"), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data) {
      if (count == 1) active = *reinterpret_cast<Window*>(data);
      XFree(data);
    }
    return active;
  }
  static bool hasFocus(Gtk::Window& w) {
    return w.get_window() && activeWindow() == gdk_x11_window_get_xid(w.get_window()->gobj()) && w.is_active();
  }

  // Launched as a user starts it, its window given the focus by the window manager, the
  // page loaded with its chat open and holding the keyboard.
  ::testing::AssertionResult launch() {
    launched.launch("app.quvo.DesktopAppTest", false);
    Gtk::Window& main = window().window();
    main.show();
    if (!spinUntil([&] { return main.get_mapped(); })) return ::testing::AssertionFailure() << "no main window";
    if (auto shown = waitFor(
            "the page with its chat open",
            [&] {
              return state().cover().kind == Cover::Kind::none &&
                     test::evaluate(page(), "!!window.fixture && fixture.ready && !!fixture.openChatName()", nullptr)
                         .boolean;
            },
            [&] {
              return test::loadSeen(page()) + ", cover " + std::to_string(static_cast<int>(state().cover().kind)) +
                     ", page " +
                     test::evaluate(page(), "JSON.stringify([!!window.fixture, window.fixture && fixture.ready, window.fixture && fixture.openChatName()])", nullptr).text;
            });
        !shown) {
      return shown;
    }
    xdotool({"windowactivate", "--sync", xid(main)});
    return waitFor("the page to hold the keyboard", [&] { return hasFocus(main) && window().webHoldsKeyboard(); });
  }

  // The page's own view of what shows: for each category, how many private elements are on
  // screen and how many of them are blurred.
  std::string readable() {
    std::string out;
    for (const char* category : {"names", "previews", "messages"}) {
      const PageAnswer a =
          test::evaluate(page(), std::string("JSON.stringify(fixture.blurState('") + category + "'))", nullptr);
      const Json s = a.isText() ? Json::parse(a.text, nullptr, false) : Json();
      const int open = s.value("count", 0) - s.value("blurred", 0);
      if (open > 0) out += std::string(out.empty() ? "" : ", ") + std::to_string(open) + " " + category;
    }
    return out;
  }

  // What an expression of the page's evaluates to, through JSON.
  Json pageValue(const std::string& code) {
    const PageAnswer answer = test::evaluate(page(), "JSON.stringify(" + code + ")", nullptr);
    return answer.isText() ? Json::parse(answer.text, nullptr, false) : Json();
  }
  // The filter a chat's row is drawn with: "none" while it shows.
  Json rowFilter(const char* name) { return pageValue("fixture.rowFilter(" + Json(name).dump() + ")"); }
  // Where a chat's row is on the screen.
  std::pair<int, int> rowOnScreen(const char* name) {
    const Json point = pageValue("fixture.rowPoint(" + Json(name).dump() + ")");
    EXPECT_TRUE(point.is_object()) << name;
    const auto [x, y] = viewOnScreen();
    return {x + point.value("x", 0), y + point.value("y", 0)};
  }
  // Where the page's view starts on the screen.
  std::pair<int, int> viewOnScreen() {
    GtkWidget* view = GTK_WIDGET(page().webView());
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(view), &x, &y);
    GtkAllocation area;
    gtk_widget_get_allocation(view, &area);
    if (!gtk_widget_get_has_window(view)) x += area.x, y += area.y;
    return {x, y};
  }
  static void moveTo(std::pair<int, int> at) {
    xdotool({"mousemove", "--sync", std::to_string(at.first), std::to_string(at.second)});
  }

  // The presses of the peek key that reach Quvo's windows: the real one, and the copy the
  // page hands back when it does not use the key (to whichever window holds the keyboard
  // then: a modal dialog takes it).
  int ctrlPressesSeen() const { return m_ctrlPresses; }
  void countCtrlPresses() {
    m_keys = std::make_unique<WidgetEventHook>([this](GtkWidget* widget, GdkEvent* event) {
      if (gtk_widget_is_toplevel(widget) && event->type == GDK_KEY_PRESS && event->key.keyval == GDK_KEY_Control_L)
        ++m_ctrlPresses;
    });
  }

  test::EventLog log;
  test::StandInPrompter prompter{log};
  // The desktop's file manager as the program has it, on the session bus; only the handler
  // that would open a folder's window when no file manager answers is a stand-in: it writes
  // the folder down, and takes it when `folderHandler` says so.
  std::vector<std::string> foldersOpened;
  bool folderHandler = true;
  DesktopFileManager files{[this](const std::string& folder) {
    foldersOpened.push_back(folder);
    return folderHandler;
  }};
  test::LaunchedApp launched{Clock::shared(), {.files = &files, .prompter = &prompter}};
  std::string m_home;
  int m_ctrlPresses = 0;
  std::unique_ptr<WidgetEventHook> m_keys;
};

// The peek shows everything while the peek key (Ctrl) is held alone, and must end with it.
// A key the page does not use comes back from it later, after the release when the page
// was busy: that copy must not start a peek that no release ends. Here the page is busy
// (its process stopped) from the press until 0.3 s after the keys came up: Ctrl+, opens the
// settings window and Ctrl+N the new-chat dialog, each taking the focus; a tap of Ctrl
// alone does nothing but the peek.
TEST_F(DesktopAppTest, ThePeekEndsWithTheKeyWhenThePageHandsItBackLate) {
  ASSERT_TRUE(launch());
  ASSERT_EQ(prefs().peekKey(), PeekKey::control);
  // The pointer off the page, on the screen's corner: nothing shows by hovering.
  xdotool({"mousemove", "0", "0"});
  ASSERT_TRUE(waitFor("nothing to show", [&] { return readable().empty(); }, [&] { return readable(); }));
  countCtrlPresses();
  bool peeked = false;
  state().peeking.signalChanged().connect([&] { peeked = peeked || state().peeking(); });

  struct Case {
    const char* keys;
    std::function<Gtk::Window*()> opened;  // the window the keys open, none for a tap
    const char* close;                     // the key that closes it
  };
  auto settings = [&]() -> Gtk::Window* { return launched.delegate->windows()->settings(); };
  auto dialog = [&]() -> Gtk::Window* {
    Gtk::Window* found = nullptr;
    for (Gtk::Window* w : launched.app->get_windows())
      if (dynamic_cast<Gtk::Dialog*>(w) && w->get_visible()) found = w;
    if (found) return found;
    // A panel may not be one of the application's windows: any dialog of the process.
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item; item = item->next) {
      if (GTK_IS_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
        found = Glib::wrap(GTK_WINDOW(item->data));
    }
    g_list_free(all);
    return found;
  };
  const std::vector<Case> cases = {{"ctrl", nullptr, ""}, {"ctrl+comma", settings, "Escape"}, {"ctrl+n", dialog, "Escape"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const int before = ctrlPressesSeen();
    {
      BusyPage busy;
      ASSERT_TRUE(busy.any()) << "no web process found";
      xdotool({"key", c.keys});
      if (c.opened) {
        ASSERT_TRUE(waitFor("the window the keys open to take the focus", [&] {
          Gtk::Window* w = c.opened();
          return w && w->get_mapped() && hasFocus(*w);
        }));
      }
      busy.resumeAfter(0.3);
      // The page answers once it goes on: the press comes back to the window, unused.
      ASSERT_TRUE(waitFor(
          "the page to hand the press back", [&] { return ctrlPressesSeen() == before + 2; },
          [&] { return std::to_string(ctrlPressesSeen() - before) + " presses seen"; }));
    }
    spinFor(kPeekSettles);
    EXPECT_FALSE(peeked) << "the peek came on";
    EXPECT_FALSE(state().peeking());
    EXPECT_EQ(readable(), "");
    if (c.opened) {
      xdotool({"key", c.close});
      ASSERT_TRUE(waitFor("the window to close and the focus to come back",
                          [&] { return hasFocus(window().window()) && window().webHoldsKeyboard(); }));
      spinFor(kPeekSettles);
      EXPECT_FALSE(peeked) << "the peek came on after the window closed";
      EXPECT_EQ(readable(), "");
    }
    peeked = false;
  }

  // Held for real, it peeks; let go, it ends.
  xdotool({"keydown", "ctrl"});
  EXPECT_TRUE(waitFor("the peek while Ctrl is held", [&] { return state().peeking(); }));
  xdotool({"keyup", "ctrl"});
  EXPECT_TRUE(waitFor("the peek to end with the key", [&] { return !state().peeking(); }));
}

// The peek ends when the desktop takes the keyboard: with Alt as the peek key, Alt held a
// while and then Tab brings the window manager's switcher, which grabs the keyboard, so Quvo
// never sees the Tab nor Alt's release. Everything must be blurred again while the switcher
// is up, and stay so once it is gone.
TEST_F(DesktopAppTest, ThePeekEndsWhenTheDesktopTakesTheKeyboard) {
  prefs().peekKey = PeekKey::option;
  ASSERT_TRUE(launch());
  xdotool({"mousemove", "0", "0"});
  ASSERT_TRUE(waitFor("nothing to show", [&] { return readable().empty(); }, [&] { return readable(); }));

  // Unhurried: the peek is on, and shows, before the Tab.
  xdotool({"keydown", "alt"});
  ASSERT_TRUE(waitFor("the peek while Alt is held", [&] { return state().peeking() && !readable().empty(); }));
  xdotool({"key", "Tab"});
  // The switcher holds the keyboard while Alt is down: look a while, Alt still held.
  EXPECT_TRUE(waitFor("the peek to end with the switcher up", [&] { return !state().peeking(); }));
  EXPECT_TRUE(waitFor("everything blurred again", [&] { return readable().empty(); }, [&] { return readable(); }));
  spinFor(kPeekSettles + Guardian::kPeekCheckSeconds);
  EXPECT_FALSE(state().peeking()) << "the peek came back while the switcher was up";
  EXPECT_EQ(readable(), "");
  xdotool({"keyup", "alt"});
  ASSERT_TRUE(waitFor("the focus back on the main window", [&] { return hasFocus(window().window()); },
                      [] { return test::focusSeen(); }));
  spinFor(kPeekSettles);
  EXPECT_FALSE(state().peeking());
  EXPECT_EQ(readable(), "");

  // Held alone again, it peeks as before.
  xdotool({"keydown", "alt"});
  EXPECT_TRUE(waitFor("the peek again", [&] { return state().peeking(); }));
  xdotool({"keyup", "alt"});
  EXPECT_TRUE(waitFor("the peek to end with the key", [&] { return !state().peeking(); }));
}

// A row revealed by hover ends its reveal when the pointer leaves the page onto a window
// lying over it, here the settings window: the engine passes the leave on as a move to the
// crossing point, inside the page, which must not count as the pointer coming back (it
// would show the row under the other window). Back over the page, hover reveals again, also
// after the settings window closed under a resting pointer.
TEST_F(DesktopAppTest, ARevealEndsWhenThePointerMovesOntoAWindowOverThePage) {
  ASSERT_TRUE(launch());
  const auto bob = rowOnScreen("Bob Stone");
  const auto erin = rowOnScreen("Erin Novak");
  moveTo(bob);
  ASSERT_TRUE(waitFor("Bob's row to show under the pointer", [&] { return rowFilter("Bob Stone") == "none"; }));

  // The settings window, put over the chat list below Bob's row: Erin's row lies under it.
  xdotool({"key", "ctrl+comma"});
  SettingsWindow* settings = nullptr;
  ASSERT_TRUE(waitFor("the settings window", [&] {
    settings = launched.delegate->windows()->settings();
    return settings && settings->get_mapped() && hasFocus(*settings);
  }));
  xdotool({"windowmove", "--sync", xid(*settings), std::to_string(erin.first - 150), std::to_string(erin.second - 60)});
  ASSERT_TRUE(waitFor("the settings window over Erin's row", [&] {
    int x = 0, y = 0;
    settings->get_window()->get_origin(x, y);
    return x <= erin.first && y <= erin.second && erin.first < x + settings->get_width() &&
           erin.second < y + settings->get_height() && !(y <= bob.second);
  }));
  // Onto the settings window, right over Erin's row.
  moveTo(erin);
  ASSERT_TRUE(waitFor("Bob's row to blur", [&] { return rowFilter("Bob Stone") != "none"; }));
  // Long enough for whatever the engine passes on after the leave to reach the page.
  spinFor(1);
  EXPECT_EQ(readable(), "") << "revealed under the settings window";
  EXPECT_NE(rowFilter("Erin Novak"), "none");

  // Back over the page, away from the settings window: hover shows again.
  moveTo(bob);
  EXPECT_TRUE(waitFor("Bob's row to show again", [&] { return rowFilter("Bob Stone") == "none"; }))
      << rowFilter("Bob Stone");

  // The window closed while the pointer rests over the page: the focus comes back, and the
  // next move shows what it is over.
  xdotool({"key", "Escape"});
  ASSERT_TRUE(waitFor("the focus back on the main window", [&] { return hasFocus(window().window()); }));
  moveTo({erin.first + 3, erin.second});
  EXPECT_TRUE(waitFor("Erin's row to show", [&] { return rowFilter("Erin Novak") == "none"; })) << rowFilter("Erin Novak");
}

// A page that starts while a dialog of Quvo's holds the focus learns that the pointer is
// away, though it rests over the page and the engine puts the new page's hover there: a
// number just added shows behind the dialogs that name it and tell how to link it, and was
// told the focus went before its document was there to hear it. Nothing shows until the
// focus comes back and the pointer moves.
TEST_F(DesktopAppTest, ANumberAddedBehindItsDialogsShowsNothingUnderThePointer) {
  ASSERT_TRUE(launch());
  launched.trustNumbersMadeLater(*launched.delegate);
  Gtk::Window& main = window().window();
  auto ready = [&] { return pageValue("!!window.fixture && fixture.ready && !!fixture.openChatName()") == true; };
  const auto bob = rowOnScreen("Bob Stone");
  moveTo(bob);
  ASSERT_TRUE(waitFor("Bob's row to show under the pointer", [&] { return rowFilter("Bob Stone") == "none"; }));

  // A dialog of Quvo's with the focus, the main window under it.
  auto dialogUp = [&] {
    return waitFor("a dialog with the focus", [&] {
      bool up = false;
      GList* all = gtk_window_list_toplevels();
      for (GList* item = all; item; item = item->next)
        if (GTK_IS_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data)) &&
            hasFocus(*Glib::wrap(GTK_WINDOW(item->data))))
          up = true;
      g_list_free(all);
      return up && !main.is_active();
    });
  };
  // A number added: its page shows behind the question that names it, then behind the
  // help on linking it.
  const std::string first = page().accountID();
  launched.delegate->commands().run(Command::addNumber);
  ASSERT_TRUE(dialogUp());
  xdotool({"type", "--delay", "50", "Work"});
  xdotool({"key", "Return"});
  ASSERT_TRUE(waitFor("the new number's page with its chat open", [&] {
    return page().accountID() != first && ready();
  }));
  ASSERT_TRUE(dialogUp()) << "the help on linking it";
  // Long enough for the engine to have put its hover where the pointer rests.
  spinFor(1.5);
  EXPECT_EQ(readable(), "");
  EXPECT_NE(rowFilter("Bob Stone"), "none");
  xdotool({"key", "Return"});
  ASSERT_TRUE(waitFor("the focus back on the main window", [&] { return hasFocus(main); }));
  moveTo({bob.first - 3, bob.second});
  EXPECT_TRUE(waitFor("Bob's row of the new page to show", [&] { return rowFilter("Bob Stone") == "none"; }))
      << rowFilter("Bob Stone");
}

// Every widget below `root`, the toolkit's own parts included.
void everyWidget(GtkWidget* root, const std::function<void(GtkWidget*)>& visit) {
  visit(root);
  if (!GTK_IS_CONTAINER(root)) return;
  gtk_container_forall(
      GTK_CONTAINER(root),
      [](GtkWidget* child, gpointer data) { everyWidget(child, *static_cast<const std::function<void(GtkWidget*)>*>(data)); },
      const_cast<std::function<void(GtkWidget*)>*>(&visit));
}

// The main window draws its own title bar and so asks the window manager for no frame of
// its own: the bar must be there, with the window's title, its buttons, and room to move
// the window by. A dialog belongs to its window.
TEST_F(DesktopAppTest, TheMainWindowHasATitleBarToMoveAndResizeItBy) {
  ASSERT_TRUE(launch());
  Gtk::Window& main = window().window();
  Gtk::Widget* bar = main.get_titlebar();
  ASSERT_TRUE(bar);
  ASSERT_TRUE(waitFor("the title bar on screen", [&] { return bar->get_mapped(); }));
  std::set<std::string> buttons;
  std::string title;
  everyWidget(GTK_WIDGET(bar->gobj()), [&](GtkWidget* w) {
    GtkStyleContext* style = gtk_widget_get_style_context(w);
    if (GTK_IS_BUTTON(w) && gtk_style_context_has_class(style, "titlebutton") && gtk_widget_get_mapped(w)) {
      for (const char* kind : {"close", "minimize", "maximize"})
        if (gtk_style_context_has_class(style, kind)) buttons.insert(kind);
    }
    if (GTK_IS_LABEL(w) && gtk_style_context_has_class(style, "title") && gtk_widget_get_mapped(w))
      title = gtk_label_get_text(GTK_LABEL(w));
  });
  EXPECT_EQ(buttons, (std::set<std::string>{"close", "maximize", "minimize"}));
  EXPECT_EQ(title, "Quvo R7");

  // Made smaller by its lower right corner, and moved by its title bar, with the mouse: the
  // window manager follows each step of the drag it was handed.
  Glib::RefPtr<Gdk::Window> frame = main.get_window();
  auto size = [&] { return std::make_pair(frame->get_width(), frame->get_height()); };
  auto origin = [&] {
    int x = 0, y = 0;
    frame->get_root_origin(x, y);
    return std::make_pair(x, y);
  };
  int presses = 0;
  main.signal_button_press_event().connect(
      [&](GdkEventButton*) {
        ++presses;
        return false;
      },
      false);
  // Pressed at `from`, the window hands the drag to the window manager, which follows the
  // pointer from its next move on: the pointer moves (a pixel either way, until the window
  // follows) once the window has had the press, then on to where the drag ends.
  auto drag = [&](std::pair<int, int> from, int dx, int dy, const std::function<bool()>& followed) {
    const int before = presses;
    xdotool({"mousemove", "--sync", std::to_string(from.first), std::to_string(from.second), "mousedown", "1"});
    ASSERT_TRUE(waitFor("the press to reach the window", [&] { return presses > before; }));
    int nudge = 0;
    EXPECT_TRUE(waitFor("the window manager to follow the drag", [&] {
      nudge = nudge == 1 ? -1 : 1;
      xdotool({"mousemove", std::to_string(from.first + dx / 2 + nudge), std::to_string(from.second + dy / 2)});
      return spinUntil(followed, 0.5);
    }));
    xdotool({"mousemove", "--sync", std::to_string(from.first + dx), std::to_string(from.second + dy)});
  };
  const auto size0 = size();
  const auto corner = [&] {
    int x = 0, y = 0;
    frame->get_origin(x, y);
    return std::make_pair(x + size0.first - 2, y + size0.second - 2);
  }();
  drag(corner, -60, -40, [&] { return size() != size0; });
  EXPECT_TRUE(waitFor(
      "the window to follow the corner", [&] { return size() == std::make_pair(size0.first - 60, size0.second - 40); },
      [&] { return std::to_string(size().first - size0.first) + " × " + std::to_string(size().second - size0.second); }));
  xdotool({"mouseup", "1"});

  const auto origin0 = origin();
  int bx = 0, by = 0;
  bar->get_window()->get_origin(bx, by);
  const Gtk::Allocation area = bar->get_allocation();
  drag({bx + area.get_x() + area.get_width() / 4, by + area.get_y() + area.get_height() / 2}, 80, 50,
       [&] { return origin() != origin0; });
  // Where the move began is the window manager's to say, within the drag threshold.
  EXPECT_TRUE(waitFor(
      "the window to follow the title bar",
      [&] { return origin().first >= origin0.first + 70 && origin().second >= origin0.second + 40; },
      [&] { return std::to_string(origin().first - origin0.first) + ", " + std::to_string(origin().second - origin0.second); }));
  xdotool({"mouseup", "1"});

  // The new-chat dialog is the main window's.
  xdotool({"key", "ctrl+n"});
  Gtk::Window* dialog = nullptr;
  ASSERT_TRUE(waitFor("the new-chat dialog", [&] {
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item; item = item->next)
      if (GTK_IS_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data))) dialog = Glib::wrap(GTK_WINDOW(item->data));
    g_list_free(all);
    return dialog != nullptr;
  }));
  EXPECT_EQ(dialog->get_transient_for(), &main);
  xdotool({"key", "Escape"});
}

// With "Ask where to save" on, a download asks where to go in a save panel: the file's name
// and the user's folders, over whatever is on screen. None shows over the panic cover or the
// lock: one open when the panic key or the lock comes closes, and its download goes to the
// download folder, as does every download while they are up.
TEST_F(DesktopAppTest, NoSavePanelShowsOverThePanicCoverOrTheLock) {
  prefs().askWhereToSave = true;
  prefs().lockEnabled = true;
  ASSERT_TRUE(launch());
  const std::filesystem::path downloads = prefs().downloadsURL();
  test::fixture().route("/letter", [](const test::FixtureServer::Request&) {
    return test::FixtureServer::Response{200, "text/plain", "dear Alice", {{"Content-Disposition", "attachment; filename=\"letter to Alice.txt\""}}};
  });
  auto download = [&] {
    g_object_unref(webkit_web_view_download_uri(page().webView(), (m_home + "letter").c_str()));
  };
  auto savedCount = [&] {
    int n = 0;
    if (std::filesystem::is_directory(downloads))
      for (const auto& entry : std::filesystem::directory_iterator(downloads))
        n += entry.path().filename().string().starts_with("letter to Alice");
    return n;
  };

  struct Case {
    const char* cover;
    std::function<void()> raise;
  };
  const std::vector<Case> cases = {
      {"the panic key", [&] { xdotool({"key", "ctrl+alt+super+e"}); }},
      {"the lock", [&] { launched.delegate->commands().run(Command::lockNow); }},
  };
  int saved = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cover);
    download();
    ASSERT_TRUE(waitFor("the save panel", [&] { return test::filePanelsShown().size() == 1; }));
    c.raise();
    ASSERT_TRUE(waitFor("the cover", [&] { return state().blocked(); }));
    EXPECT_TRUE(waitFor("the panel to close", [&] { return test::filePanelsShown().empty(); }));
    EXPECT_TRUE(waitFor("the download in the download folder", [&] { return savedCount() == saved + 1; }));
    ++saved;

    download();
    EXPECT_TRUE(waitFor("the next one in the download folder too", [&] { return savedCount() == saved + 1; }));
    ++saved;
    EXPECT_TRUE(test::filePanelsShown().empty()) << "a panel over the cover";
    // Its notice over the cover names neither the file nor the folder, and offers no link.
    ToastView& toast = window().toastView().toastView();
    EXPECT_TRUE(waitFor("the notice of the download", [&] { return toast.shownText() == "Saved"; },
                        [&] { return toast.shownText(); }));
    EXPECT_FALSE(toast.linkArea());

    launched.delegate->guardian()->reveal();
    ASSERT_TRUE(waitFor("the password prompt", [&] { return prompter.open(); }));
    prompter.answer(true);
    ASSERT_TRUE(waitFor("the cover to go", [&] { return !state().blocked(); }));
  }
  // Uncovered, it asks again.
  download();
  EXPECT_TRUE(waitFor("the save panel", [&] { return test::filePanelsShown().size() == 1; }));
}

// "Show in Folder" on the notice of a download, then a cover before the file manager
// answers: its answer comes late, or never (the call gives up after 8 s), and the folder
// would then open through the desktop's handler. Under the cover nothing names the folder
// and nothing opens; once the user lifts it, the folder opens as asked, or, where nothing
// opens folders, the notice says where the file is.
TEST_F(DesktopAppTest, AFileManagerThatAnswersLateShowsNothingOverTheCover) {
  prefs().askWhereToSave = false;
  prefs().lockEnabled = true;
  test::FakeFileManager1 fileManager(test::FakeFileManager1::Answers::late);
  ASSERT_TRUE(fileManager.owned);
  ASSERT_TRUE(launch());
  const std::filesystem::path downloads = prefs().downloadsURL();
  const std::string folderURI = *FileManager::fileUri(downloads.string());
  test::fixture().route("/letter", [](const test::FixtureServer::Request&) {
    return test::FixtureServer::Response{
        200, "text/plain", "dear Alice", {{"Content-Disposition", "attachment; filename=\"letter to Alice.txt\""}}};
  });
  ToastView& toast = window().toastView().toastView();
  auto panicKey = [] { xdotool({"key", "ctrl+alt+super+e"}); };
  auto unlock = [&] {
    ASSERT_TRUE(waitFor("the password prompt", [&] { return prompter.open(); }));
    prompter.answer(true);
  };

  struct Case {
    const char* what;
    std::function<void()> raise;
    bool answers;  // false: the file manager never answers
    bool handlerTakes;
    std::function<void()> lift;
  };
  const std::vector<Case> cases = {
      {"the panic key, a late answer that it could not", panicKey, true, true,
       [&] {
         panicKey();
         unlock();
       }},
      {"the lock, no answer, nothing opens folders", [&] { launched.delegate->commands().run(Command::lockNow); },
       false, false,
       [&] {
         launched.delegate->guardian()->reveal();
         unlock();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    foldersOpened.clear();
    folderHandler = c.handlerTakes;
    fileManager.calls.clear();
    g_object_unref(webkit_web_view_download_uri(page().webView(), (m_home + "letter").c_str()));
    ASSERT_TRUE(waitFor("the notice with its link", [&] { return toast.linkArea().has_value(); },
                        [&] { return toast.shownText(); }));
    // The link as a click on it works it (the toast's own test clicks it through the X server).
    toast.activateLink();
    ASSERT_TRUE(waitFor("the file manager to be asked", [&] { return fileManager.calls.size() == 1; }));
    EXPECT_FALSE(state().toast()) << "the notice goes with the click";
    c.raise();
    ASSERT_TRUE(waitFor("the cover", [&] { return state().blocked(); }));
    if (c.answers) {
      EXPECT_EQ(fileManager.answerHeld(false), 1u);
    }
    ASSERT_TRUE(spinUntil([&] { return state().heldUntilUncovered() == 1; },
                          DesktopFileManager::kTimeoutMs / 1000.0 + 10))
        << "the file manager's answer or its time-out never came";
    spinFor(0.5);
    EXPECT_TRUE(foldersOpened.empty()) << "a folder's window over the cover";
    EXPECT_EQ(toast.shownText().find(downloads.string()), std::string::npos) << toast.shownText();
    EXPECT_EQ(toast.shownText().find("Alice"), std::string::npos) << toast.shownText();

    c.lift();
    ASSERT_TRUE(waitFor("the cover to go", [&] { return !state().blocked(); }));
    EXPECT_EQ(foldersOpened, std::vector<std::string>{folderURI}) << "the folder the user asked to see";
    if (!c.handlerTakes) {
      EXPECT_TRUE(waitFor("the notice of where the file is",
                          [&] { return toast.shownText().find(downloads.string()) != std::string::npos; },
                          [&] { return toast.shownText(); }));
    }
    fileManager.answerHeld(true);  // a call that timed out: its answer goes nowhere
    state().toast = std::nullopt;
  }
}

// The label a menu item shows: its own text, or the label inside it when it shows an icon.
std::string itemLabel(GtkWidget* item) {
  std::string label;
  everyWidget(item, [&](GtkWidget* w) {
    if (label.empty() && GTK_IS_LABEL(w)) label = gtk_label_get_text(GTK_LABEL(w));
  });
  return label;
}

// One item of a menu as the user sees it.
struct ShownItem {
  bool sensitive = false;
  bool checked = false;
};

// The main window belongs to the application however it was put away and brought back: the
// close button, Alt+F4, minimising, the panic key hiding it, then the tray's Open, a second
// launch, a notification's click, the task bar or the panic key again. Each time its menus
// are live and show the settings (the Privacy menu's checks), and the shortcuts work: Ctrl+,
// opens the settings (Ctrl+W closes them), Shift+Ctrl+H covers and uncovers, Ctrl+L locks.
TEST_F(DesktopAppTest, TheWindowComesBackWithLiveMenusAndShortcutsByEveryRoad) {
  test::FakeNotificationServer server;
  ASSERT_TRUE(server.owned());
  test::StatusNotifierWatcher tray;
  ASSERT_TRUE(tray.owned());
  prefs().lockEnabled = true;
  prefs().keepRunning = true;
  ASSERT_TRUE(launch());
  Gtk::Window& main = window().window();
  ASSERT_TRUE(waitFor("the tray's item", [&] { return !tray.items().empty(); }));

  auto iconified = [&] {
    return main.get_window() && (main.get_window()->get_state() & Gdk::WINDOW_STATE_ICONIFIED);
  };
  auto titleButton = [&](const char* kind) -> Gtk::Widget* {
    Gtk::Widget* found = nullptr;
    everyWidget(GTK_WIDGET(main.get_titlebar()->gobj()), [&](GtkWidget* w) {
      GtkStyleContext* style = gtk_widget_get_style_context(w);
      if (GTK_IS_BUTTON(w) && gtk_style_context_has_class(style, "titlebutton") &&
          gtk_style_context_has_class(style, kind))
        found = Glib::wrap(w);
    });
    return found;
  };
  auto clickTitleButton = [&](const char* kind) {
    Gtk::Widget* button = titleButton(kind);
    ASSERT_TRUE(button) << "no " << kind << " button";
    test::xClick(*button, button->get_allocated_width() / 2, button->get_allocated_height() / 2);
  };
  auto panicKey = [] { xdotool({"key", "ctrl+alt+super+e"}); };
  auto trayOpen = [&] {
    const auto& item = tray.items().back();
    const Glib::VariantBase path = test::StatusNotifierWatcher::itemProperty(item, "Menu");
    ASSERT_TRUE(path);
    const std::string menu = g_variant_get_string(const_cast<GVariant*>(path.gobj()), nullptr);
    int open = -1;
    std::string labels;
    for (const auto& entry : test::StatusNotifierWatcher::menuEntries(item.service, menu)) {
      labels += " “" + entry.label + "”";
      if (entry.label == L::t("Open Quvo")) open = entry.id;
    }
    ASSERT_GE(open, 0) << "no Open entry in the tray's menu:" << labels;
    test::StatusNotifierWatcher::call(item.service, menu, "com.canonical.dbusmenu", "Event",
                                      g_variant_new("(isvu)", open, "clicked", g_variant_new_int32(0), 0u), nullptr);
  };
  auto notificationClick = [&] {
    const std::size_t before = server.notifyCalls().size();
    test::evaluate(page(), "window.fixture.notify('Carol Diaz', 'are you there?', {tag: 'carol'}), true", nullptr);
    ASSERT_TRUE(waitFor("the notification", [&] { return server.notifyCalls().size() > before; }));
    server.invoke(server.notifyCalls().back().id, "default");
  };

  struct Road {
    const char* name;
    PanicAction panic;
    std::function<void()> away;
    std::function<bool()> gone;
    std::function<void()> back;
  };
  auto hidden = [&] { return !main.get_visible(); };
  const std::vector<Road> roads = {
      {"close button, then the tray's Open", PanicAction::cover, [&] { clickTitleButton("close"); }, hidden, trayOpen},
      {"Alt+F4, then a second launch", PanicAction::cover, [] { xdotool({"key", "alt+F4"}); }, hidden,
       [&] { launched.app->activate(); }},
      {"close button, then a notification's click", PanicAction::cover, [&] { clickTitleButton("close"); }, hidden,
       notificationClick},
      {"minimised, then the task bar", PanicAction::cover, [&] { clickTitleButton("minimize"); }, iconified,
       [&] { xdotool({"windowactivate", xid(main)}); }},
      {"cover and hide, then the panic key again", PanicAction::coverAndHide, panicKey, hidden, panicKey},
      {"cover and hide, then the tray's Open", PanicAction::coverAndHide, panicKey, hidden, trayOpen},
  };

  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    prefs().panicAction = road.panic;
    road.away();
    ASSERT_TRUE(waitFor("the window put away", road.gone, [&] { return test::focusSeen(); }));
    road.back();
    ASSERT_TRUE(waitFor("the window back with the focus",
                        [&] { return main.get_mapped() && !iconified() && hasFocus(main); },
                        [&] { return test::focusSeen(); }));
    EXPECT_EQ(main.get_application(), launched.app) << "the window left the application";
    if (state().blocked()) {
      // The panic cover came with it: Reveal Content, through the password.
      xdotool({"key", "shift+ctrl+h"});
      ASSERT_TRUE(waitFor("the password prompt", [&] { return prompter.open(); }));
      prompter.answer(true);
      ASSERT_TRUE(waitFor("the cover to go", [&] { return state().cover().kind == Cover::Kind::none; }));
    }

    // The Privacy menu, opened with the pointer: live, and checked as the settings are.
    Gtk::Widget* privacy = nullptr;
    everyWidget(GTK_WIDGET(main.gobj()), [&](GtkWidget* w) {
      if (GTK_IS_MENU_ITEM(w) && GTK_IS_MENU_BAR(gtk_widget_get_parent(w)) && itemLabel(w) == "Privacy")
        privacy = Glib::wrap(w);
    });
    ASSERT_TRUE(privacy) << "no Privacy menu in the menu bar";
    EXPECT_TRUE(privacy->is_sensitive());
    test::xClick(*privacy, privacy->get_allocated_width() / 2, privacy->get_allocated_height() / 2);
    GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(privacy->gobj()));
    ASSERT_TRUE(menu);
    ASSERT_TRUE(waitFor("the Privacy menu open", [&] { return gtk_widget_get_mapped(menu); }));
    std::map<std::string, ShownItem> items;
    everyWidget(menu, [&](GtkWidget* w) {
      if (!GTK_IS_MENU_ITEM(w) || GTK_IS_SEPARATOR_MENU_ITEM(w)) return;
      items[itemLabel(w)] = {static_cast<bool>(gtk_widget_is_sensitive(w)),
                             GTK_IS_CHECK_MENU_ITEM(w) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(w))};
    });
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitFor("the menu closed", [&] { return !gtk_widget_get_mapped(menu); }));
    std::map<std::string, ShownItem> wanted = {
        {L::t("Privacy Blur"), {true, true}},
        {L::t("Show Everything"), {true, false}},
        {L::t("Reveal on Hover"), {true, prefs().revealOnHover()}},
        {L::t("Hide Content Now"), {true, false}},
        {L::t("Lock Quvo"), {true, false}},
    };
    std::string shown;
    for (const auto& [label, item] : items) shown += " “" + label + "”";
    for (BlurCategory category : kAllBlurCategories)
      wanted[L::fill(L::t("Blur {}"), {title(category)})] = {true, prefs().categories().count(category) != 0};
    for (const auto& [label, want] : wanted) {
      SCOPED_TRACE(label);
      ASSERT_EQ(items.count(label), 1u) << "not in the menu:" << shown;
      EXPECT_EQ(items[label].sensitive, want.sensitive);
      EXPECT_EQ(items[label].checked, want.checked);
    }

    // The shortcuts.
    xdotool({"key", "ctrl+comma"});
    SettingsWindow* settings = nullptr;
    EXPECT_TRUE(waitFor("Ctrl+, to open the settings", [&] {
      settings = launched.delegate->windows()->settings();
      return settings && settings->get_mapped() && hasFocus(*settings);
    }));
    if (settings && settings->get_mapped()) {
      xdotool({"key", "ctrl+w"});
      EXPECT_TRUE(waitFor("Ctrl+W to close them", [&] { return !settings->get_visible() && hasFocus(main); }));
    }
    xdotool({"key", "shift+ctrl+h"});
    EXPECT_TRUE(waitFor("Shift+Ctrl+H to cover", [&] { return state().cover().kind == Cover::Kind::soft; }));
    xdotool({"key", "shift+ctrl+h"});
    EXPECT_TRUE(waitFor("and to uncover", [&] { return state().cover().kind == Cover::Kind::none; }));
    xdotool({"key", "ctrl+l"});
    EXPECT_TRUE(waitFor("Ctrl+L to lock", [&] { return state().locked(); }));
    if (state().locked()) {
      if (!prompter.open()) launched.delegate->guardian()->unlock();
      ASSERT_TRUE(waitFor("the password prompt", [&] { return prompter.open(); }));
      prompter.answer(true);
      ASSERT_TRUE(waitFor("unlocked", [&] { return state().cover().kind == Cover::Kind::none; }));
    }
    EXPECT_TRUE(waitFor("the page to hold the keyboard again", [&] { return window().webHoldsKeyboard(); }));
  }
  // The settings window stayed the application's too, closed as it is.
  ASSERT_TRUE(launched.delegate->windows()->settings());
  EXPECT_EQ(launched.delegate->windows()->settings()->get_application(), launched.app);
}


// The title the window manager shows for an X window: its _NET_WM_NAME, else its WM_NAME.
std::string titleOnScreen(GdkWindow* window) {
  GdkDisplay* display = gdk_window_get_display(window);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const ::Window id = gdk_x11_window_get_xid(window);
  std::string title;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x, id, gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_NAME"), 0, 4096, False,
                         gdk_x11_get_xatom_by_name_for_display(display, "UTF8_STRING"), &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  XTextProperty name{};
  if (XGetWMName(x, id, &name) && name.value) {
    title.assign(reinterpret_cast<char*>(name.value), name.nitems);
    XFree(name.value);
  }
  return title;
}

// Every text a window shows inside: its labels and its entries.
std::string textsInside(GtkWidget* window) {
  std::string out;
  everyWidget(window, [&](GtkWidget* w) {
    if (GTK_IS_LABEL(w)) out += std::string(gtk_label_get_text(GTK_LABEL(w))) + "\n";
    if (GTK_IS_ENTRY(w)) out += std::string(gtk_entry_get_text(GTK_ENTRY(w))) + "\n";
  });
  return out;
}

// No window title of Quvo's names a chat, a file or a folder of a chat: titles show in task
// bars, window switchers and screen-share pickers whatever covers the window. Every panel and
// dialog, opened for real over a chat named on the page; what the user asked for (the chat's
// folder, the file's name) stands inside the panel.
TEST_F(DesktopAppTest, NoWindowTitleNamesAChatAFileOrAFolder) {
  // The stand-in page with media in the open chat, so that every tool of its strip asks.
  setenv("QUVO_WEB_HOME", (m_home + "?variant=media&chat=0").c_str(), 1);
  prefs().askWhereToSave = true;
  ASSERT_TRUE(launch());
  Gtk::Window& main = window().window();
  ASSERT_TRUE(waitFor("the page's tools", [&] {
    return test::evaluate(page(), "typeof window.__quvoR7 === 'object' && window.__quvoR7.mediaItems().length > 0")
        .boolean;
  }));
  const Json chats = pageValue("fixture.chatNames()");
  ASSERT_TRUE(chats.is_array() && !chats.empty());
  const std::string open = pageValue("fixture.openChatName()").get<std::string>();
  std::vector<std::string> secrets = {"letter to Alice", "Alice"};
  for (const auto& chat : chats) secrets.push_back(chat.get<std::string>());
  test::fixture().route("/letter", [](const test::FixtureServer::Request&) {
    return test::FixtureServer::Response{200, "text/plain", "dear Alice",
                                         {{"Content-Disposition", "attachment; filename=\"letter to Alice.txt\""}}};
  });

  // The settings on a pane, already on screen before the panel opens over them.
  auto settingsOn = [&](SettingsWindow::Tab tab) {
    launched.delegate->commands().run(Command::openSettings);
    SettingsWindow* settings = launched.delegate->windows()->settings();
    ASSERT_TRUE(settings);
    settings->select(tab);
    ASSERT_TRUE(waitFor("the settings", [&] { return settings->get_mapped() && hasFocus(*settings); }));
  };
  auto settingsButton = [&](const std::string& label) {
    SettingsWindow* settings = launched.delegate->windows()->settings();
    ASSERT_TRUE(settings);
    Gtk::Button* found = nullptr;
    everyWidget(GTK_WIDGET(settings->gobj()), [&](GtkWidget* w) {
      if (GTK_IS_BUTTON(w) && itemLabel(w) == label) found = Glib::wrap(GTK_BUTTON(w));
    });
    ASSERT_TRUE(found) << label;
    found->clicked();
  };
  std::unique_ptr<PasswordDialog> password;

  struct Panel {
    const char* what;
    std::function<void()> open;
    std::string title;   // as the window manager shows it
    std::string inside;  // what the user asked for, shown inside the panel
    std::function<void()> before = [] {};  // what the panel opens over
  };
  const std::string fileInput =
      "(function(){var i=document.getElementById('quvo-test-file');if(!i){i=document.createElement('input');"
      "i.type='file';i.id='quvo-test-file';i.style='position:fixed;left:300px;top:300px;width:200px;height:40px;"
      "z-index:99999';document.body.appendChild(i);}return true;})()";
  const std::vector<Panel> panels = {
      {"the settings", [] { xdotool({"key", "ctrl+comma"}); }, L::t("Privacy"), ""},
      {"the schedule editor", [] { xdotool({"key", "ctrl+alt+s"}); }, L::t("Chat Tools"), ""},
      {"About", [&] { launched.delegate->commands().run(Command::showAbout); }, "About Quvo R7", ""},
      {"a new chat's number", [] { xdotool({"key", "ctrl+n"}); }, "", ""},
      {"a number added", [&] { launched.delegate->commands().run(Command::addNumber); }, "", ""},
      {"erasing everything", [&] { launched.delegate->commands().run(Command::eraseData); }, "", ""},
      {"the page's alert",
       [&] { test::evaluate(page(), "setTimeout(function(){alert('Alice Example says hi')}, 0), true", nullptr); }, "",
       "Alice Example says hi"},
      {"the page's question",
       [&] { test::evaluate(page(), "setTimeout(function(){prompt('Rename Alice Example?', 'Alice')}, 0), true", nullptr); },
       "", "Rename Alice Example?"},
      {"a file to send",
       [&] {
         test::evaluate(page(), fileInput, nullptr);
         GtkWidget* view = GTK_WIDGET(page().webView());
         test::xClick(*Glib::wrap(view), 400, 320);
       },
       L::t("Open"), ""},
      {"Save All Media", [&] { test::evaluate(page(), "window.__quvoR7.saveAllMedia(), true"); },
       L::t("Save All Media"), "“" + open + "”"},
      {"Export Chat to PDF", [&] { test::evaluate(page(), "window.__quvoR7.exportPdf(), true"); },
       L::t("Export Chat to PDF"), open},
      {"a download", [&] { g_object_unref(webkit_web_view_download_uri(page().webView(), (m_home + "letter").c_str())); },
       L::t("Save"), "letter to Alice.txt"},
      {"the download folder", [&] { settingsButton(L::t("Change…")); }, L::t("Where should Quvo save downloaded files?"),
       "", [&] { settingsOn(SettingsWindow::Tab::general); }},
      {"the password",
       [&] {
         password = std::make_unique<PasswordDialog>("unlock your chats", &main);
         password->show();
       },
       "Quvo R7", ""},
  };

  for (const Panel& panel : panels) {
    SCOPED_TRACE(panel.what);
    panel.before();
    std::set<GtkWidget*> before;
    for (Gtk::Window* w : Gtk::Window::list_toplevels())
      if (w->get_mapped()) before.insert(GTK_WIDGET(w->gobj()));
    panel.open();
    Gtk::Window* shown = nullptr;
    ASSERT_TRUE(waitFor(
        "the panel on screen",
        [&] {
          for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
            if (w->get_mapped() && w->get_type_hint() != Gdk::WINDOW_TYPE_HINT_TOOLTIP &&
                gtk_window_get_window_type(w->gobj()) == GTK_WINDOW_TOPLEVEL && !before.count(GTK_WIDGET(w->gobj())))
              shown = w;
          }
          return shown != nullptr;
        },
        [] { return test::focusSeen(); }));
    ASSERT_TRUE(waitFor("its title on screen", [&] { return titleOnScreen(shown->get_window()->gobj()) == panel.title; },
                        [&] { return "“" + titleOnScreen(shown->get_window()->gobj()) + "”"; }));
    // Every window of Quvo's on screen now, the panel and what lies under it.
    for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
      if (!w->get_mapped()) continue;
      const std::string title = titleOnScreen(w->get_window()->gobj());
      const char* own = gtk_window_get_title(w->gobj());
      for (const std::string& secret : secrets) {
        EXPECT_EQ(title.find(secret), std::string::npos) << "“" << title << "” names " << secret;
        EXPECT_EQ(std::string(own ? own : "").find(secret), std::string::npos) << own;
      }
    }
    if (!panel.inside.empty()) {
      EXPECT_TRUE(waitFor("what was asked for, inside the panel",
                          [&] { return textsInside(GTK_WIDGET(shown->gobj())).find(panel.inside) != std::string::npos; },
                          [&] { return textsInside(GTK_WIDGET(shown->gobj())); }));
    }
    // Some panels are destroyed as they close.
    GtkWidget* raw = GTK_WIDGET(shown->gobj());
    if (password) {
      password->hide();
      password.reset();
    } else {
      test::xFocus(*shown);
      xdotool({"key", "Escape"});
    }
    ASSERT_TRUE(waitFor(
        "the panel gone",
        [&] {
          for (Gtk::Window* w : Gtk::Window::list_toplevels())
            if (GTK_WIDGET(w->gobj()) == raw && w->get_mapped()) return false;
          return true;
        },
        [] { return test::focusSeen(); }));
    if (SettingsWindow* settings = launched.delegate->windows()->settings(); settings && settings->get_mapped()) {
      test::xFocus(*settings);
      xdotool({"key", "Escape"});
      ASSERT_TRUE(waitFor("the settings gone", [&] { return !settings->get_mapped(); }));
    }
    ASSERT_TRUE(waitFor("the focus back on the main window", [&] { return hasFocus(main); },
                        [] { return test::focusSeen(); }));
  }
}

// The screen in a box of the root window, as the X server has it: every window drawn there,
// the drag image's included (the pointer is not).
struct Shot {
  std::vector<guchar> pixels;

  static Shot take(int x, int y, int width, int height) {
    Shot shot;
    GdkPixbuf* image = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height);
    if (!image) return shot;
    const int row = gdk_pixbuf_get_n_channels(image) * width;
    const guchar* data = gdk_pixbuf_read_pixels(image);
    for (int line = 0; line < height; ++line) {
      const guchar* start = data + static_cast<std::ptrdiff_t>(line) * gdk_pixbuf_get_rowstride(image);
      shot.pixels.insert(shot.pixels.end(), start, start + row);
    }
    // Kept for a person to look at, when asked for.
    if (const char* folder = std::getenv("QUVO_TEST_SHOTS")) {
      static int taken = 0;
      const std::string path = std::string(folder) + "/shot-" + std::to_string(++taken) + ".png";
      gdk_pixbuf_save(image, path.c_str(), "png", nullptr, nullptr);
    }
    g_object_unref(image);
    return shot;
  }
  bool operator==(const Shot& other) const { return !pixels.empty() && pixels == other.pixels; }
};

// The window GTK shows a drag's image in, while it is on screen.
bool dragImageShown() {
  for (Gtk::Window* w : Gtk::Window::list_toplevels())
    if (w->get_mapped() && w->get_type_hint() == Gdk::WINDOW_TYPE_HINT_DND) return true;
  return false;
}

// The engine draws a drag's image from the content without its blur. Dragged by a real
// pointer under the window manager, a message selected by a triple click, a picture and a
// chat's name selected the same way, all blurred: no drag starts, and far from the item,
// off the window, the screen shows nothing of it. Shown by hovering, the same picture drags
// with its image. A drag under way ends when the panic key, the lock or a cover comes: its
// image is gone from the screen while the button is still held.
TEST_F(DesktopAppTest, NoDragCarriesWhatTheBlurHides) {
  prefs().revealOnHover = false;
  prefs().lockEnabled = true;
  ASSERT_TRUE(launch());
  Gtk::Window& main = window().window();
  // The window in the screen's corner, and the pointer's goal well away from it, on the
  // bare screen.
  xdotool({"windowsize", "--sync", xid(main), "900", "680"});
  xdotool({"windowmove", "--sync", xid(main), "0", "0"});
  const std::pair<int, int> far{1100, 880};
  auto farShot = [&] { return Shot::take(far.first - 120, far.second - 90, 240, 180); };
  auto pointOf = [&](const char* category, const char* selector) -> std::optional<std::pair<int, int>> {
    const Json point = pageValue("fixture.privatePoint(" + Json(category).dump() + ", " + Json(selector).dump() + ")");
    if (!point.is_object()) return std::nullopt;
    const auto origin = viewOnScreen();
    return std::make_pair(origin.first + static_cast<int>(point.value("x", 0.0)),
                          origin.second + static_cast<int>(point.value("y", 0.0)));
  };
  auto blurredAt = [&](std::pair<int, int> p) {
    const auto origin = viewOnScreen();
    return pageValue("fixture.blurredAt(" + std::to_string(p.first - origin.first) + ", " +
                     std::to_string(p.second - origin.second) + ")") == Json(true);
  };
  auto text = [](int n) { return std::to_string(n); };
  auto dragsSeen = [&] { return pageValue("fixture.dragsSeen()"); };
  // Pressed on the item, the pointer moves away in small steps until the page hears of a
  // drag, then on to the far point.
  auto dragAway = [&](std::pair<int, int> from) {
    const std::size_t before = dragsSeen().size();
    // Not --sync: the pointer may be there already, and then no move ever comes to wait for.
    xdotool({"mousemove", text(from.first), text(from.second), "mousedown", "1"});
    int step = 0;
    const bool started = static_cast<bool>(waitFor("the page to hear of a drag", [&] {
      step += 6;
      xdotool({"mousemove", text(from.first + step), text(from.second + step)});
      return spinUntil([&] { return dragsSeen().size() > before; }, 0.3);
    }));
    for (int k = 1; k <= 4; ++k) {
      xdotool({"mousemove", "--sync", text(from.first + (far.first - from.first) * k / 4),
               text(from.second + (far.second - from.second) * k / 4)});
      spinFor(0.05);
    }
    return started;
  };
  auto letGo = [&] {
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(waitFor("the drag to end", [&] { return !page().drags()->dragging() && !dragImageShown(); }));
    test::evaluate(page(), "getSelection().removeAllRanges(), true", nullptr);
  };

  xdotool({"mousemove", "--sync", text(far.first), text(far.second)});
  spinFor(0.3);
  const Shot bare = farShot();

  struct Case {
    const char* what;
    const char* category;
    const char* selector;
    bool tripleClick;
  };
  const std::vector<Case> cases = {
      {"a message selected by a triple click", "messages", "[data-pre-plain-text]", true},
      {"a picture", "media", "img[src^='blob:']", false},
      {"a chat's name selected by a triple click", "names", "#main header [dir]", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto item = pointOf(c.category, c.selector);
    ASSERT_TRUE(item);
    if (c.tripleClick) {
      xdotool({"mousemove", "--sync", text(item->first), text(item->second), "click", "--repeat", "3", "--delay", "60",
               "1"});
      ASSERT_TRUE(waitFor("the triple click's selection",
                          [&] { return pageValue("getSelection().toString()") != Json(""); }));
      // The press that drags comes as a press of its own, not as a fourth click.
      int clickTime = 0;
      g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &clickTime, nullptr);
      spinFor(clickTime / 1000.0 + 0.2);
    }
    ASSERT_TRUE(blurredAt(*item)) << "not blurred before the drag";
    ASSERT_TRUE(dragAway(*item));
    spinFor(0.5);
    EXPECT_EQ(dragsSeen().back().value("prevented", false), true);
    EXPECT_FALSE(page().drags()->dragging());
    EXPECT_FALSE(dragImageShown());
    EXPECT_TRUE(farShot() == bare) << "something drawn far from the item";
    letGo();
  }

  // Shown by hovering, the picture drags as ever.
  prefs().revealOnHover = true;
  const auto picture = pointOf("media", "img[src^='blob:']");
  ASSERT_TRUE(picture);
  auto dragShown = [&] {
    xdotool({"mousemove", "--sync", text(picture->first), text(picture->second)});
    if (!waitFor("the picture shown under the pointer", [&] { return !blurredAt(*picture); })) return false;
    if (!dragAway(*picture)) return false;
    return static_cast<bool>(waitFor("the drag and its image far from the picture", [&] {
      return page().drags()->dragging() && dragImageShown() && !(farShot() == bare);
    }));
  };
  ASSERT_TRUE(dragShown());
  letGo();

  struct CoverCase {
    const char* what;
    std::function<void()> raise;
  };
  const std::vector<CoverCase> covers = {
      {"the panic key", [] { xdotool({"key", "ctrl+alt+super+e"}); }},
      {"the lock", [&] { launched.delegate->commands().run(Command::lockNow); }},
      {"the cover", [&] { launched.delegate->commands().run(Command::coverNow); }},
  };
  for (const CoverCase& cover : covers) {
    SCOPED_TRACE(cover.what);
    ASSERT_TRUE(dragShown());
    cover.raise();
    ASSERT_TRUE(waitFor("the cover", [&] { return state().coverHidesContent(); },
                        [&] { return test::coverSeen(state()); }));
    // The button still held: the drag is over and its image gone.
    EXPECT_TRUE(waitFor("the drag to end under the cover",
                        [&] { return !page().drags()->dragging() && !dragImageShown(); }));
    EXPECT_TRUE(waitFor("nothing drawn far from the picture", [&] { return farShot() == bare; }));
    if (std::getenv("QUVO_TEST_SHOTS")) {
      // The whole screen, once the cover has come in, for a person to look at.
      spinFor(0.5);
      Shot::take(0, 0, 1280, 1024);
    }
    letGo();
    launched.delegate->guardian()->reveal();
    ASSERT_TRUE(waitFor(
        "the cover to go",
        [&] {
          if (prompter.open()) prompter.answer(true);
          return state().cover().kind == Cover::Kind::none;
        },
        [&] { return test::coverSeen(state()); }));
  }
}

}  // namespace
}  // namespace quvo
