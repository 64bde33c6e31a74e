// The Numbers pane in the launched application: a number added from the pane shows in the
// pane and in the toolbar's strip, renaming, starting fresh and removing from a row's menu
// reach that number, an answer given after the number changed elsewhere acts on nothing
// else, and the list follows what the toolbar and the menus do. The desktop's questions are
// answered by a recording stand-in on the next turn of the main loop, as the real ones are.
#include "web/WebTestSupport.h"

#include "model/CommandTable.h"
#include "settings/NumberMenuItems.h"
#include "settings/NumbersSettings.h"
#include "settings/NumbersStrip.h"
#include "settings/SettingsWindow.h"
#include "settings/ViewTestSupport.h"
#include "shell/AppDelegate.h"
#include "shell/LaunchedApp.h"
#include "shell/MainWindowController.h"
#include "shell/NumbersAppTest.h"
#include "shell/Pages.h"
#include "support/RecordingPanels.h"
#include "support/VisibleText.h"
#include "support/ui/Seen.h"
#include "web/WebController.h"

#include <gtkmm.h>

namespace quvo {
namespace {

using test::fixture;
using test::itemNamed;
using test::spinUntil;
using Tab = SettingsWindow::Tab;

// The first widget of type W in the tree under `widget`.
template <typename W>
W* findIn(Gtk::Widget& widget) {
  if (auto* found = dynamic_cast<W*>(&widget)) return found;
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (Gtk::Widget* child : container->get_children()) {
      if (W* found = findIn<W>(*child)) return found;
    }
  }
  return nullptr;
}

class NumbersPaneAppTest : public test::NumbersAppTest {
 protected:
  NumbersPaneAppTest() : NumbersAppTest("app.quvo.NumbersPaneTest") {}

  // Opens the settings on the Numbers pane, as Manage Numbers does.
  NumbersSettings& openPane() {
    EXPECT_TRUE(commands().run(Command::manageNumbers));
    EXPECT_TRUE(spinUntil([&] { return settings() && settings()->get_visible(); }));
    EXPECT_EQ(settings()->selected(), Tab::numbers);
    NumbersSettings& pane = settings()->numbers();
    EXPECT_TRUE(spinUntil([&] { return !pane.refreshPending(); }));
    return pane;
  }
  SettingsWindow* settings() {
    for (Gtk::Window* w : launched->app->get_windows()) {
      if (auto* s = dynamic_cast<SettingsWindow*>(w)) return s;
    }
    return nullptr;
  }
  NumbersStrip& strip() {
    NumbersStrip* found = findIn<NumbersStrip>(launched->delegate->mainWindow()->window());
    EXPECT_NE(found, nullptr) << "the toolbar has its numbers strip";
    return *found;
  }
  // Picks an item of a row's menu, as a click on the ellipsis and then on the item does.
  void pick(NumberRow& row, const std::string& title) {
    row.menuButton().clicked();
    ASSERT_NE(row.menu(), nullptr);
    Gtk::MenuItem* item = itemNamed(*row.menu(), title);
    ASSERT_NE(item, nullptr) << title;
    item->activate();
    row.menu()->popdown();
  }
  // The names the pane lists and the strip shows, in order.
  std::vector<std::string> paneNames(NumbersSettings& pane) {
    std::vector<std::string> names;
    for (NumberRow* row : pane.rows()) names.push_back(row->name().get_text());
    return names;
  }
  std::vector<std::string> stripNames() {
    std::vector<std::string> names;
    for (NumberAvatar* avatar : strip().avatars()) names.push_back(avatar->account().name);
    return names;
  }
  std::vector<std::string> registryNames() {
    std::vector<std::string> names;
    for (const Account& a : accounts().all()) names.push_back(a.name);
    return names;
  }
};

TEST_F(NumbersPaneAppTest, ANumberAddedFromThePaneShowsInThePaneAndInTheToolbarStrip) {
  AppDelegate& d = launch();
  NumbersSettings& pane = openPane();
  ASSERT_EQ(paneNames(pane), std::vector<std::string>{"My WhatsApp"});
  EXPECT_EQ(pane.addLabel().get_text(), "Add a Second WhatsApp Number…");

  panels.text = "Work";
  pane.addButton().clicked();
  ASSERT_EQ(panels.asks.size(), 1u) << "the pane's button asks for the name";
  EXPECT_EQ(panels.asks[0].title, "Add a second WhatsApp number");
  ASSERT_TRUE(spinUntil([&] { return accounts().all().size() == 2; }));
  answer();
  const std::string work = accounts().all()[1].id;
  EXPECT_EQ(paneNames(pane), (std::vector<std::string>{"My WhatsApp", "Work"}));
  EXPECT_EQ(stripNames(), (std::vector<std::string>{"My WhatsApp", "Work"}));
  EXPECT_TRUE(pane.rows()[1]->isActive()) << "the new number is shown";
  EXPECT_EQ(test::visibleText(pane.rows()[1]->detail().get_text()), "Showing now");
  // The first number's page may have told its unread chats by now; the line says so when it has.
  const Account first = accounts().all()[0];
  EXPECT_TRUE(spinUntil([&] {
    return pane.rows()[0]->detail().get_text() ==
           NumberRow::detailText(first, 0, false, NumbersStrip::unreadFor(state(), first.id));
  })) << test::visibleText(pane.rows()[0]->detail().get_text());
  EXPECT_TRUE(test::visibleText(pane.rows()[0]->detail().get_text()).starts_with("Ctrl+Super+1 to show"));
  EXPECT_EQ(pane.addLabel().get_text(), "Add Another WhatsApp Number…");
  ASSERT_NE(d.pages().existing(work), nullptr) << "with a page of its own";
  EXPECT_EQ(&d.mainWindow()->web(), d.pages().existing(work));

  // Up to four; then the pane says so instead of offering a button.
  panels.texts = {"Third", "Fourth"};
  pane.addButton().clicked();
  ASSERT_TRUE(spinUntil([&] { return accounts().all().size() == 3; }));
  answer();
  pane.addButton().clicked();
  ASSERT_TRUE(spinUntil([&] { return accounts().all().size() == 4; }));
  answer();
  EXPECT_EQ(stripNames(), (std::vector<std::string>{"My WhatsApp", "Work", "Third", "Fourth"}));
  EXPECT_EQ(paneNames(pane), stripNames());
  EXPECT_FALSE(pane.addButton().get_visible());
  EXPECT_TRUE(pane.limitText().get_visible());
  EXPECT_FALSE(strip().addButton().get_visible());
}

TEST_F(NumbersPaneAppTest, RenameStartFreshAndRemoveFromARowMenuReachThatNumber) {
  launch();
  const std::string work = accounts().add("Work")->id;
  const std::string home = accounts().add("Home")->id;
  NumbersSettings& pane = openPane();
  ASSERT_EQ(paneNames(pane), (std::vector<std::string>{"My WhatsApp", "Work", "Home"}));

  panels.text = "Office";
  pick(*pane.rows()[1], "Rename…");
  ASSERT_EQ(panels.asks.size(), 1u);
  EXPECT_EQ(panels.asks[0].title, "Rename “Work”");
  EXPECT_EQ(panels.asks[0].initial, "Work");
  answer();
  EXPECT_EQ(registryNames(), (std::vector<std::string>{"My WhatsApp", "Office", "Home"}));
  EXPECT_EQ(paneNames(pane), registryNames());
  EXPECT_EQ(stripNames(), registryNames());

  pick(*pane.rows()[1], "Start Fresh (Sign In Again)…");
  ASSERT_FALSE(panels.messages.empty());
  EXPECT_EQ(panels.messages.back().title, "Start “Office” fresh?");
  answer();
  ASSERT_TRUE(state().toast().has_value());
  EXPECT_EQ(state().toast()->text, "Office: sign in again with the QR code");

  pick(*pane.rows()[1], "Remove Office…");
  EXPECT_EQ(panels.messages.back().title, "Remove “Office” from Quvo R7?");
  answer();
  EXPECT_FALSE(accounts().find(work).has_value());
  EXPECT_TRUE(accounts().find(home).has_value()) << "only the row's own number goes";
  EXPECT_EQ(registryNames(), (std::vector<std::string>{"My WhatsApp", "Home"}));
  EXPECT_EQ(paneNames(pane), registryNames());
  EXPECT_EQ(stripNames(), registryNames());
  ASSERT_TRUE(state().toast().has_value());
  EXPECT_EQ(state().toast()->text, "Office removed");
}

// A question from the pane stays up while the numbers change elsewhere; its answer finds the
// number again by itself, never by the row it was asked from.
TEST_F(NumbersPaneAppTest, AnAnswerFindsItsNumberAgainWhateverHappenedMeanwhile) {
  launch();
  NumbersSettings& pane = openPane();
  enum class Meanwhile { removed, replaced };
  struct Row {
    const char* label;
    const char* item;  // in the menu of a number named "Work"
    Meanwhile meanwhile;
  };
  const std::vector<Row> rows = {
      {"rename, number removed", "Rename…", Meanwhile::removed},
      {"rename, another number in its row", "Rename…", Meanwhile::replaced},
      {"start fresh, number removed", "Start Fresh (Sign In Again)…", Meanwhile::removed},
      {"start fresh, another number in its row", "Start Fresh (Sign In Again)…", Meanwhile::replaced},
      {"remove, number removed", "Remove Work…", Meanwhile::removed},
      {"remove, another number in its row", "Remove Work…", Meanwhile::replaced},
  };
  panels.button = 0;
  panels.text = "Renamed";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string work = accounts().add("Work")->id;
    answer();
    ASSERT_EQ(pane.rows().size(), 2u);
    state().toast = std::nullopt;
    const std::size_t questions = panels.messages.size() + panels.asks.size();
    pick(*pane.rows()[1], row.item);
    ASSERT_EQ(panels.messages.size() + panels.asks.size(), questions + 1) << "the question is up";
    accounts().remove(work);  // from the menus or the toolbar, while the question is up
    if (row.meanwhile == Meanwhile::replaced) accounts().add("Other");
    const std::vector<Account> then = accounts().all();
    answer();
    EXPECT_EQ(accounts().all(), then) << "nothing renamed, removed or added";
    EXPECT_FALSE(state().toast().has_value()) << state().toast()->text;
    EXPECT_EQ(paneNames(pane), registryNames());
    while (accounts().all().size() > 1) accounts().remove(std::string(accounts().all().back().id));
  }
}

// Asked from the pane, removing and starting fresh come up over the settings window, not
// behind it over the main window; with the settings window in the back they go on the main one.
TEST_F(NumbersPaneAppTest, ConfirmationsComeUpOnTheSettingsWindowWhileItHasTheFocus) {
  AppDelegate& d = launch();
  accounts().add("Work");
  NumbersSettings& pane = openPane();
  GtkWindow* settingsWindow = GTK_WINDOW(settings()->gobj());
  GtkWindow* mainWindow = GTK_WINDOW(d.mainWindow()->window().gobj());
  panels.button = 1;  // "Cancel": the number stays for the next row
  struct Row {
    const char* item;
    bool settingsFocused;
    GtkWindow* parent;
  };
  const std::vector<Row> rows = {
      {"Remove Work…", true, settingsWindow},
      {"Start Fresh (Sign In Again)…", true, settingsWindow},
      {"Rename…", true, mainWindow},  // a rename brings no window forward
      {"Remove Work…", false, mainWindow},
      {"Start Fresh (Sign In Again)…", false, mainWindow},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.item) + (row.settingsFocused ? ", settings focused" : ", main window focused"));
    Gtk::Window& front = row.settingsFocused ? static_cast<Gtk::Window&>(*settings()) : d.mainWindow()->window();
    front.present();
    ASSERT_TRUE(
        test::waitFor("the focus on " + front.get_title().raw(), [&] { return front.is_active(); }, test::focusSeen));
    ASSERT_TRUE(settings()->get_visible());
    pick(*pane.rows()[1], row.item);
    ASSERT_FALSE(panels.parents.empty());
    EXPECT_EQ(panels.parents.back(), row.parent);
    answer();
  }
  // Erasing all data, asked from the General pane's button or the menu, follows the same rule.
  for (bool settingsFocused : {true, false}) {
    SCOPED_TRACE(settingsFocused ? "erase, settings focused" : "erase, main window focused");
    Gtk::Window& front = settingsFocused ? static_cast<Gtk::Window&>(*settings()) : d.mainWindow()->window();
    front.present();
    ASSERT_TRUE(
        test::waitFor("the focus on " + front.get_title().raw(), [&] { return front.is_active(); }, test::focusSeen));
    ASSERT_TRUE(commands().run(Command::eraseData));
    ASSERT_FALSE(panels.parents.empty());
    EXPECT_EQ(panels.parents.back(), settingsFocused ? settingsWindow : mainWindow);
    answer();
  }
  EXPECT_EQ(accounts().all().size(), 2u) << "every question was cancelled";
}

TEST_F(NumbersPaneAppTest, TheListFollowsTheToolbarAndTheMenusAndShowBringsTheWindowBack) {
  AppDelegate& d = launch();
  const std::string work = accounts().add("Work")->id;
  NumbersSettings& pane = openPane();
  ASSERT_TRUE(spinUntil([&] { return strip().avatars().size() == 2; }));

  // Shown from the toolbar: the pane moves "Showing now" and the Show button.
  strip().avatars()[1]->clicked();
  answer();
  EXPECT_EQ(accounts().activeID(), work);
  EXPECT_TRUE(pane.rows()[1]->isActive());
  EXPECT_FALSE(pane.rows()[1]->showButton().get_visible());
  EXPECT_TRUE(pane.rows()[0]->showButton().get_visible());
  EXPECT_EQ(test::visibleText(pane.rows()[1]->detail().get_text()), "Showing now");

  // Renamed and recoloured through the menus' commands and the strip's menu.
  panels.text = "Office";
  ASSERT_TRUE(commands().run(Command::renameCurrentNumber));
  answer();
  EXPECT_EQ(pane.rows()[1]->name().get_text(), "Office");
  strip().avatars()[1]->popupMenu(nullptr);
  ASSERT_NE(strip().avatars()[1]->menu(), nullptr);
  for (Gtk::Widget* child : strip().avatars()[1]->menu()->colours().get_children()) {
    if (child->get_name() == "#B197FC") static_cast<Gtk::MenuItem*>(child)->activate();
  }
  strip().avatars()[1]->menu()->popdown();
  answer();
  EXPECT_EQ(pane.rows()[1]->account().color, "#B197FC");

  // Show, with the main window out of sight: the first number comes back in front.
  d.mainWindow()->window().hide();
  ASSERT_TRUE(spinUntil([&] { return !d.mainWindow()->window().get_visible(); }));
  pane.rows()[0]->showButton().clicked();
  answer();
  EXPECT_EQ(accounts().activeID(), Account::kMainID);
  EXPECT_TRUE(d.mainWindow()->window().get_visible()) << "the main window is brought forward";
  EXPECT_EQ(&d.mainWindow()->web(), d.pages().existing(Account::kMainID));
  EXPECT_TRUE(pane.rows()[0]->isActive());
  EXPECT_EQ(test::visibleText(pane.rows()[1]->detail().get_text()), "Ctrl+Super+2 to show");

  // Removed from the menus: the row goes from the pane too.
  ASSERT_TRUE(commands().run(Command::removeNumber, CommandArgs{std::nullopt, work, {}}));
  answer();
  EXPECT_EQ(paneNames(pane), std::vector<std::string>{"My WhatsApp"});
  EXPECT_EQ(pane.addLabel().get_text(), "Add a Second WhatsApp Number…");
}

}  // namespace
}  // namespace quvo
