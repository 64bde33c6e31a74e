// The menus, the menu-bar item and the commands in a launched application.
#include "web/WebTestSupport.h"

#include "settings/ViewTestSupport.h"
#include "shell/AppDelegate.h"
#include "shell/LaunchedApp.h"
#include "shell/Menus.h"
#include "shell/RailTools.h"
#include "web/WebController.h"
#include "model/CommandTable.h"
#include "shell/PanicKeyRegistrar.h"
#include "shell/Pages.h"
#include "shell/NumberCommands.h"
#include "shell/FeatureTimer.h"
#include "shell/LiveLabels.h"
#include "shell/MainWindowController.h"
#include "shell/MenuActions.h"
#include "shell/StatusBarController.h"
#include "shield/Auth.h"
#include "shield/XInputLock.h"

namespace quvo {
namespace {

using test::fixture;
using test::spinUntil;

// Stands in for the desktop's password question: it claims to be available and refuses each
// request. The refusal comes from an idle callback, so ask() returns before done runs, and no
// answer arrives until the main loop turns.
struct NoPrompter : Auth::Prompter {
  bool available() override { return true; }
  void ask(const std::string&, std::function<void(bool)> done) override {
    Glib::signal_idle().connect_once([done] { done(false); });
  }
};

// Reads the label straight from the menu model, so no menu has to be on screen. GLib hands out a
// newly allocated string for "s", hence the copy into out before g_free; an item without a string
// label gives an empty result.
std::string topLabel(const Glib::RefPtr<Gio::MenuModel>& bar, int index) {
  gchar* value = nullptr;
  std::string out;
  if (g_menu_model_get_item_attribute(bar->gobj(), index, G_MENU_ATTRIBUTE_LABEL, "s", &value)) {
    out = value;
    g_free(value);
  }
  return out;
}

// Order matters among the fields: launched keeps a pointer to prompter, so prompter is declared
// first and destroyed last, and the three references bind into launched's stores. Tests may change
// those stores before calling launch(), which is how a test sets what the application finds at
// start.
class AppMenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture();
    launched.trustFixture();
    // Records the command line of a relaunch instead of running it. The lambda holds this, so it
    // must not outlive the fixture; TearDown replaces it with an empty one.
    L::setStarter([this](const std::vector<std::string>& argv) {
      started.push_back(argv);
      return false;  // stay: this is a test
    });
  }
  void TearDown() override {
    // The delegate goes first, while the recording starter is still in place, so a start requested
    // during its destruction would still only be recorded.
    launched.delegate.reset();
    L::setStarter({});
  }

  // Launches under an application id of its own, "app.quvo.AppMenusTest1" for the first call and
  // so on. The counter is static because GoogleTest builds a new fixture object for each test. The
  // app field is empty until this has run.
  AppDelegate& launch() {
    AppDelegate& d = launched.launch("app.quvo.AppMenusTest" + std::to_string(++s_count), true);
    app = launched.app;
    return d;
  }

  Glib::RefPtr<Gtk::Application> app;
  NoPrompter prompter;
  test::LaunchedApp launched{test::DesktopStandIns{.prompter = &prompter}};
  Preferences& prefs = launched.stores.prefs;
  AppState& state = launched.stores.state;
  Accounts& accounts = launched.stores.accounts;
  std::vector<std::vector<std::string>> started;
  static inline int s_count = 0;
};

TEST_F(AppMenusTest, TheMenuBarAndTheMenuBarItemAreThereFromLaunch) {
  AppDelegate& d = launch();
  auto bar = app->get_menubar();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->get_n_items(), 8);
  ASSERT_NE(d.statusBar(), nullptr);
  EXPECT_TRUE(d.statusBar()->visible()) << "the setting is on by default";
  ASSERT_TRUE(d.statusBar()->menuModel());

  // The setting takes effect through the main loop, so both directions are waited for rather than
  // read straight after the write.
  prefs.menuBarIcon = false;
  EXPECT_TRUE(spinUntil([&] { return !d.statusBar()->visible(); }));
  prefs.menuBarIcon = true;
  EXPECT_TRUE(spinUntil([&] { return d.statusBar()->visible(); }));
}

// Every item of every menu, every rail button and every command at all has an owner once
// Quvo has launched: a command nobody registered would be an item that never acts.
TEST_F(AppMenusTest, EveryMenuItemAndRailButtonNamesARegisteredCommand) {
  accounts.add("Second");  // the dock's menu lists the numbers from two on
  AppDelegate& d = launch();
  // Checks a menu depth first. An entry with a submenu must carry no command and is descended
  // into; a leaf must carry one that is registered. The where text grows with the depth, so a
  // failure shows the whole path to the entry. It is a std::function so that the lambda can call
  // itself.
  std::function<void(const MenuSpec&, const std::string&)> walk = [&](const MenuSpec& menu, const std::string& where) {
    for (const MenuEntry& e : menu) {
      if (e.kind == MenuEntry::Kind::separator) continue;
      if (e.hasSubmenu) {
        EXPECT_EQ(e.command, Command::none) << where << " › " << e.title << " opens a menu and gives no command";
        walk(e.submenu, where + " › " + e.title);
        continue;
      }
      EXPECT_NE(e.command, Command::none) << where << " › " << e.title;
      EXPECT_TRUE(d.commands().has(e.command)) << where << " › " << e.title << ": " << toString(e.command);
    }
  };
  walk(Menus::mainMenu(d.services()), "menu bar");
  walk(Menus::statusMenu(d.services()), "menu-bar item");
  walk(Menus::floatingEyeMenu(d.services()), "floating eye");
  walk(Menus::dockMenu(d.services()), "dock");
  walk(Menus::quickReplies(d.services()), "quick replies");
  for (RailTool tool : kAllRailTools) {
    EXPECT_TRUE(d.commands().has(railCommand(tool))) << "rail button " << toString(tool);
  }
  for (Command command : kAllCommands) EXPECT_TRUE(d.commands().has(command)) << toString(command);
  // The menus were drawn after every owner registered: an item whose command shows a mark
  // has an action that can show it.
  for (const auto& name : app->list_actions()) {
    // Actions that stem from no menu entry have nothing to compare and are passed over.
    const MenuEntry* e = d.menuActions()->entry(name);
    if (!e) continue;
    // What counts is whether check() gives a state at all, not whether it is on: an unticked item
    // still needs a stateful action. A stateless action has a null state type, which the next line
    // turns into false.
    const bool marked = d.commands().check(e->command, e->args()).state.has_value();
    EXPECT_EQ(static_cast<bool>(d.menuActions()->action(name)->get_state_type().gobj()), marked) << name;
  }
}

// One launched application runs through all the steps, so each builds on the state the step before
// it left: the cover is revealed, the zoom reset and Do Not Disturb turned off before the lock is
// tried.
TEST_F(AppMenusTest, CommandsActThroughTheirMenuActions) {
  AppDelegate& d = launch();

  ASSERT_TRUE(app->has_action("coverNow.key"));
  ASSERT_TRUE(app->get_action_enabled("coverNow.key"));
  app->activate_action("coverNow.key");
  EXPECT_EQ(state.cover(), Cover::soft(SoftReason::manual));
  app->activate_action("coverNow.key");
  EXPECT_NE(state.cover().kind, Cover::Kind::soft) << "the second time reveals";

  prefs.zoom = 1.0;
  app->activate_action("zoomIn.key");
  app->activate_action("zoomIn.key");
  // Two steps from 1.0 give 1.2. The preference holds it at once, while the web view gets it from
  // a later apply and has to be waited for.
  EXPECT_DOUBLE_EQ(prefs.zoom(), 1.2);
  EXPECT_TRUE(spinUntil([&] { return webkit_web_view_get_zoom_level(d.mainWindow()->web().webView()) == 1.2; }))
      << "the apply reaches the page";
  app->activate_action("actualSize.key");

  const double now = launched.stores.clock.now();
  app->activate_action("doNotDisturb-60");
  // 60 minutes are 3600 seconds from now; the 5 seconds of tolerance cover the time that passes
  // between reading the clock and the command.
  EXPECT_NEAR(prefs.dndUntil(), now + 3600, 5);
  EXPECT_TRUE(state.dnd());
  EXPECT_TRUE(spinUntil([&] { return d.menuActions()->action("doNotDisturb-0")->get_enabled(); }))
      << "turning off becomes available";
  app->activate_action("doNotDisturb-0");
  EXPECT_FALSE(state.dnd());
  app->activate_action("doNotDisturb-forever");
  // Only a lower bound: the end must lie more than 9 × 365 days, or 283,824,000 seconds, ahead.
  EXPECT_GT(prefs.dndUntil(), now + 9 * 365 * 86400.0) << "until turned off";
  app->activate_action("doNotDisturb-0");

  prefs.lockEnabled = true;
  // Taken before locking, so that a change by either of the two commands below would show. Both
  // are sent before any wait, so the refusal must hold even if the actions' enabled flags have yet
  // to follow the lock; that is waited for afterwards.
  const bool privacy = prefs.privacyEnabled();
  app->activate_action("lockNow.key");
  ASSERT_TRUE(state.locked());
  app->activate_action("togglePrivacy.key");
  app->activate_action("applyPreset-off");
  EXPECT_EQ(prefs.privacyEnabled(), privacy) << "nothing changes while locked";
  EXPECT_TRUE(spinUntil([&] { return !d.menuActions()->action("coverNow.key")->get_enabled(); }));
  EXPECT_EQ(StatusBarController::look(state).icon, StatusBarController::kLockedIcon);
}

TEST_F(AppMenusTest, ThePagesDoNotDisturbButtonPopsUpItsChoices) {
  // The menu grabs the X server's pointer and keyboard; it cannot open while another test
  // program holds them.
  test::XInputLock input;
  AppDelegate& d = launch();
  // Takes the same route as a click on the page's rail button. The menu appears later, so it is
  // looked for among the mapped top-level windows.
  d.railTool(RailTool::dnd);
  Gtk::Menu* shown = test::shownPopupMenu();
  ASSERT_NE(shown, nullptr);
  const std::vector<std::string> labels = test::itemLabels(*shown);
  EXPECT_EQ(labels, (std::vector<std::string>{"Turn Off", "For 1 Hour", "For 3 Hours", "For 8 Hours",
                                              "Until Tomorrow 8 AM", "Until I Turn It Off"}));
  // Each a plain item: "Turn Off" is no check box that is never ticked. A menu made from
  // a model draws a check box for an item whose action holds a state.
  for (const char* name : {"doNotDisturb-0", "doNotDisturb-60", "doNotDisturb-forever"}) {
    Glib::RefPtr<Gio::SimpleAction> action = d.menuActions()->action(name);
    ASSERT_TRUE(action) << name;
    EXPECT_EQ(g_action_get_state_type(G_ACTION(action->gobj())), nullptr) << name << " shows a check box";
  }
}

TEST_F(AppMenusTest, ALanguageChangeRebuildsTheMenusAndStartsQuvoAgain) {
  launch();
  EXPECT_EQ(topLabel(app->get_menubar(), 1), "Edit");
  prefs.language = "ar";
  // The menu bar is already rebuilt when the relaunch is recorded, so the Arabic label is read
  // without a further wait. Index 1 is the second top-level menu.
  ASSERT_TRUE(spinUntil([&] { return !started.empty(); })) << "the relaunch follows 0.3 s later";
  EXPECT_EQ(topLabel(app->get_menubar(), 1), "تحرير");
  const auto& argv = started.front();
  // Checked before the indexing below. With sh -c, the words after the script become its $0 and
  // $1: the path in argv[3] and this process's id in argv[4]. Passed that way, a path with spaces
  // or quotes cannot change what the script does.
  ASSERT_EQ(argv.size(), 5u);
  EXPECT_EQ(argv[0], "/bin/sh");
  EXPECT_EQ(argv[1], "-c");
  EXPECT_EQ(argv[4], std::to_string(getpid()));
  EXPECT_EQ(argv[2].find(argv[3]), std::string::npos) << "the path is never part of the script";

  // The starter declined to leave, so the same process can switch back and must rebuild its menus
  // once more.
  prefs.language = "en";
  EXPECT_TRUE(spinUntil([&] { return topLabel(app->get_menubar(), 1) == "Edit"; }));
}

}  // namespace
}  // namespace quvo

namespace quvo {
namespace {

TEST_F(AppMenusTest, SpellCheckingAndHidingActOnEveryPageAndWindow) {
  AppDelegate& d = launch();
  auto spelling = d.menuActions()->action("toggleContinuousSpellChecking");
  ASSERT_TRUE(spelling);
  auto checked = [&] {
    bool on = false;
    spelling->get_state(on);
    return on;
  };
  // True when spell checking is on in the web context of every page; false as soon as one page has
  // it off.
  auto pagesCheck = [&] {
    for (const auto& [id, c] : d.pages().all()) {
      if (!webkit_web_context_get_spell_checking_enabled(webkit_web_view_get_context(c->webView()))) return false;
    }
    return true;
  };
  EXPECT_FALSE(checked());
  app->activate_action("toggleContinuousSpellChecking");
  EXPECT_TRUE(checked()) << "the tick follows at once: nothing else would validate it";
  EXPECT_TRUE(pagesCheck());
  app->activate_action("toggleContinuousSpellChecking");
  EXPECT_FALSE(checked());
  EXPECT_FALSE(pagesCheck());

  // The hidden flag and the window's real visibility are checked in pairs, since hiding and
  // showing must move both together.
  ASSERT_TRUE(d.mainWindow()->window().get_visible());
  app->activate_action("hide.key");
  EXPECT_TRUE(d.isAppHidden());
  EXPECT_FALSE(d.mainWindow()->window().get_visible());
  app->activate_action("showMainWindow.key");
  EXPECT_FALSE(d.isAppHidden());
  EXPECT_TRUE(d.mainWindow()->window().get_visible());
}

}  // namespace
}  // namespace quvo
