/*
 * Describes the application's menus as trees of plain entries, which carry titles, commands,
 * arguments and accelerators but no widgets. The main, status, dock and floating eye menus are put
 * together from shared populate functions, with flags deciding on shortcuts and management items.
 * Names, unread counts, quick replies and the time until tomorrow are read from the services while
 * a tree is built, so a tree has to be built again to show later changes. actionName() turns an
 * entry into the name its action is registered under, and outline() prints a tree as text.
 */
#include "shell/Menus.h"

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/Bidi.h"
#include "model/BlurCategory.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "platform/Clock.h"
#include "settings/ToolbarItems.h"

#include <glib.h>

#include <cmath>
#include <utility>

namespace quvo::Menus {

namespace {

// Key equivalents: Ctrl stands for the Command key, Alt for Option and Super for Control.
constexpr const char* kCtrl = "<Control>";
constexpr const char* kCtrlShift = "<Control><Shift>";
constexpr const char* kCtrlAlt = "<Control><Alt>";
constexpr const char* kSuperCtrl = "<Super><Control>";
constexpr const char* kSuperAlt = "<Super><Alt>";

// Counted in characters, not bytes, and including the ellipsis of a shortened title.
constexpr std::size_t kQuickReplyTitleLimit = 48;
// The shortcuts end in a single digit, 1 to 9, so items from the tenth on get none.
constexpr int kShortcutPositions = 9;

constexpr const char* kMoonIcon = "weather-clear-night-symbolic";
constexpr const char* kPeopleIcon = "system-users-symbolic";

// An empty `accel` adds no accelerator at all, which also keeps the ".key" ending off the item's
// action name.
MenuEntry item(std::string title, Command command, std::string accel = {}) {
  MenuEntry e;
  e.title = std::move(title);
  e.command = command;
  if (!accel.empty()) e.accels.push_back(std::move(accel));
  return e;
}

MenuEntry submenu(std::string title, MenuSpec items) {
  MenuEntry e;
  e.title = std::move(title);
  e.hasSubmenu = true;
  e.submenu = std::move(items);
  return e;
}

// `tag` is the command's argument and `variant` tells the actions of one command apart.
// actionName() does not look at the tag, so two items with different tags need different variants
// or they would share one action.
MenuEntry tagged(std::string title, Command command, int tag, std::string variant) {
  MenuEntry e = item(std::move(title), command);
  e.tag = tag;
  e.variant = std::move(variant);
  return e;
}

void appendSeparator(MenuSpec& menu) { menu.push_back(MenuEntry::separator()); }

// Removes the characters of one UTF-8 text past `limit`.
std::string cutToCharacters(const std::string& text, std::size_t limit, bool& cut) {
  cut = false;
  // GLib's character functions need valid UTF-8, so other text comes back whole and with `cut`
  // false.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  if (static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size()))) <= limit) return text;
  cut = true;
  // The offset counts characters, so the cut falls between two of them and does not split a
  // multibyte one.
  const char* end = g_utf8_offset_to_pointer(text.data(), static_cast<glong>(limit));
  return std::string(text.data(), static_cast<std::size_t>(end - text.data()));
}

}  // namespace

// The ".key" ending gives an item with accelerators an action of its own. The first blur category
// ends in "-0.key" in the menu bar and in "-0" in the status menu; GTK shows accelerators by
// action, so the second appears without a shortcut. A variant becomes part of a GIO action name,
// which allows only ASCII letters, digits, hyphens and dots.
std::string actionName(const MenuEntry& entry) {
  std::string name = toString(entry.command);
  if (!entry.variant.empty()) name += "-" + entry.variant;
  if (!entry.accels.empty()) name += ".key";
  return name;
}

// The entries are written in menu bar order. Privacy, Chat and Numbers come from the populate
// functions, here with shortcuts; the number and quick reply submenus also get live names, by
// which they can be refilled without rebuilding the bar.
MenuSpec mainMenu(const AppServices& s) {
  MenuSpec bar;

  // Services, Hide Others and Show All have no counterpart here.
  bar.push_back(submenu("Quvo", {
                                    item("About Quvo", Command::showAbout),
                                    MenuEntry::separator(),
                                    item("Settings…", Command::openSettings, std::string(kCtrl) + "comma"),
                                    MenuEntry::separator(),
                                    item("Hide Quvo", Command::hide, std::string(kCtrl) + "h"),
                                    MenuEntry::separator(),
                                    item("Quit Quvo", Command::terminate, std::string(kCtrl) + "q"),
                                }));

  // Of the spelling commands, only checking while typing has a counterpart in the web view.
  bar.push_back(submenu("Edit", {
                                    item("Undo", Command::undo, std::string(kCtrl) + "z"),
                                    item("Redo", Command::redo, std::string(kCtrlShift) + "z"),
                                    MenuEntry::separator(),
                                    item("Cut", Command::cut, std::string(kCtrl) + "x"),
                                    item("Copy", Command::copy, std::string(kCtrl) + "c"),
                                    item("Paste", Command::paste, std::string(kCtrl) + "v"),
                                    item("Paste and Match Style", Command::pasteAsPlainText,
                                             "<Control><Alt><Shift>v"),
                                    item("Delete", Command::deleteSelection),
                                    item("Select All", Command::selectAll, std::string(kCtrl) + "a"),
                                    MenuEntry::separator(),
                                    submenu("Spelling and Grammar",
                                            {item("Check Spelling While Typing",
                                                      Command::toggleContinuousSpellChecking)}),
                                }));

  // Built apart from the list because item() takes one accelerator and this entry has two. The
  // first is the primary one, which GTK may display beside the title.
  MenuEntry zoomIn = item("Zoom In", Command::zoomIn, std::string(kCtrl) + "plus");
  // Ctrl and "=" is the same key without Shift: it zooms in too.
  zoomIn.accels.push_back(std::string(kCtrl) + "equal");
  bar.push_back(submenu("View", {
                                    item("Reload", Command::reloadPage, std::string(kCtrl) + "r"),
                                    MenuEntry::separator(),
                                    item("Actual Size", Command::actualSize, std::string(kCtrl) + "0"),
                                    zoomIn,
                                    item("Zoom Out", Command::zoomOut, std::string(kCtrl) + "minus"),
                                    MenuEntry::separator(),
                                    item("Keep on Top", Command::toggleOnTop),
                                    item("Floating Eye Button", Command::toggleFloatingEye),
                                    MenuEntry::separator(),
                                    item("Enter Full Screen", Command::toggleFullScreen, std::string(kSuperCtrl) + "f"),
                                }));

  MenuSpec privacy;
  populatePrivacy(privacy, true);
  appendSeparator(privacy);
  // X11 and Wayland offer no way to keep a window out of screenshots: the item says so and
  // cannot be chosen (the setting stays in the settings for where it works).
  privacy.push_back(item("Hide from Screen Capture (No Effect on Linux)", Command::toggleCaptureProtection));
  bar.push_back(submenu("Privacy", std::move(privacy)));

  MenuSpec chat;
  populateChat(s, chat, true);
  bar.push_back(submenu("Chat", std::move(chat)));

  MenuSpec numbers;
  populateNumbers(s, numbers, true, true);
  MenuEntry numbersItem = submenu("Numbers", std::move(numbers));
  // Set on the opening entry, since the live name belongs to the submenu as a whole and
  // MenuActions::refill() looks the contents up by it.
  numbersItem.liveSubmenu = kNumbersMenu;
  bar.push_back(std::move(numbersItem));

  bar.push_back(submenu("Window", {
                                      item("Minimize", Command::performMiniaturize, std::string(kCtrl) + "m"),
                                      item("Zoom", Command::performZoom),
                                      MenuEntry::separator(),
                                      item("Show Chats", Command::showMainWindow, std::string(kCtrlAlt) + "1"),
                                      MenuEntry::separator(),
                                      item("Bring All to Front", Command::arrangeInFront),
                                  }));

  bar.push_back(submenu("Help", {
                                    item("Copy Diagnostics (no message content)", Command::copyDiagnostics),
                                    item("WhatsApp Help Center", Command::openWhatsAppHelp),
                                }));
  return bar;
}

// Appends to `menu`, so a caller can put its own entries before and after. Without `shortcuts` the
// entries get no accelerators, and the dock, eye and status menus then share one set of actions,
// apart from the menu bar's.
void populatePrivacy(MenuSpec& menu, bool shortcuts) {
  auto key = [shortcuts](std::string accel) { return shortcuts ? std::move(accel) : std::string(); };
  menu.push_back(item("Privacy Blur", Command::togglePrivacy, key(std::string(kCtrlShift) + "p")));
  menu.push_back(item("Show Everything", Command::toggleClear));
  appendSeparator(menu);

  MenuSpec presets;
  for (PrivacyPreset preset : kAllPrivacyPresets) {
    // Translated here: the titles double as the stored names' display.
    MenuEntry e = item(title(preset), Command::applyPreset);
    // The same string serves twice: `represented` is what validation compares with the active
    // preset, and `variant` keeps the presets' action names apart.
    e.represented = std::string(toString(preset));
    e.variant = std::string(toString(preset));
    presets.push_back(std::move(e));
  }
  menu.push_back(submenu("Preset", std::move(presets)));
  appendSeparator(menu);

  for (std::size_t i = 0; i < kAllBlurCategories.size(); ++i) {
    const BlurCategory category = kAllBlurCategories[i];
    // The tag is the index into kAllBlurCategories that validation reads back, so both sides must
    // use the same array. Shortcuts count from one: the first category has tag 0 and Ctrl+1.
    MenuEntry e = tagged(L::fill(L::t("Blur {}"), {title(category)}), Command::toggleCategory, static_cast<int>(i),
                         std::to_string(i));
    if (shortcuts) e.accels.push_back(std::string(kCtrl) + std::to_string(i + 1));
    // The icon shown outside the mixed state. Validation swaps in the mixed mark and returns to
    // this one from the stored entry.
    e.icon = ToolbarItems::symbolIcon(ToolbarItems::categorySymbol(category));
    menu.push_back(std::move(e));
  }
  appendSeparator(menu);
  menu.push_back(item("Reveal on Hover", Command::toggleHover));
  appendSeparator(menu);
  // This title and the next are starting values; validation replaces them with "Reveal Content" or
  // "Set Up App Lock…" when the state calls for it.
  menu.push_back(item("Hide Content Now", Command::coverNow, key(std::string(kCtrlShift) + "h")));
  menu.push_back(item("Lock Quvo", Command::lockNow, key(std::string(kCtrl) + "l")));
}

void populateChat(const AppServices& s, MenuSpec& menu, bool primary) {
  menu.push_back(item("New Chat with Number…", Command::newChatWithNumber, std::string(kCtrl) + "n"));
  menu.push_back(item("Schedule Message…", Command::scheduleMessage, std::string(kCtrlAlt) + "s"));
  MenuEntry replies = submenu("Quick Replies", quickReplies(s));
  // Without the live name the submenu keeps the replies it was built with, as a refill cannot find
  // it.
  if (primary) replies.liveSubmenu = kQuickRepliesMenu;
  menu.push_back(std::move(replies));
  appendSeparator(menu);
  menu.push_back(item("Hide or Unhide This Chat", Command::hideThisChat, std::string(kSuperCtrl) + "h"));
  menu.push_back(item("Show Hidden Chats…", Command::toggleHiddenChats));
  appendSeparator(menu);
  menu.push_back(dndItem(s));
}

// Gives one entry per reply, in the settings' order, and the edit command after them. A reply's
// tag is its position, so after an insertion or removal the list must be built again for the tags
// to match.
MenuSpec quickReplies(const AppServices& s) {
  MenuSpec menu;
  const auto& replies = s.prefs.quickReplies();
  for (std::size_t i = 0; i < replies.size(); ++i) {
    bool cut = false;
    std::string title = cutToCharacters(replies[i], kQuickReplyTitleLimit, cut);
    // Makes room for the ellipsis: a reply of 60 characters becomes its first 47 and "…", 48
    // together, while one of exactly 48 stays whole.
    if (cut) title = cutToCharacters(replies[i], kQuickReplyTitleLimit - 1, cut) + "…";
    MenuEntry e = tagged(std::move(title), Command::insertQuickReply, static_cast<int>(i), std::to_string(i));
    // The user's own text: an underscore in it must be shown and not taken for a mnemonic.
    e.literal = true;
    if (static_cast<int>(i) < kShortcutPositions) e.accels.push_back(std::string(kSuperAlt) + std::to_string(i + 1));
    menu.push_back(std::move(e));
  }
  // With no replies the edit command stands alone, without a separator above it.
  if (!menu.empty()) appendSeparator(menu);
  menu.push_back(item("Edit Quick Replies…", Command::editQuickReplies));
  return menu;
}

// Lists the numbers in the accounts' order. `shortcuts` adds accelerators for the first nine, and
// `manage` adds the commands that act on the active number or on the list.
void populateNumbers(const AppServices& s, MenuSpec& menu, bool shortcuts, bool manage) {
  const Accounts& accounts = s.accounts;
  const AppState& state = s.state;
  const auto& all = accounts.all();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Account& account = all[i];
    std::string title = account.name;
    // During Do Not Disturb the counts are left out and a number shows its bare name. The same
    // happens with no entry in the unread map or a count below one.
    if (!state.dnd()) {
      auto unread = state.unreadByAccount().find(account.id);
      if (unread != state.unreadByAccount().end() && unread->second >= 1) {
        // The name isolated and the line in the interface's direction: in Arabic the name
        // comes first from the right, the count with its word after it.
        title = L::line(L::fill(L::t("{} — {} unread"), {Bidi::isolate(account.name), std::to_string(unread->second)}));
      }
    }
    MenuEntry e = item(std::move(title), Command::selectNumber);
    // The id, not the name, identifies the number: validation compares it with the active id for
    // the check mark, and as variant it gives each number its own action.
    e.represented = account.id;
    e.variant = account.id;
    e.literal = true;
    if (shortcuts && static_cast<int>(i) < kShortcutPositions) {
      e.accels.push_back(std::string(kSuperCtrl) + std::to_string(i + 1));
    }
    // menuIcon() recognises the "color:" prefix and draws a dot instead of looking up a themed
    // icon.
    e.icon = "color:" + account.color;
    menu.push_back(std::move(e));
  }
  if (!manage) return;

  const std::string name = accounts.active().name;
  // Fills the active number's name into the translated title. The whole title is marked literal
  // because the name may contain underscores; the caller still has to set the command.
  auto named = [&name](const char* english) {
    MenuEntry e;
    e.title = L::fill(L::t(english), {name});
    e.literal = true;
    return e;
  };
  appendSeparator(menu);
  menu.push_back(item(all.size() >= 2 ? "Add Another WhatsApp Number…" : "Add a Second WhatsApp Number…", Command::addNumber));
  MenuEntry rename = named("Rename “{}”…");
  rename.command = Command::renameCurrentNumber;
  menu.push_back(std::move(rename));
  MenuEntry reload = named("Reload “{}”");
  reload.command = Command::reloadCurrentNumber;
  menu.push_back(std::move(reload));
  MenuEntry fresh = named("Start “{}” Fresh (Sign In Again)…");
  fresh.command = Command::startCurrentFresh;
  menu.push_back(std::move(fresh));
  // The main number gets no remove entry. The tree is fixed once built, so validation tests the
  // same condition again.
  if (accounts.activeID() != Account::kMainID) {
    MenuEntry remove = named("Remove “{}”…");
    remove.command = Command::removeCurrentNumber;
    menu.push_back(std::move(remove));
  }
  appendSeparator(menu);
  menu.push_back(item("Manage Numbers…", Command::manageNumbers));
}

// Tags are minutes, with two special values: 0 turns the mode off and -1 keeps it on without an
// end.
MenuEntry dndItem(const AppServices& s) {
  // Rounded down to whole minutes, then raised to at least 1 where the tag is set, so that it
  // cannot collide with 0 or -1: 510.7 gives 510, and 0.4 gives 1. The variant stays "tomorrow"
  // whatever the number, so building the menu again updates the same action's argument instead of
  // adding an action.
  const double tomorrow = std::floor(minutesUntilTomorrowMorning(s.clock));
  MenuSpec choices = {
      tagged("Turn Off", Command::doNotDisturb, 0, "0"),
      tagged("For 1 Hour", Command::doNotDisturb, 60, "60"),
      tagged("For 3 Hours", Command::doNotDisturb, 180, "180"),
      tagged("For 8 Hours", Command::doNotDisturb, 480, "480"),
      // The minutes count from the moment the item is chosen; the command works them out
      // again then.
      tagged("Until Tomorrow 8 AM", Command::doNotDisturb, static_cast<int>(std::max(1.0, tomorrow)), "tomorrow"),
      tagged("Until I Turn It Off", Command::doNotDisturb, -1, "forever"),
  };
  MenuEntry e = submenu("Do Not Disturb", std::move(choices));
  e.icon = kMoonIcon;
  return e;
}

// Its entries have no shortcuts, unlike those of the menu bar.
MenuSpec statusMenu(const AppServices& s) {
  MenuSpec menu;
  menu.push_back(item("Open Quvo", Command::showMainWindow));
  appendSeparator(menu);

  MenuSpec numbers;
  populateNumbers(s, numbers, false, true);
  MenuEntry numbersItem = submenu("WhatsApp Numbers", std::move(numbers));
  numbersItem.icon = kPeopleIcon;
  // A live name of its own, because these entries differ from the menu bar's: both lists have to
  // be refilled, each with its own spec.
  numbersItem.liveSubmenu = kStatusNumbersMenu;
  menu.push_back(std::move(numbersItem));
  appendSeparator(menu);

  populatePrivacy(menu, false);
  appendSeparator(menu);
  // The tags are minutes again, and 0 resumes; validation enables that entry only while a pause is
  // running.
  menu.push_back(submenu("Pause Notifications", {
                                                    tagged("Resume", Command::pauseNotifications, 0, "0"),
                                                    tagged("For 30 Minutes", Command::pauseNotifications, 30, "30"),
                                                    tagged("For 1 Hour", Command::pauseNotifications, 60, "60"),
                                                    tagged("For 8 Hours", Command::pauseNotifications, 480, "480"),
                                                }));
  menu.push_back(dndItem(s));
  appendSeparator(menu);
  menu.push_back(item("Settings…", Command::openSettings));
  menu.push_back(item("Quit Quvo", Command::terminate));
  return menu;
}

MenuSpec floatingEyeMenu(const AppServices& s) {
  // The dock's items, then the eye's own.
  MenuSpec menu = dockMenu(s);
  appendSeparator(menu);
  menu.push_back(item("Hide or Show the Open Chat", Command::toggleOpenChat));
  menu.push_back(item("Floating Eye Button", Command::toggleFloatingEye));
  menu.push_back(item("Settings…", Command::openSettings));
  return menu;
}

MenuSpec dockMenu(const AppServices& s) {
  MenuSpec menu;
  // With a single number there is nothing to switch between, so the list and its separator are
  // left out.
  if (s.accounts.all().size() > 1) {
    populateNumbers(s, menu, false, false);
    appendSeparator(menu);
  }
  populatePrivacy(menu, false);
  return menu;
}

double minutesUntilTomorrowMorning(const Clock& clock) {
  GTimeZone* zone = g_time_zone_new_local();
  const double minutes = minutesUntilTomorrowMorning(clock.now(), zone);
  g_time_zone_unref(zone);
  return minutes;
}

// Aims at 08:00 on the next calendar date, even shortly after midnight: at 23:30 the result is 510
// minutes, at 00:30 it is 1890, when the clocks do not change in between. The difference is taken
// in Unix time, so a night that loses an hour makes it 60 minutes shorter.
double minutesUntilTomorrowMorning(double now, GTimeZone* zone) {
  GDateTime* moment = g_date_time_new_from_unix_utc(static_cast<gint64>(std::floor(now)));
  // A time outside GLib's date range cannot be converted; one minute is the answer then, and
  // likewise when the zone conversion fails.
  if (!moment) return 1.0;
  GDateTime* local = g_date_time_to_timezone(moment, zone);
  g_date_time_unref(moment);
  if (!local) return 1.0;
  GDateTime* tomorrow = g_date_time_add_days(local, 1);
  // Falls back to today when the next day is out of range. The extra reference balances the
  // separate unrefs of `tomorrow` and `local` below.
  if (!tomorrow) tomorrow = g_date_time_ref(local);
  int year = 0, month = 0, day = 0;
  g_date_time_get_ymd(tomorrow, &year, &month, &day);

  // 08:00 of that day. Where the clocks skip 08:00, GLib moves it forward to the next time
  // that exists; where 08:00 happens twice, it takes the first.
  GDateTime* target = g_date_time_new(zone, year, month, day, 8, 0, 0.0);
  double seconds = 0;
  if (target) {
    // `now` keeps its fraction here, although the date was worked out from whole seconds.
    seconds = static_cast<double>(g_date_time_to_unix(target)) - now;
    g_date_time_unref(target);
  } else {
    // If 08:00 cannot be formed, the same time of day tomorrow stands in for it, usually 1440
    // minutes away.
    seconds = static_cast<double>(g_date_time_to_unix(tomorrow)) - now;
  }
  g_date_time_unref(tomorrow);
  g_date_time_unref(local);
  return seconds / 60.0;
}

// Writes one line per entry, indented by two spaces per level, with submenus following their
// opener one level deeper. `depth` must not be negative, as it is converted to an unsigned length.
// Titles appear as stored in the tree, before validation changes any of them.
std::string outline(const MenuSpec& menu, int depth) {
  std::string text;
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  for (const MenuEntry& e : menu) {
    if (e.kind == MenuEntry::Kind::separator) {
      text += indent + "---\n";
      continue;
    }
    text += indent + e.title;
    if (e.command != Command::none) text += " [" + actionName(e) + "]";
    for (const auto& accel : e.accels) text += " " + accel;
    if (e.tag) text += " tag=" + std::to_string(*e.tag);
    if (e.represented) text += " obj=" + *e.represented;
    if (!e.icon.empty()) text += " icon=" + e.icon;
    if (!e.liveSubmenu.empty()) text += " live=" + e.liveSubmenu;
    text += "\n";
    if (e.hasSubmenu) text += outline(e.submenu, depth + 1);
  }
  return text;
}

}  // namespace quvo::Menus
