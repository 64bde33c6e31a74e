// The settings window in the launched application: every entry that opens the settings
// opens the one window on its pane, the panes' controls reach the running program (the
// page's blur, the next notification), a stored value outside a slider's range survives
// opening the pane, and a window left open is out of reach behind the lock.
#include "web/WebTestSupport.h"
#include "support/ui/Seen.h"

#include "model/CommandTable.h"
#include "model/ThemePreset.h"
#include "settings/AppearanceSettings.h"
#include "settings/GeneralSettings.h"
#include "settings/NotificationSettings.h"
#include "settings/ThemeSwatch.h"
#include "settings/PrivacySettings.h"
#include "settings/SettingsWindow.h"
#include "shell/AppDelegate.h"
#include "shell/LaunchedApp.h"
#include "shell/MainWindowController.h"
#include "shell/Pages.h"
#include "shield/Auth.h"
#include "shield/Guardian.h"
#include "support/RecordingPanels.h"
#include "support/TestHome.h"
#include "support/ui/FakeNotificationServer.h"
#include "web/Notifier.h"
#include "web/WebController.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include <map>
#include <set>

namespace quvo {
namespace {

using test::fixture;
using test::spinUntil;
using Tab = SettingsWindow::Tab;

// Answers unlock prompts as told and counts them.
struct ScriptedPrompter : Auth::Prompter {
  bool available() override { return true; }
  // The reason is recorded at once, but the reply comes from a later main-loop turn, so the caller
  // returns before it knows the result. The answer is read when that turn runs, not when the
  // prompt was made, and the prompter must still exist then.
  void ask(const std::string& reason, std::function<void(bool)> done) override {
    reasons.push_back(reason);
    Glib::signal_idle().connect_once([this, done] { done(answer); });
  }
  std::vector<std::string> reasons;
  bool answer = true;
};

// Stands in for the window manager's part of keeping a window above the others: it takes the
// application's _NET_WM_STATE requests (client messages to the root window, the only way an
// application asks for it) and keeps each window's state as a window manager would, writing
// it to the window's _NET_WM_STATE property. The test's X server runs no window manager.
class KeepAboveManager {
 public:
  // Window-state requests are sent to the root window, so its substructure events must be selected
  // for them to arrive here; the new bits are added to the existing mask so that GDK keeps the
  // events it already asked for. The filter is installed with a null window, which makes it see
  // events for every window. Needs an open default display.
  KeepAboveManager() {
    GdkDisplay* display = gdk_display_get_default();
    m_display = GDK_DISPLAY_XDISPLAY(display);
    m_state = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE");
    m_above = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE_ABOVE");
    GdkWindow* root = gdk_get_default_root_window();
    gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_SUBSTRUCTURE_MASK |
                                                          GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(nullptr, &KeepAboveManager::filter, this);
  }
  // GDK keeps a raw pointer to this object, so the filter has to be removed with the same function
  // and data before the object goes.
  ~KeepAboveManager() { gdk_window_remove_filter(nullptr, &KeepAboveManager::filter, this); }

  // Whether the window is kept above the others now.
  bool above(Window window) const {
    // A window that never sent a request has no entry and counts as not above.
    auto it = m_windows.find(window);
    return it != m_windows.end() && it->second.contains(m_above);
  }

 private:
  // Applies one state request to the remembered set and then writes the whole set back to the
  // window. It returns GDK_FILTER_CONTINUE on every path, so GDK still handles each event itself.
  static GdkFilterReturn filter(GdkXEvent* raw, GdkEvent*, gpointer self) {
    auto* me = static_cast<KeepAboveManager*>(self);
    const XEvent* event = static_cast<XEvent*>(raw);
    if (event->type != ClientMessage || event->xclient.message_type != me->m_state) return GDK_FILTER_CONTINUE;
    const Window window = event->xclient.window;
    // Only this program's windows: the X server is shared with other test programs, whose
    // windows this stand-in must neither change nor touch after they are gone.
    GdkDisplay* display = gdk_display_get_default();
    if (!gdk_x11_window_lookup_for_display(display, window)) return GDK_FILTER_CONTINUE;
    std::set<Atom>& states = me->m_windows[window];
    const long action = event->xclient.data.l[0];  // 0 remove, 1 add, 2 toggle
    // One message can change up to two states, in data slots 1 and 2; an unused slot holds None
    // and is skipped.
    for (int i = 1; i <= 2; ++i) {
      const Atom atom = static_cast<Atom>(event->xclient.data.l[i]);
      if (atom == None) continue;
      // Toggle depends on what is remembered: with action 2, an atom already in the set is removed
      // and one not in it is added.
      const bool on = action == 1 || (action == 2 && !states.contains(atom));
      if (on) {
        states.insert(atom);
      } else {
        states.erase(atom);
      }
    }
    // Xlib takes format 32 data as an array of longs, even where a long has 64 bits, so the Atom
    // values can be passed as they are. An empty set writes an empty property, which clears the
    // state.
    std::vector<Atom> list(states.begin(), states.end());
    // The window may be destroyed on the server before the write arrives. Without the trap, GDK's
    // default handling of that X error would end the test program.
    gdk_x11_display_error_trap_push(display);
    XChangeProperty(me->m_display, window, me->m_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
    gdk_x11_display_error_trap_pop_ignored(display);
    return GDK_FILTER_CONTINUE;
  }

  Display* m_display = nullptr;
  Atom m_state = None;
  Atom m_above = None;
  std::map<Window, std::set<Atom>> m_windows;
};

class SettingsWindowAppTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, so every launch below finds the private bus
  // already in place.
  static void SetUpTestSuite() { test::usePrivateSessionBus(); }

  // Only prepares the launch and does not start the application, so a test can still change stored
  // settings that must be there at startup. The launched application gets pointers to the panels
  // and the prompter, which the fixture owns.
  void SetUp() override {
    fixture();
    launched = std::make_unique<test::LaunchedApp>(test::DesktopStandIns{.panels = &panels, .prompter = &prompter});
    launched->trustFixture();
  }
  // Ends the application while the panels and prompter it points to still exist.
  void TearDown() override { launched.reset(); }

  // Also fills in app, which settings() and the action entries use; both need this call first.
  AppDelegate& launch() {
    AppDelegate& d = launched->launch("app.quvo.QuvoSettingsTest", true);
    app = launched->app;
    return d;
  }
  Preferences& prefs() { return launched->stores.prefs; }
  AppState& state() { return launched->stores.state; }
  Accounts& accounts() { return launched->stores.accounts; }
  CommandTable& commands() { return launched->delegate->commands(); }
  // The settings window once something opened it.
  SettingsWindow* settings() {
    // Searches the application's windows afresh on each call and gives null until a settings
    // window has been made. A closed window that is only hidden can still be found, so tests check
    // visibility separately.
    for (Gtk::Window* w : app->get_windows()) {
      if (auto* s = dynamic_cast<SettingsWindow*>(w)) return s;
    }
    return nullptr;
  }

  ScriptedPrompter prompter;
  test::RecordingPanels panels;
  Glib::RefPtr<Gtk::Application> app;
  // Declared last, so even without TearDown it would be destroyed before the prompter and panels
  // it points to.
  std::unique_ptr<test::LaunchedApp> launched;
};

TEST_F(SettingsWindowAppTest, EveryEntryOpensTheOneWindowOnItsPane) {
  launch();
  ASSERT_EQ(settings(), nullptr) << "made on first use only";
  // With App Lock off, Lock Now has nothing to lock and leads to the Shield and Lock pane instead,
  // which the second case expects.
  prefs().lockEnabled = false;
  struct Case {
    const char* entry;
    std::function<void()> give;
    Tab expected;
  };
  // The order matters, because entries that name no pane keep the one selected before. The
  // menu-bar item expects Shield and Lock only because Lock Now ran just before it, and the last
  // two entries expect Numbers because of Manage Numbers.
  const std::vector<Case> cases = {
      {"the menu's Settings… (Ctrl+,)", [&] { app->activate_action("openSettings.key"); }, Tab::privacy},
      {"Lock Now with App Lock off", [&] { commands().run(Command::lockNow); }, Tab::shieldAndLock},
      {"the menu-bar item's Settings…, keeping the pane", [&] { app->activate_action("openSettings"); },
       Tab::shieldAndLock},
      {"Manage Numbers…", [&] { commands().run(Command::manageNumbers); }, Tab::numbers},
      {"the page's gear", [&] { launched->delegate->railTool(RailTool::settings); }, Tab::numbers},
      {"the quick controls' Settings button", [&] { commands().run(Command::openSettings); }, Tab::numbers},
  };
  SettingsWindow* first = nullptr;
  for (const Case& c : cases) {
    // Closing first means the window can only become visible again through the entry under test.
    // On the first pass there is no window yet, and the wait ends at once.
    if (settings()) settings()->close();
    spinUntil([&] { return !settings() || !settings()->get_visible(); });
    c.give();
    ASSERT_TRUE(spinUntil([&] { return settings() && settings()->get_visible(); })) << c.entry;
    // Remembers the window from the first entry; each later entry must bring back this same
    // object, not a new one with the same title.
    if (!first) first = settings();
    EXPECT_EQ(settings(), first) << c.entry << ": the same window every time";
    EXPECT_EQ(settings()->selected(), c.expected) << c.entry;
    EXPECT_EQ(settings()->get_title(), SettingsWindow::title(c.expected)) << c.entry;
  }
}

TEST_F(SettingsWindowAppTest, OpeningWhileLockedUnlocksFirstAndTheLockTakesTheWindowAwayUntilUnlocked) {
  AppDelegate& d = launch();
  state().locked = true;
  commands().run(Command::openSettings);
  // The scripted prompter replies on a later main-loop turn, so directly after the command the
  // prompt is still unanswered and no window may exist.
  EXPECT_EQ(settings(), nullptr) << "nothing shows before the unlock";
  ASSERT_TRUE(spinUntil([&] { return settings() && settings()->get_visible(); }));
  // A single prompt must be enough both to unlock and to open the window.
  EXPECT_EQ(prompter.reasons.size(), 1u);
  EXPECT_FALSE(state().locked());

  SettingsWindow& w = *settings();
  // Moves to another pane before locking, so that finding Privacy at the end proves the command's
  // pane was applied after the unlock and was not just left over.
  w.select(Tab::notifications);
  d.guardian()->lock();
  // Checked without running the main loop, so the lock has to hide the window and make it
  // insensitive before lock() returns.
  EXPECT_FALSE(w.get_visible()) << "the window goes with the cover";
  EXPECT_FALSE(w.get_sensitive()) << "and takes no input";
  // The first argument carries the pane as its number in Tab. The request is made while locked, so
  // the pane has to be kept until the unlock succeeds.
  commands().run(Command::openSettings, CommandArgs{static_cast<int>(Tab::privacy), {}, {}});
  ASSERT_TRUE(test::waitFor("the unlock", [&] { return !state().locked(); }, [&] { return test::coverSeen(state()); }))
      << "opening asks for the password";
  EXPECT_TRUE(w.get_visible()) << "back after the unlock";
  EXPECT_TRUE(w.get_sensitive());
  EXPECT_EQ(w.selected(), Tab::privacy) << "on the pane that was asked for";
  EXPECT_EQ(&w, settings());
}

TEST_F(SettingsWindowAppTest, AStoredValueBeyondTheSliderSurvivesOpeningThePane) {
  // Both values are stored before the launch, as if left by an earlier run. The slider ends at 24,
  // so it cannot show 30; showing it must not write its own limited value back.
  prefs().blurStrength = 30.0;
  prefs().zoom = 2.0;  // the menus' zoom, at its upper bound
  launch();
  commands().run(Command::openSettings, CommandArgs{static_cast<int>(Tab::privacy), {}, {}});
  ASSERT_TRUE(spinUntil([&] { return settings() && settings()->get_visible(); }));
  // Drawn: whatever showing the slider would write has been written.
  ASSERT_TRUE(spinUntil([&] { return settings()->privacy().strength().slider().get_mapped(); }));
  // A write that should not happen gives nothing to wait for, so the main loop gets a fixed extra
  // time in which a late one could still show up.
  test::spinFor(0.3);
  EXPECT_EQ(prefs().blurStrength(), 30.0);
  EXPECT_EQ(prefs().zoom(), 2.0);
  EXPECT_EQ(prefs().defaults().object("blurStrength"), DefaultsValue(30.0)) << "nor was the stored file rewritten";
  // The slider sits at its end, 24, while the setting stays 30: the control's position and the
  // stored value may differ until the user moves it.
  EXPECT_DOUBLE_EQ(settings()->privacy().strength().slider().get_value(), 24.0);
}

TEST_F(SettingsWindowAppTest, TheBlurStrengthSliderReachesThePage) {
  AppDelegate& d = launch();
  WebController& page = d.pages().active();
  // The page has to be loaded before its styles are read, because the filter is taken from a chat
  // row that exists only in the loaded page.
  ASSERT_TRUE(test::waitFor(
      "the page to be ready", [&] { return page.loadState().kind == LoadState::Kind::ready; },
      [&] { return test::loadSeen(page); }));
  commands().run(Command::openSettings);
  ASSERT_TRUE(spinUntil([&] { return settings() && settings()->get_visible(); }));
  // Reads the computed style afresh on each call, so a wait sees the blur change once the new
  // strength has reached the page.
  auto filter = [&] {
    return test::evaluate(page, "getComputedStyle(document.querySelector('#pane-side [role=row] img')).filter").text;
  };
  // One whole and one fractional radius: the page must report exactly "blur(13px)" and then
  // "blur(21.5px)", so the number may carry no trailing zeros.
  for (double radius : {13.0, 21.5}) {
    settings()->privacy().strength().slider().set_value(radius);
    const std::string expected = "blur(" + PaneForm::plain(radius) + "px)";
    EXPECT_TRUE(spinUntil([&] { return filter() == expected; })) << filter() << " instead of " << expected;
  }
}

TEST_F(SettingsWindowAppTest, NotificationContentChangesTheNextNotification) {
  test::FakeNotificationServer server;
  ASSERT_TRUE(server.owned());
  AppDelegate& d = launch();
  commands().run(Command::openSettings, CommandArgs{static_cast<int>(Tab::notifications), {}, {}});
  ASSERT_TRUE(spinUntil([&] { return settings() && settings()->get_visible(); }));
  NotificationSettings& pane = settings()->notifications();
  struct Case {
    int entry;  // of "Show in notifications"
    bool showsSender;
    bool showsMessage;
  };
  int n = 0;
  // The entries reveal less and less: 0 shows sender and text, 1 only the sender, 2 neither.
  for (const Case& c : std::vector<Case>{{0, true, true}, {1, true, false}, {2, false, false}}) {
    pane.content().pick(c.entry);
    // Forgets the previous pass's notification; otherwise the wait below would end at once on the
    // old one and check the wrong text.
    server.clearCalls();
    WebNotification message;
    message.id = "m" + std::to_string(++n);
    message.title = "Alice Example";
    message.body = "meet at the blue door";
    d.notifier()->post(message, "main");
    ASSERT_TRUE(spinUntil([&] { return server.last().has_value(); })) << c.entry;
    const auto shown = *server.last();
    // Title and body are searched together, so a hidden name or message is found wherever it turns
    // up in the notification.
    const std::string text = shown.summary + "\n" + shown.body;
    EXPECT_EQ(text.find("Alice Example") != std::string::npos, c.showsSender) << c.entry << ": " << text;
    EXPECT_EQ(text.find("blue door") != std::string::npos, c.showsMessage) << c.entry << ": " << text;
  }
  // Switched off in the pane: nothing is posted.
  pane.enabled().toggle().set_active(false);
  server.clearCalls();
  WebNotification quiet;
  quiet.id = "m-off";
  quiet.title = "Bob";
  quiet.body = "hello";
  d.notifier()->post(quiet, "main");
  // Nothing should arrive, so there is no event to wait for; the test allows half a second and
  // then checks that no call was recorded.
  test::spinFor(0.5);
  EXPECT_FALSE(server.last().has_value());
}

TEST_F(SettingsWindowAppTest, TheAppearancePanesThemeAndWallpaperReachThePage) {
  AppDelegate& d = launch();
  WebController& page = d.pages().active();
  ASSERT_TRUE(test::waitFor(
      "the page to be ready", [&] { return page.loadState().kind == LoadState::Kind::ready; },
      [&] { return test::loadSeen(page); }));
  // The stand-in page's own hooks live in the page's world.
  auto inPage = [&](const char* code) { return test::evaluate(page, code, nullptr); };
  ASSERT_TRUE(spinUntil([&] { return inPage("!!(window.fixture && window.fixture.ready)").boolean; }));
  inPage("window.fixture.openChat('Bob Stone')");
  // The wallpaper is read from #main, which has to exist before background() asks for its style.
  ASSERT_TRUE(spinUntil([&] { return test::evaluate(page, "!!document.querySelector('#main')").boolean; }));
  commands().run(Command::openSettings, CommandArgs{static_cast<int>(Tab::appearance), {}, {}});
  ASSERT_TRUE(spinUntil([&] { return settings() && settings()->get_visible(); }));
  ASSERT_EQ(settings()->selected(), Tab::appearance);
  AppearanceSettings& pane = settings()->appearance();

  // Trimmed and in upper case, so the comparison does not depend on how the colour was written; an
  // unset property gives an empty string, which the restore step at the end relies on.
  auto accent = [&] {
    return test::evaluate(page, "getComputedStyle(document.body).getPropertyValue('--quvo-accent').trim().toUpperCase()")
        .text;
  };
  // Colour and image are read together because a solid wallpaper shows up in one and a gradient or
  // picture in the other.
  auto background = [&] {
    return test::evaluate(page,
                          "(function (s) { return s.backgroundColor + ' ' + s.backgroundImage; })"
                          "(getComputedStyle(document.querySelector('#main')))")
        .text;
  };
  auto has = [](const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; };

  // A theme tile: the accent and the gradient wallpaper (ocean's first colour, #06323f).
  pane.tile(ThemePreset::ocean).clicked();
  EXPECT_TRUE(spinUntil([&] { return accent() == "#3BC9DB"; })) << accent();
  // The browser reports colours in decimal: #06323f is 6, 50, 63.
  EXPECT_TRUE(spinUntil([&] { return has(background(), "rgb(6, 50, 63)"); })) << background();

  // A solid colour of the user's own.
  pane.wallpaper().pick(1);
  // The components run from 0 to 1, so {1, 0, 0} is pure red and reads back as rgb(255, 0, 0).
  pane.solidPicker().pick({1, 0, 0});
  EXPECT_TRUE(spinUntil([&] { return has(background(), "rgb(255, 0, 0)"); })) << background();

  // A picture through the chooser: the page takes the imported file.
  const auto folder = test::testHome() / "wallpapers";
  std::filesystem::create_directories(folder);
  auto pixels = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 64, 64);
  // The fill value is red, green, blue, alpha, one byte each; the last byte is ff, so the picture
  // is opaque.
  pixels->fill(0x11aa22ff);
  pixels->save((folder / "green.png").string(), "png");
  // The chooser's answer has to be set before the button is clicked, since the recording panels
  // stand in for the real dialog.
  panels.files = std::vector<std::string>{(folder / "green.png").string()};
  pane.wallpaper().pick(3);
  pane.choosePictureButton().clicked();
  // A PNG was chosen but the page must show a JPEG data URL, which proves it got the imported copy
  // and not the chosen file itself.
  EXPECT_TRUE(spinUntil([&] { return has(background(), "url(\"data:image/jpeg"); })) << background();

  // Back to the web client's own look: no accent, no wallpaper of Quvo's.
  pane.restore().clicked();
  EXPECT_TRUE(spinUntil([&] { return accent().empty(); })) << accent();
  EXPECT_TRUE(spinUntil([&] { return !has(background(), "url(") && !has(background(), "gradient"); }))
      << background();
}

TEST_F(SettingsWindowAppTest, KeepOnTopFromTheGeneralPaneAsksTheWindowManagerToKeepTheMainWindowAbove) {
  AppDelegate& d = launch();
  // Has to exist before the first switch below, because only requests that pass through its filter
  // are remembered.
  KeepAboveManager manager;
  Gtk::Window& main = d.mainWindow()->window();
  // The GDK window, and with it the X id read below, exists only once the main window is realized;
  // being mapped guarantees that.
  ASSERT_TRUE(spinUntil([&] { return main.get_mapped(); }));
  commands().run(Command::openSettings, CommandArgs{static_cast<int>(Tab::general), {}, {}});
  ASSERT_TRUE(spinUntil([&] { return settings() && settings()->get_visible(); }));
  GeneralSettings& pane = settings()->general();
  const Window xid = gdk_x11_window_get_xid(main.get_window()->gobj());
  auto above = [&] { return manager.above(xid); };
  // On, off and on again covers both adding and removing the state, and that it can be added again
  // after a removal.
  for (bool on : {true, false, true}) {
    pane.alwaysOnTop().toggle().set_active(on);
    // The setting must change at once, while the window's state follows only after the request has
    // gone through the X server, hence the wait.
    EXPECT_EQ(prefs().alwaysOnTop(), on);
    EXPECT_TRUE(spinUntil([&] { return above() == on; })) << (on ? "kept above" : "no longer above");
  }
  // The menu's command shows in the pane too.
  commands().run(Command::toggleOnTop);
  // The last pass left the setting on, so one toggle turns it off: the window loses the state and
  // the pane's switch must follow, although nobody touched it.
  EXPECT_TRUE(spinUntil([&] { return !above(); }));
  EXPECT_TRUE(spinUntil([&] { return !pane.alwaysOnTop().toggle().get_active(); }));
}

}  // namespace
}  // namespace quvo
