// The menu-bar item: what it shows for each run state, when it is made and removed, and,
// against a status-notifier watcher on the test's own bus, what a panel reads back from
// the real indicator (icon, label, title and the exported menu, whose entries run the
// application's actions).
#include "shell/StatusBarController.h"

#include "model/AppState.h"
#include "model/Preferences.h"
#include "support/FreshStores.h"
#include "support/ManualClock.h"
#include "support/TestHome.h"
#include "support/ui/FakeNotificationServer.h"
#include "support/ui/MainLoop.h"
#include "support/ui/StatusNotifierWatcher.h"

#include <giomm/init.h>
#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quvo {
namespace {

using Watcher = test::StatusNotifierWatcher;

const std::string kBrand = "Quvo R7";  // L::t("Quvo") in English

// Counts the items made and keeps what each was last told.
struct Record {
  int made = 0;
  int alive = 0;
};

struct RecordingItem : StatusItem {
  explicit RecordingItem(Record& record) : record(record) {
    ++record.made;
    ++record.alive;
  }
  ~RecordingItem() override { --record.alive; }
  void setIcon(const std::string& name, const std::string& description) override {
    icon = name;
    iconDescription = description;
  }
  void setLabel(const std::string& text) override { label = text; }
  void setTooltip(const std::string& text) override { tooltip = text; }
  void setMenu(const Glib::RefPtr<Gio::MenuModel>& model, const Glib::RefPtr<Gio::ActionGroup>& group) override {
    menu = model;
    actions = group;
    ++menuSets;
  }

  Record& record;
  std::string icon, iconDescription, label, tooltip;
  Glib::RefPtr<Gio::MenuModel> menu;
  Glib::RefPtr<Gio::ActionGroup> actions;
  int menuSets = 0;
};

Glib::RefPtr<Gio::Menu> menuOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  auto menu = Gio::Menu::create();
  for (const auto& [label, action] : entries) menu->append(label, action);
  return menu;
}

TEST(StatusLookTest, IconLabelAndTooltipFollowTheRunState) {
  test::ManualClock clock;
  Defaults defaults(test::testHome() / "status-look");
  Preferences prefs(defaults, {"en"});
  AppState state(prefs, clock);

  struct Case {
    const char* what;
    bool locked, privacy, clear;
    int unread;
    StatusLook expected;
  };
  const std::string blur = StatusBarController::kBlurringIcon;
  const std::string lock = StatusBarController::kLockedIcon;
  const std::string bubble = StatusBarController::kClearIcon;
  const std::vector<Case> cases = {
      {"nothing unread", false, true, false, 0, {blur, "", kBrand}},
      {"unread without a count shows no number", false, true, false, -1, {blur, "", kBrand}},
      {"a count", false, true, false, 12, {blur, " 12", kBrand + " — 12 unread"}},
      {"one", false, true, false, 1, {blur, " 1", kBrand + " — 1 unread"}},
      {"locked wins over blurring", true, true, false, 0, {lock, "", kBrand}},
      {"locked still counts", true, false, true, 3, {lock, " 3", kBrand + " — 3 unread"}},
      {"privacy off shows everything", false, false, false, 0, {bubble, "", kBrand}},
      {"blur lifted by hand shows everything", false, true, true, 0, {bubble, "", kBrand}},
  };
  for (const auto& c : cases) {
    prefs.privacyEnabled = c.privacy;
    state.locked = c.locked;
    state.clear = c.clear;
    state.unread = c.unread;
    const StatusLook look = StatusBarController::look(state);
    EXPECT_EQ(look.icon, c.expected.icon) << c.what;
    EXPECT_EQ(look.label, c.expected.label) << c.what;
    EXPECT_EQ(look.tooltip, c.expected.tooltip) << c.what;
  }
}

TEST(StatusLookTest, IconsExistInTheStandardTheme) {
  // The panel draws the icon by name from the desktop's theme: a name the theme lacks is
  // an empty slot in the panel.
  for (const char* name : {StatusBarController::kLockedIcon, StatusBarController::kBlurringIcon,
                           StatusBarController::kClearIcon}) {
    bool found = false;
    for (const char* folder : {"status", "actions"}) {
      const std::string file = std::string("/usr/share/icons/Adwaita/scalable/") + folder + "/" + name + ".svg";
      found = found || g_file_test(file.c_str(), G_FILE_TEST_EXISTS);
    }
    EXPECT_TRUE(found) << name;
  }
}

class StatusBarControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Gio::init();
    m_actions = Gio::SimpleActionGroup::create();
    m_controller = std::make_unique<StatusBarController>(
        stores.state, [this] {
          ++m_menusMade;
          return menuOf({{"Show Quvo", "app.show"}});
        },
        m_actions, [this] { return std::make_unique<RecordingItem>(m_record); });
  }

  RecordingItem* item() { return static_cast<RecordingItem*>(m_controller->item()); }

  Record m_record;
  int m_menusMade = 0;
  Glib::RefPtr<Gio::SimpleActionGroup> m_actions;
  CommandTable commands;
  test::FreshStores stores{commands};
  std::unique_ptr<StatusBarController> m_controller;
};

TEST_F(StatusBarControllerTest, ShowingTwiceMakesOneItemWithTheMenuAndTheCurrentLook) {
  stores.state.unread = 4;
  m_controller->setVisible(true);
  m_controller->setVisible(true);
  EXPECT_EQ(m_record.made, 1);
  EXPECT_EQ(m_menusMade, 1);
  ASSERT_NE(item(), nullptr);
  EXPECT_TRUE(m_controller->visible());
  // The item shows the state at once, not only after the next change.
  EXPECT_EQ(item()->icon, StatusBarController::kBlurringIcon);
  EXPECT_EQ(item()->iconDescription, kBrand);
  EXPECT_EQ(item()->label, " 4");
  EXPECT_EQ(item()->tooltip, kBrand + " — 4 unread");
  EXPECT_EQ(item()->menu, m_controller->menuModel());
  EXPECT_EQ(item()->actions, Glib::RefPtr<Gio::ActionGroup>(m_actions));
}

TEST_F(StatusBarControllerTest, HidingWhenNotShownDoesNothing) {
  m_controller->setVisible(false);
  m_controller->refresh();
  m_controller->setMenu(menuOf({{"Quit", "app.quit"}}));
  EXPECT_EQ(m_record.made, 0);
  EXPECT_EQ(m_menusMade, 0);
  EXPECT_EQ(m_controller->item(), nullptr);
  EXPECT_FALSE(m_controller->menuModel());
}

TEST_F(StatusBarControllerTest, HidingFreesTheItemAndShowingAgainBuildsAFreshOne) {
  m_controller->setVisible(true);
  m_controller->setVisible(false);
  EXPECT_EQ(m_record.alive, 0);
  EXPECT_EQ(m_controller->item(), nullptr);
  EXPECT_FALSE(m_controller->menuModel());

  stores.state.locked = true;
  m_controller->setVisible(true);
  EXPECT_EQ(m_record.made, 2);
  EXPECT_EQ(m_record.alive, 1);
  EXPECT_EQ(m_menusMade, 2);
  EXPECT_EQ(item()->icon, StatusBarController::kLockedIcon);
}

TEST_F(StatusBarControllerTest, RefreshFollowsTheRunState) {
  m_controller->setVisible(true);
  AppState& state = stores.state;
  state.unread = 12;
  state.locked = true;
  m_controller->refresh();
  EXPECT_EQ(item()->icon, StatusBarController::kLockedIcon);
  EXPECT_EQ(item()->label, " 12");

  state.locked = false;
  state.unread = 0;
  stores.prefs.privacyEnabled = false;
  m_controller->refresh();
  EXPECT_EQ(item()->icon, StatusBarController::kClearIcon);
  EXPECT_EQ(item()->label, "");
  EXPECT_EQ(item()->tooltip, kBrand);
}

TEST_F(StatusBarControllerTest, SetMenuReplacesTheShownItemsMenu) {
  m_controller->setVisible(true);
  auto relabelled = menuOf({{"Afficher", "app.show"}});
  m_controller->setMenu(relabelled);
  EXPECT_EQ(m_controller->menuModel(), Glib::RefPtr<Gio::MenuModel>(relabelled));
  EXPECT_EQ(item()->menu, Glib::RefPtr<Gio::MenuModel>(relabelled));
  EXPECT_EQ(item()->menuSets, 2);
  EXPECT_EQ(m_record.made, 1);
}

// The real indicator as a panel sees it.
class StatusItemOnBusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::usePrivateSessionBus();
    test::ensureGtk();
  }

  void SetUp() override {
    m_watcher = std::make_unique<Watcher>();
    m_actions = Gio::SimpleActionGroup::create();
    for (const char* name : {"show", "lockNow", "quit"}) {
      m_actions->add_action(name, [this, name] { ++m_activated[name]; });
    }
  }
  void TearDown() override {
    m_controller.reset();
  }

  // Shows the item and waits until it has registered with the watcher.
  std::optional<Watcher::Item> show(const Glib::RefPtr<Gio::MenuModel>& menu) {
    m_controller = std::make_unique<StatusBarController>(stores.state, [menu] { return menu; }, m_actions);
    m_controller->setVisible(true);
    if (!test::spinUntil([this] { return !m_watcher->items().empty(); })) return std::nullopt;
    return m_watcher->items().back();
  }

  static std::string text(const Watcher::Item& item, const char* property) {
    auto value = Watcher::itemProperty(item, property);
    if (!value) return "<unreadable>";
    return g_variant_is_of_type(value.gobj(), G_VARIANT_TYPE_STRING) ||
                   g_variant_is_of_type(value.gobj(), G_VARIANT_TYPE_OBJECT_PATH)
               ? g_variant_get_string(value.gobj(), nullptr)
               : "<not a text>";
  }

  static std::vector<std::string> labels(const std::vector<Watcher::MenuEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.label);
    return out;
  }

  std::unique_ptr<Watcher> m_watcher;
  Glib::RefPtr<Gio::SimpleActionGroup> m_actions;
  std::map<std::string, int> m_activated;
  CommandTable commands;
  test::FreshStores stores{commands};
  std::unique_ptr<StatusBarController> m_controller;
};

TEST_F(StatusItemOnBusTest, APanelReadsTheLookAndTheMenuAndItsEntriesRunTheActions) {
  stores.state.unread = 12;
  auto menu = Gio::Menu::create();
  menu->append("Show Quvo", "app.show");
  menu->append("Lock Now", "app.lockNow");
  auto last = Gio::Menu::create();
  last->append("Quit", "app.quit");
  menu->append_section(last);

  const auto item = show(menu);
  ASSERT_TRUE(item) << "the item never registered with the watcher";
  EXPECT_EQ(text(*item, "Status"), "Active");
  EXPECT_EQ(text(*item, "Category"), "Communications");
  EXPECT_EQ(text(*item, "IconName"), StatusBarController::kBlurringIcon);
  EXPECT_EQ(text(*item, "IconAccessibleDesc"), kBrand);
  EXPECT_EQ(text(*item, "XAyatanaLabel"), " 12");
  EXPECT_EQ(text(*item, "Title"), kBrand + " — 12 unread");

  const std::string menuPath = text(*item, "Menu");
  std::vector<Watcher::MenuEntry> entries;
  // The menu is exported once the session bus is there for it.
  test::spinUntil([&] {
    entries = Watcher::menuEntries(item->service, menuPath);
    return entries.size() >= 3;
  });
  const auto shown = labels(entries);
  for (const char* label : {"Show Quvo", "Lock Now", "Quit"}) {
    EXPECT_NE(std::find(shown.begin(), shown.end(), label), shown.end()) << label;
  }

  // A click in the panel runs the "app." action the entry names.
  const auto lockEntry = std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.label == "Lock Now"; });
  ASSERT_NE(lockEntry, entries.end());
  Watcher::call(item->service, menuPath, "com.canonical.dbusmenu", "Event",
                g_variant_new("(isvu)", lockEntry->id, "clicked", g_variant_new_int32(0), 0u), nullptr);
  EXPECT_TRUE(test::spinUntil([this] { return m_activated["lockNow"] == 1; }));
  EXPECT_EQ(m_activated["show"], 0);

  // Changes reach the panel.
  stores.state.locked = true;
  stores.state.unread = 0;
  m_controller->refresh();
  EXPECT_EQ(text(*item, "IconName"), StatusBarController::kLockedIcon);
  EXPECT_EQ(text(*item, "XAyatanaLabel"), "");
  EXPECT_EQ(text(*item, "Title"), kBrand);
}

TEST_F(StatusItemOnBusTest, ANewMenuIsExportedAndHidingTakesTheItemOffTheBus) {
  const auto item = show(menuOf({{"Show Quvo", "app.show"}}));
  ASSERT_TRUE(item) << "the item never registered with the watcher";
  const std::string menuPath = text(*item, "Menu");

  m_controller->setMenu(menuOf({{"Afficher Quvo", "app.show"}, {"Quitter", "app.quit"}}));
  std::vector<std::string> shown;
  EXPECT_TRUE(test::spinUntil([&] {
    shown = labels(Watcher::menuEntries(item->service, menuPath));
    return shown == std::vector<std::string>{"Afficher Quvo", "Quitter"};
  })) << "the panel still sees " << ::testing::PrintToString(shown);

  m_controller->setVisible(false);
  EXPECT_FALSE(Watcher::itemProperty(*item, "Status")) << "the hidden item still answers on the bus";
  EXPECT_TRUE(Watcher::menuEntries(item->service, menuPath).empty());
}

}  // namespace
}  // namespace quvo
