// The menus as GIO models on a real application: actions, keys, checks, titles, and the
// rule that an item acts only when its validation lets it.
#include "shell/MenuActions.h"

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/Preferences.h"
#include "platform/Clock.h"
#include "shell/ChatCommands.h"
#include "shell/HiddenChats.h"
#include "shell/Pages.h"
#include "shell/PointerMenu.h"
#include "shell/PrivacyCommands.h"
#include "support/FreshStores.h"
#include "support/TestDesktop.h"
#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>

#include <set>

namespace quvo {
namespace {

// A missing attribute, or one that is not a string, leaves the result empty, so callers cannot
// tell either from an empty string. GLib hands back a newly allocated copy, which has to be freed
// here.
std::string text(const Glib::RefPtr<Gio::MenuModel>& model, int index, const char* attribute) {
  gchar* value = nullptr;
  std::string out;
  if (g_menu_model_get_item_attribute(model->gobj(), index, attribute, "s", &value)) {
    out = value;
    g_free(value);
  }
  return out;
}
std::string label(const Glib::RefPtr<Gio::MenuModel>& model, int index) {
  return text(model, index, G_MENU_ATTRIBUTE_LABEL);
}
// The value is the detailed name with its "app." prefix. find() compares in that form, while
// has_action() and activate_action() on the application take the name without the prefix.
std::string actionOf(const Glib::RefPtr<Gio::MenuModel>& model, int index) {
  return text(model, index, G_MENU_ATTRIBUTE_ACTION);
}
// The item's attribute printed as GVariant text; empty when it has none.
std::string printed(const Glib::RefPtr<Gio::MenuModel>& model, int index, const char* attribute) {
  // A null expected type accepts a value of whatever type, so this also reads booleans and
  // serialized icons that text() would miss. The value comes with a reference of its own, dropped
  // below once it is printed.
  GVariant* value = g_menu_model_get_item_attribute_value(model->gobj(), index, attribute, nullptr);
  if (!value) return {};
  gchar* p = g_variant_print(value, FALSE);
  std::string out = p;
  g_free(p);
  g_variant_unref(value);
  return out;
}
Glib::RefPtr<Gio::MenuModel> link(const Glib::RefPtr<Gio::MenuModel>& model, int index, const char* name) {
  GMenuModel* child = g_menu_model_get_item_link(model->gobj(), index, name);
  // The C call returns a new reference and Glib::wrap takes it over, so no unref belongs here. An
  // item without such a link gives an empty pointer.
  return child ? Glib::wrap(child) : Glib::RefPtr<Gio::MenuModel>();
}

// Finds an item by its action anywhere in a model; gives its model and index.
bool find(const Glib::RefPtr<Gio::MenuModel>& model, const std::string& action, Glib::RefPtr<Gio::MenuModel>& where,
          int& index) {
  // Depth first: an item's own action is compared before its section and submenu are entered, and
  // the first match wins. When nothing matches, where and index keep what the caller put in them.
  for (int i = 0; i < model->get_n_items(); ++i) {
    if (actionOf(model, i) == action) {
      where = model;
      index = i;
      return true;
    }
    for (const char* name : {G_MENU_LINK_SECTION, G_MENU_LINK_SUBMENU}) {
      if (auto child = link(model, i, name)) {
        if (find(child, action, where, index)) return true;
      }
    }
  }
  return false;
}

// Two command tables take part. The real owners register their checks in owners; commands, the
// table MenuActions works on, holds a recorder for each command and forwards validation to owners.
// A test therefore sees real enablement without real effects.
class MenuActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensureGtk();
    // One application for the program: its bus name stays taken until the process ends.
    static Glib::RefPtr<Gtk::Application> shared = [] {
      auto made = Gtk::Application::create("app.quvo.MenuActionsTest", Gio::APPLICATION_NON_UNIQUE);
      // Registering takes the application through its startup without running its main loop, so
      // the tests can add and activate actions directly.
      made->register_application();
      return made;
    }();
    app = shared;
    // The privacy, hidden-chat and chat commands' real owners check their commands; every
    // command only writes down that it ran, with its variant.
    privacy = std::make_unique<PrivacyCommands>(stores.prefs, stores.state, stores.clock, owners);
    hidden = std::make_unique<HiddenChats>(stores.prefs, stores.state, stores.clock, desktop.auth, pages, owners);
    chats = std::make_unique<ChatCommands>(stores.services, desktop.services.panels, pages, popup);
    for (Command command : kAllCommands) {
      registrations.push_back(commands.add(
          command,
          [this, command](const CommandArgs& args) {
            // The variant is joined with a hyphen, so applyPreset with the variant "balanced" is
            // recorded as "applyPreset-balanced". The ".key" ending of an action name is not part
            // of the record.
            performed.push_back(toString(command) + (args.variant.empty() ? "" : "-" + args.variant));
          },
          [this, command](const CommandArgs& args) {
            // A command that no owner registered gets a default check instead of a lookup in
            // owners. Its result says nothing about the real rules, which is why the lock test
            // below skips such commands.
            return owners.has(command) ? owners.check(command, args) : CommandCheck{};
          }));
    }
    actions = std::make_unique<MenuActions>(app, commands);
  }
  // The application is shared and outlives the fixture. The actions are dropped here while
  // performed, which the command handlers write to, still exists; left to member destruction,
  // performed would go first because it is declared after actions.
  void TearDown() override { actions.reset(); }

  Glib::RefPtr<Gtk::Application> app;
  // Declared before stores, which is constructed with a reference to it; the order of these
  // members is also their order of construction.
  CommandTable owners;
  test::FreshStores stores{owners};
  const AppServices& s = stores.services;
  test::TestDesktop desktop;
  Pages pages{stores.services, desktop.services};
  struct NoPopUp final : PointerMenu {
    void popUp(const MenuSpec&) override {}
  } popup;
  CommandTable commands;
  std::unique_ptr<PrivacyCommands> privacy;
  std::unique_ptr<HiddenChats> hidden;
  std::unique_ptr<ChatCommands> chats;
  std::vector<CommandTable::Registration> registrations;
  std::unique_ptr<MenuActions> actions;
  std::vector<std::string> performed;
};

TEST_F(MenuActionsTest, ItemsSendTheirActionsAndKeysReachTheApplication) {
  auto menu = actions->render(Menus::mainMenu(s));
  ASSERT_EQ(menu->get_n_items(), 8);
  EXPECT_EQ(label(menu, 0), "Quvo");
  Glib::RefPtr<Gio::MenuModel> where;
  int index = -1;
  ASSERT_TRUE(find(menu, "app.zoomIn.key", where, index));
  EXPECT_EQ(label(where, index), "Zoom In");
  // Accelerators are looked up by the detailed name, "app." included. One item carries both keys,
  // as plus and equal are different key values to GTK.
  auto accels = app->get_accels_for_action("app.zoomIn.key");
  EXPECT_EQ(std::vector<std::string>(accels.begin(), accels.end()),
            (std::vector<std::string>{"<Primary>plus", "<Primary>equal"}))
      << "Ctrl and = zooms in through the same item";
  EXPECT_TRUE(app->get_accels_for_action("app.togglePrivacy").empty())
      << "the same command without keys, as in the menu-bar item's menu, shows none";
  ASSERT_TRUE(find(menu, "app.toggleCategory-2.key", where, index));
  EXPECT_EQ(label(where, index), "Blur Photos");

  ASSERT_TRUE(app->has_action("togglePrivacy.key"));
  app->activate_action("togglePrivacy.key");
  app->activate_action("applyPreset-balanced");
  EXPECT_EQ(performed, (std::vector<std::string>{"togglePrivacy", "applyPreset-balanced"}));
}

TEST_F(MenuActionsTest, UserTextIsShownLiterallyAndMarkedSo) {
  stores.accounts.add("my_work");
  auto menu = actions->render(Menus::mainMenu(s));
  Glib::RefPtr<Gio::MenuModel> where;
  int index = -1;
  ASSERT_TRUE(find(menu, "app.selectNumber-" + stores.accounts.all()[1].id + ".key", where, index));
  // GTK reads a single underscore in a label as the mark of a mnemonic, so rendering doubles it:
  // "my_work" becomes "my__work" in the model and shows as one underscore.
  EXPECT_EQ(label(where, index), "my__work") << "an underscore is no mnemonic";
  EXPECT_EQ(printed(where, index, "quvo-literal"), "true");
}

TEST_F(MenuActionsTest, ABlockedCommandDoesNothingEvenThroughAStaleEnabledAction) {
  auto menu = actions->render(Menus::mainMenu(s));
  // The status menu is rendered for the actions it adds, such as the pauseNotifications ones,
  // which the main menu does not contain. Without it the loop below would not reach them.
  auto status = actions->render(Menus::statusMenu(s));
  actions->validateAll();
  ASSERT_TRUE(actions->action("togglePrivacy.key")->get_enabled());

  // Locked after the last validation: the actions still read as enabled.
  stores.state.locked = true;
  std::vector<std::string> names;
  for (const auto& name : app->list_actions()) names.push_back(name);
  // The actions are fired straight on the application, past any greyed-out menu item. GIO ignores
  // activation of a disabled action, so the ones of interest are those whose enabled flag is out
  // of date.
  for (const auto& name : names) app->activate_action(name);
  // Of the commands whose owners are here, only these may act while locked.
  const std::set<std::string> allowed = {"toggleFloatingEye", "toggleOnTop", "pauseNotifications-30",
                                         "pauseNotifications-60", "pauseNotifications-480", "zoomIn", "zoomOut",
                                         "actualSize"};
  for (const auto& name : performed) {
    // Cuts the variant off at the first hyphen: "pauseNotifications-30" gives
    // "pauseNotifications". The rest came from toString(), so it can be turned back into a
    // command.
    const std::string command = name.substr(0, name.find('-'));
    if (!owners.has(*commandFromString(command))) continue;
    EXPECT_TRUE(allowed.count(name)) << name << " acted while locked";
  }
  // Guards against an empty pass: with nothing performed, the loop above would have checked
  // nothing.
  EXPECT_FALSE(performed.empty());
  EXPECT_FALSE(actions->action("togglePrivacy.key")->get_enabled()) << "the firing validated it again";
  EXPECT_FALSE(actions->action("toggleHiddenChats")->get_enabled());
}

TEST_F(MenuActionsTest, ChecksTitlesAndTheMixedMarkFollowValidation) {
  auto menu = actions->render(Menus::mainMenu(s));
  Glib::RefPtr<Gio::MenuModel> where;
  int index = -1;
  ASSERT_TRUE(find(menu, "app.toggleClear", where, index));
  EXPECT_EQ(label(where, index), "Show Everything");

  stores.state.clear = true;
  actions->validateAll();
  // The same model and index are read again without another render or find, so the new title has
  // to appear in the menu that was already built.
  EXPECT_EQ(label(where, index), "Blur Everything Again");
  // Starts as the opposite of the expected value, so a get_state() that wrote nothing would fail
  // the check.
  bool on = true;
  actions->action("togglePrivacy.key")->get_state(on);
  EXPECT_FALSE(on) << "showing everything is not blurring";

  // A chosen category while nothing blurs: the mixed mark in place of its symbol.
  ASSERT_TRUE(find(menu, "app.toggleCategory-0.key", where, index));
  EXPECT_NE(printed(where, index, G_MENU_ATTRIBUTE_ICON).find(MenuActions::kMixedIcon), std::string::npos)
      << printed(where, index, G_MENU_ATTRIBUTE_ICON);
  stores.state.clear = false;
  actions->validateAll();
  EXPECT_EQ(printed(where, index, G_MENU_ATTRIBUTE_ICON).find(MenuActions::kMixedIcon), std::string::npos);
  EXPECT_NE(printed(where, index, G_MENU_ATTRIBUTE_ICON).find("person-text-rectangle"), std::string::npos)
      << "the category's own symbol is back";
  actions->action("toggleCategory-0.key")->get_state(on);
  EXPECT_TRUE(on);
}

TEST_F(MenuActionsTest, LiveSubmenusAreRefilledInPlaceOnlyWhenTheyChange) {
  auto menu = actions->render(Menus::mainMenu(s));
  // Index 5 is Numbers, after Quvo, Edit, View, Privacy and Chat. The signal is connected to this
  // very submenu model, so a refill that swapped the model for another one would not be counted.
  auto numbers = link(menu, 5, G_MENU_LINK_SUBMENU);
  ASSERT_TRUE(numbers);
  int changes = 0;
  numbers->signal_items_changed().connect([&changes](int, int, int) { ++changes; });

  MenuSpec same;
  // Both flags are on, as the rendered submenu has keys and management items. A spec built with
  // other flags would differ in content and count as a change.
  Menus::populateNumbers(s, same, true, true);
  actions->refill(Menus::kNumbersMenu, same);
  EXPECT_EQ(changes, 0);

  const std::string id = stores.accounts.add("Second")->id;
  MenuSpec two;
  Menus::populateNumbers(s, two, true, true);
  actions->refill(Menus::kNumbersMenu, two);
  EXPECT_GT(changes, 0);
  Glib::RefPtr<Gio::MenuModel> where;
  int index = -1;
  // The search starts from the menu rendered at the beginning, which shows that the refill reached
  // the live model.
  EXPECT_TRUE(find(menu, "app.selectNumber-" + id + ".key", where, index));
  EXPECT_TRUE(find(menu, "app.addNumber", where, index));
  EXPECT_EQ(label(where, index), "Add Another WhatsApp Number…");
}

}  // namespace
}  // namespace quvo
