#pragma once

#include "model/AppServices.h"
#include "model/CommandTable.h"

#include <optional>
#include <string>
#include <vector>

typedef struct _GTimeZone GTimeZone;

namespace quvo {

// One item of a menu as Quvo describes it: what it shows and which command it sends. The
// menus are built as these plain descriptions and then rendered into GIO menu models
// (MenuActions), so what a menu holds can be read and compared without a display.
struct MenuEntry {
  enum class Kind { item, separator };

  Kind kind = Kind::item;
  std::string title;
  // The command the item gives; none for an item that only opens its submenu.
  Command command = Command::none;
  // The command's argument, as the menus give it: a number (minutes, a position) or a text
  // (a preset's stored name, a number's id).
  std::optional<int> tag;
  std::optional<std::string> represented;
  // What tells this item's action apart from the same command with another argument; part
  // of the action's name ("toggleCategory-2", "doNotDisturb-tomorrow").
  std::string variant;
  // Key equivalents in GTK's accelerator syntax; the first is the one the menu shows.
  std::vector<std::string> accels;
  std::string icon;      // a themed icon name; empty for none
  bool literal = false;  // the title is the user's own text (a number's name, a quick reply)
  // A submenu refilled in place while the menu exists ("numbers", "quick-replies").
  std::string liveSubmenu;
  bool hasSubmenu = false;
  std::vector<MenuEntry> submenu;

  bool operator==(const MenuEntry&) const = default;

  // The argument the item gives its command.
  CommandArgs args() const { return CommandArgs{tag, represented, variant}; }

  static MenuEntry separator() {
    MenuEntry e;
    e.kind = Kind::separator;
    return e;
  }
};

using MenuSpec = std::vector<MenuEntry>;

// What validation makes of an item: its command's check.
using MenuCheck = CommandCheck;

// The builders of every menu: the main menu, the menu-bar item's menu and the floating
// eye's menu, and the sections they share. They read the numbers, the run state, the
// settings and the clock they are given when called and keep nothing; each call describes
// the menu anew.
namespace Menus {

// Live submenu names.
inline constexpr const char* kNumbersMenu = "numbers";
inline constexpr const char* kStatusNumbersMenu = "status-numbers";
inline constexpr const char* kQuickRepliesMenu = "quick-replies";

// The top-level items of the menu bar, each with its submenu.
MenuSpec mainMenu(const AppServices& s);
MenuSpec statusMenu(const AppServices& s);
MenuSpec floatingEyeMenu(const AppServices& s);
// What a dock would offer for the application's icon: the numbers when there are several,
// then the privacy section, all without keys. Linux has no dock menu; the same items are
// in the menu-bar item's menu.
MenuSpec dockMenu(const AppServices& s);

void populatePrivacy(MenuSpec& menu, bool shortcuts);
// `primary` makes the quick replies the live submenu that follows the settings.
void populateChat(const AppServices& s, MenuSpec& menu, bool primary);
void populateNumbers(const AppServices& s, MenuSpec& menu, bool shortcuts, bool manage);
// The quick replies and "Edit Quick Replies…", as the quick-replies submenu shows them.
MenuSpec quickReplies(const AppServices& s);
MenuEntry dndItem(const AppServices& s);

// Minutes from now to 08:00 of the next day, in the user's time zone.
double minutesUntilTomorrowMorning(const Clock& clock);
double minutesUntilTomorrowMorning(double now, GTimeZone* zone);

// The name of the action an item sends: its command, its variant, and ".key" for an item
// with key equivalents, so that the same command without keys in another menu shows none.
std::string actionName(const MenuEntry& entry);

// A readable outline of a menu, one line per item, for comparing whole menus.
std::string outline(const MenuSpec& menu, int depth = 0);

}  // namespace Menus

}  // namespace quvo
