// The menus' contents for the numbers, the run state and the settings they are built from.
#include "shell/Menus.h"

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "platform/Resources.h"
#include "settings/ChatToolsSettings.h"
#include "support/FreshStores.h"
#include "support/VisibleText.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <set>
#include <string>

namespace quvo {
namespace {

// Builds the menus from a fresh set of stores, at a fixed moment in UTC.
class MenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sets the process's local zone, and tzset() makes the C library take it up. Otherwise the
    // "Until Tomorrow 8 AM" tag would depend on the machine running the test.
    g_setenv("TZ", "UTC", TRUE);
    tzset();
    // These two replies are the ones the Chat outline lists, so changing them here means changing
    // that outline too.
    stores.prefs.quickReplies = std::vector<std::string>{"On my way!", "Thank you!"};
    L::load(stores.prefs);
  }
  // 2027-01-15 23:30:00 UTC: "Until Tomorrow 8 AM" is 510 minutes away.
  void atLateEvening() { clock.advance(1'800'055'800.0 - clock.now()); }

  // Names start at "Number 2" because the main number is already there as the first. The ids come
  // back in the order added, so ids[0] belongs to "Number 2".
  std::vector<std::string> addNumbers(int count) {
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) ids.push_back(stores.accounts.add("Number " + std::to_string(i + 2))->id);
    return ids;
  }

  // clock and commands are declared before stores, which takes both by reference. No command is
  // registered here: the menus are built from their specs without any owner.
  test::ManualClock clock;
  CommandTable commands;
  test::FreshStores stores{commands, clock};
  const AppServices& s = stores.services;
};

// Returns a reference into bar, so the caller has to keep the bar alive while using it; the tests
// hold it in a named variable.
const MenuEntry& top(const MenuSpec& bar, const std::string& title) {
  for (const MenuEntry& e : bar) {
    if (e.title == title) return e;
  }
  // ADD_FAILURE records the failure but lets the function go on, so a missing title still needs an
  // entry to refer to. The static one outlives the call and has an empty submenu.
  static const MenuEntry none;
  ADD_FAILURE() << "no top-level menu " << title;
  return none;
}

TEST_F(MenusTest, MainMenuWithOneNumberMatchesItsOutline) {
  atLateEvening();
  const MenuSpec bar = Menus::mainMenu(s);
  std::vector<std::string> titles;
  for (const MenuEntry& e : bar) {
    titles.push_back(e.title);
    EXPECT_TRUE(e.hasSubmenu && e.command == Command::none) << e.title << " is a menu, not a command";
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Quvo", "Edit", "View", "Privacy", "Chat", "Numbers", "Window", "Help"}));

  // In an outline each line is the title, then the action in brackets, then keys, tag or icon
  // where present. Submenus are indented by two spaces and separators are dashes. An action ends
  // in ".key" where the item has a shortcut, so adding or removing a key also changes the action's
  // name.
  EXPECT_EQ(Menus::outline(top(bar, "Quvo").submenu),
            "About Quvo [showAbout]\n"
            "---\n"
            "Settings… [openSettings.key] <Control>comma\n"
            "---\n"
            "Hide Quvo [hide.key] <Control>h\n"
            "---\n"
            "Quit Quvo [terminate.key] <Control>q\n");
  EXPECT_EQ(Menus::outline(top(bar, "Edit").submenu),
            "Undo [undo.key] <Control>z\n"
            "Redo [redo.key] <Control><Shift>z\n"
            "---\n"
            "Cut [cut.key] <Control>x\n"
            "Copy [copy.key] <Control>c\n"
            "Paste [paste.key] <Control>v\n"
            "Paste and Match Style [pasteAsPlainText.key] <Control><Alt><Shift>v\n"
            "Delete [delete]\n"
            "Select All [selectAll.key] <Control>a\n"
            "---\n"
            "Spelling and Grammar\n"
            "  Check Spelling While Typing [toggleContinuousSpellChecking]\n");
  EXPECT_EQ(Menus::outline(top(bar, "View").submenu),
            "Reload [reloadPage.key] <Control>r\n"
            "---\n"
            "Actual Size [actualSize.key] <Control>0\n"
            "Zoom In [zoomIn.key] <Control>plus <Control>equal\n"
            "Zoom Out [zoomOut.key] <Control>minus\n"
            "---\n"
            "Keep on Top [toggleOnTop]\n"
            "Floating Eye Button [toggleFloatingEye]\n"
            "---\n"
            "Enter Full Screen [toggleFullScreen.key] <Super><Control>f\n");
  // The preset variants and category positions shown here are part of the action names. Reordering
  // the categories would change tags, keys and actions together.
  EXPECT_EQ(Menus::outline(top(bar, "Privacy").submenu),
            "Privacy Blur [togglePrivacy.key] <Control><Shift>p\n"
            "Show Everything [toggleClear]\n"
            "---\n"
            "Preset\n"
            "  Off [applyPreset-off] obj=off\n"
            "  Balanced [applyPreset-balanced] obj=balanced\n"
            "  Strict [applyPreset-strict] obj=strict\n"
            "  Maximum [applyPreset-maximum] obj=maximum\n"
            "---\n"
            "Blur Names [toggleCategory-0.key] <Control>1 tag=0 icon=quvo-person-text-rectangle-symbolic\n"
            "Blur Previews [toggleCategory-1.key] <Control>2 tag=1 icon=quvo-text-bubble-symbolic\n"
            "Blur Photos [toggleCategory-2.key] <Control>3 tag=2 icon=quvo-person-crop-circle-symbolic\n"
            "Blur Messages [toggleCategory-3.key] <Control>4 tag=3 icon=quvo-bubble-left-and-bubble-right-symbolic\n"
            "Blur Media [toggleCategory-4.key] <Control>5 tag=4 icon=quvo-photo-on-rectangle-symbolic\n"
            "Blur Status [toggleCategory-5.key] <Control>6 tag=5 icon=quvo-circle-dashed-symbolic\n"
            "Blur Typing [toggleCategory-6.key] <Control>7 tag=6 icon=quvo-keyboard-symbolic\n"
            "---\n"
            "Reveal on Hover [toggleHover]\n"
            "---\n"
            "Hide Content Now [coverNow.key] <Control><Shift>h\n"
            "Lock Quvo [lockNow.key] <Control>l\n"
            "---\n"
            "Hide from Screen Capture (No Effect on Linux) [toggleCaptureProtection]\n");
  // Do Not Disturb tags are minutes, with 0 for off and -1 for no end. The tomorrow item has a
  // fixed action name while its tag depends on the clock: from 23:30 it is 30 minutes to midnight
  // plus 480 to eight o'clock, so 510.
  EXPECT_EQ(Menus::outline(top(bar, "Chat").submenu),
            "New Chat with Number… [newChatWithNumber.key] <Control>n\n"
            "Schedule Message… [scheduleMessage.key] <Control><Alt>s\n"
            "Quick Replies live=quick-replies\n"
            "  On my way! [insertQuickReply-0.key] <Super><Alt>1 tag=0\n"
            "  Thank you! [insertQuickReply-1.key] <Super><Alt>2 tag=1\n"
            "  ---\n"
            "  Edit Quick Replies… [editQuickReplies]\n"
            "---\n"
            "Hide or Unhide This Chat [hideThisChat.key] <Super><Control>h\n"
            "Show Hidden Chats… [toggleHiddenChats]\n"
            "---\n"
            "Do Not Disturb icon=weather-clear-night-symbolic\n"
            "  Turn Off [doNotDisturb-0] tag=0\n"
            "  For 1 Hour [doNotDisturb-60] tag=60\n"
            "  For 3 Hours [doNotDisturb-180] tag=180\n"
            "  For 8 Hours [doNotDisturb-480] tag=480\n"
            "  Until Tomorrow 8 AM [doNotDisturb-tomorrow] tag=510\n"
            "  Until I Turn It Off [doNotDisturb-forever] tag=-1\n");
  // The colour is read from the store instead of written out, as it belongs to the account. There
  // is no Remove item because the main number is the one shown.
  EXPECT_EQ(Menus::outline(top(bar, "Numbers").submenu),
            "My WhatsApp [selectNumber-main.key] <Super><Control>1 obj=main icon=color:" +
                stores.accounts.all().front().color +
                "\n"
                "---\n"
                "Add a Second WhatsApp Number… [addNumber]\n"
                "Rename “My WhatsApp”… [renameCurrentNumber]\n"
                "Reload “My WhatsApp” [reloadCurrentNumber]\n"
                "Start “My WhatsApp” Fresh (Sign In Again)… [startCurrentFresh]\n"
                "---\n"
                "Manage Numbers… [manageNumbers]\n");
  EXPECT_EQ(top(bar, "Numbers").liveSubmenu, Menus::kNumbersMenu);
  EXPECT_EQ(Menus::outline(top(bar, "Window").submenu),
            "Minimize [performMiniaturize.key] <Control>m\n"
            "Zoom [performZoom]\n"
            "---\n"
            "Show Chats [showMainWindow.key] <Control><Alt>1\n"
            "---\n"
            "Bring All to Front [arrangeInFront]\n");
  EXPECT_EQ(Menus::outline(top(bar, "Help").submenu),
            "Copy Diagnostics (no message content) [copyDiagnostics]\n"
            "WhatsApp Help Center [openWhatsAppHelp]\n");
}

// The number items and the management items for four numbers, shown number and unread
// counts varied.
TEST_F(MenusTest, NumbersSectionFollowsTheNumbersTheShownOneAndUnreadCounts) {
  const auto ids = addNumbers(3);
  ASSERT_EQ(stores.accounts.all().size(), 4u);
  // Covers a count, zero, a negative value and a two-digit count. Zero and -1 both leave the plain
  // name in the titles expected below.
  stores.state.unreadByAccount = {{"main", 5}, {ids[0], 0}, {ids[1], -1}, {ids[2], 12}};

  struct Case {
    const char* what;
    std::string active;
    bool dnd;
    std::vector<std::string> titles;
    bool removable;
  };
  const std::vector<Case> cases = {
      {"main shown, counts listed", "main", false,
       {"My WhatsApp — 5 unread", "Number 2", "Number 3", "Number 4 — 12 unread"}, false},
      {"another shown: it can be removed", ids[2], false,
       {"My WhatsApp — 5 unread", "Number 2", "Number 3", "Number 4 — 12 unread"}, true},
      {"Do Not Disturb hides the counts", "main", true, {"My WhatsApp", "Number 2", "Number 3", "Number 4"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both the active number and the Do Not Disturb flag are set for each case, so a case does not
    // inherit them from the one before.
    stores.accounts.setActive(c.active);
    stores.state.dnd = c.dnd;
    MenuSpec menu;
    Menus::populateNumbers(s, menu, true, true);
    // Stops before the loop below indexes the first four entries of a menu that is too short.
    ASSERT_GE(menu.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      // The name stands isolated in the line; what a reader sees is the name and the count.
      EXPECT_EQ(test::visibleText(menu[i].title), c.titles[i]);
      EXPECT_TRUE(menu[i].literal) << "a number's name is the user's own text";
      EXPECT_EQ(menu[i].represented, stores.accounts.all()[i].id);
      EXPECT_EQ(menu[i].accels, std::vector<std::string>{"<Super><Control>" + std::to_string(i + 1)});
    }
    const std::string name = stores.accounts.active().name;
    std::vector<std::string> manage;
    // Separators are turned into dashes so that their positions are compared along with the
    // titles. The first one sits at index 4, right after the four numbers.
    for (std::size_t i = 4; i < menu.size(); ++i) manage.push_back(menu[i].kind == MenuEntry::Kind::separator ? "---" : menu[i].title);
    std::vector<std::string> expected = {"---", "Add Another WhatsApp Number…", "Rename “" + name + "”…",
                                         "Reload “" + name + "”", "Start “" + name + "” Fresh (Sign In Again)…"};
    // Remove goes between Start Fresh and the last separator, and is absent altogether, not merely
    // disabled, when the main number is shown.
    if (c.removable) expected.push_back("Remove “" + name + "”…");
    expected.push_back("---");
    expected.push_back("Manage Numbers…");
    EXPECT_EQ(manage, expected);
  }

  // Without shortcuts and without the management part: the numbers alone, no keys.
  MenuSpec plain;
  Menus::populateNumbers(s, plain, false, false);
  ASSERT_EQ(plain.size(), 4u);
  for (const MenuEntry& e : plain) EXPECT_TRUE(e.accels.empty());
}

TEST_F(MenusTest, StatusAndFloatingEyeMenusHaveNoKeysAndListNumbersOnlyWhenThereAreSeveral) {
  // Counts shortcuts through the whole tree, nested submenus included, so a key on a deep item is
  // found too. The inner lambda is held in a std::function because it has to call itself by name.
  auto keys = [](const MenuSpec& menu) {
    std::function<int(const MenuSpec&)> count = [&count](const MenuSpec& m) {
      int n = 0;
      for (const MenuEntry& e : m) n += static_cast<int>(e.accels.size()) + count(e.submenu);
      return n;
    };
    return count(menu);
  };

  MenuSpec eye = Menus::floatingEyeMenu(s);
  ASSERT_FALSE(eye.empty());
  EXPECT_EQ(eye.front().title, "Privacy Blur") << "one number: no number items";
  EXPECT_EQ(eye.back().command, Command::openSettings);
  EXPECT_EQ(keys(eye), 0);

  MenuSpec status = Menus::statusMenu(s);
  EXPECT_EQ(keys(status), 0);
  EXPECT_EQ(status.front().command, Command::showMainWindow);
  EXPECT_EQ(status.back().command, Command::terminate);
  const MenuEntry* numbers = nullptr;
  const MenuEntry* pause = nullptr;
  for (const MenuEntry& e : status) {
    if (e.title == "WhatsApp Numbers") numbers = &e;
    if (e.title == "Pause Notifications") pause = &e;
  }
  // Both pointers refer into status, which stays in scope to the end of the test. The asserts stop
  // the test before a missing entry is dereferenced.
  ASSERT_NE(numbers, nullptr);
  EXPECT_EQ(numbers->liveSubmenu, Menus::kStatusNumbersMenu);
  EXPECT_EQ(numbers->submenu.back().title, "Manage Numbers…") << "the status numbers carry the management items";
  ASSERT_NE(pause, nullptr);
  EXPECT_EQ(Menus::outline(pause->submenu),
            "Resume [pauseNotifications-0] tag=0\n"
            "For 30 Minutes [pauseNotifications-30] tag=30\n"
            "For 1 Hour [pauseNotifications-60] tag=60\n"
            "For 8 Hours [pauseNotifications-480] tag=480\n");

  // With a second number the eye menu is built again, since a spec is a snapshot: the eye built
  // earlier does not pick up the change.
  addNumbers(1);
  eye = Menus::floatingEyeMenu(s);
  ASSERT_GE(eye.size(), 3u);
  EXPECT_EQ(eye[0].command, Command::selectNumber);
  EXPECT_EQ(eye[1].command, Command::selectNumber);
  EXPECT_EQ(eye[2].kind, MenuEntry::Kind::separator);
  EXPECT_EQ(eye[3].title, "Privacy Blur");
  EXPECT_EQ(keys(eye), 0);
}

TEST_F(MenusTest, TheDockItemsAreTheNumbersWhenSeveralThenThePrivacySectionAndAllAreInTheStatusMenu) {
  MenuSpec one = Menus::dockMenu(s);
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(one.front().title, "Privacy Blur") << "no leading separator with one number";
  // The privacy section is built separately as the reference. Comparing whole specs means the dock
  // menu must match it in every compared field, not just in titles.
  MenuSpec privacy;
  Menus::populatePrivacy(privacy, false);
  EXPECT_EQ(one, privacy);

  addNumbers(1);
  MenuSpec two = Menus::dockMenu(s);
  ASSERT_GE(two.size(), 3u);
  EXPECT_EQ(two[0].command, Command::selectNumber);
  EXPECT_TRUE(two[0].accels.empty());
  EXPECT_EQ(two[1].command, Command::selectNumber);
  EXPECT_EQ(two[2].kind, MenuEntry::Kind::separator);
  // The first three entries are the two numbers and their separator; from there on the menu must
  // equal the privacy section seen with one number.
  EXPECT_EQ(MenuSpec(two.begin() + 3, two.end()), privacy);

  // Every dock command is reachable from the menu-bar item's menu.
  std::set<std::string> status;
  std::function<void(const MenuSpec&)> collect = [&](const MenuSpec& menu) {
    for (const MenuEntry& e : menu) {
      // The action name includes the variant, so toggleCategory-0 and toggleCategory-1 count as
      // different entries. Comparing commands alone would accept a status menu that had just one
      // of them.
      if (e.command != Command::none) status.insert(Menus::actionName(e));
      collect(e.submenu);
    }
  };
  // Collected after the second number was added, so the status menu lists the same selectNumber
  // variants as the dock menu in two.
  collect(Menus::statusMenu(s));
  for (const MenuEntry& e : two) {
    if (e.command == Command::none) continue;
    EXPECT_TRUE(status.count(Menus::actionName(e))) << e.title;
  }
}

TEST_F(MenusTest, QuickRepliesAreCutAtFortyEightCharactersAndKeyedUpToNine) {
  const std::string fortyEight(48, 'a');
  // 49 characters, one over the limit. The result keeps the first 47 and adds the ellipsis, which
  // makes 48 again, so neither "c" nor "d" survives. The 48-character reply above stays whole.
  const std::string fortyNine = std::string(47, 'b') + "cd";
  // Arabic letters are two bytes each: the cut counts characters, never splits one.
  std::string arabic;
  // 49 letters take 98 bytes. A cut by bytes would keep far fewer letters than the 47 expected
  // below.
  for (int i = 0; i < 49; ++i) arabic += "ب";
  std::vector<std::string> replies = {fortyEight, fortyNine, arabic, "a_b"};
  // Seven more make eleven replies, enough to pass the nine that get a key.
  for (int i = 0; i < 7; ++i) replies.push_back("reply " + std::to_string(i));
  stores.prefs.quickReplies = replies;

  const MenuSpec menu = Menus::quickReplies(s);
  // Eleven replies plus a separator and the edit item give 13 entries, so the separator is at
  // index 11 and the edit item at index 12.
  ASSERT_EQ(menu.size(), replies.size() + 2);
  EXPECT_EQ(menu[0].title, fortyEight);
  EXPECT_EQ(menu[1].title, std::string(47, 'b') + "…");
  std::string arabicCut;
  for (int i = 0; i < 47; ++i) arabicCut += "ب";
  EXPECT_EQ(menu[2].title, arabicCut + "…");
  // The underscore stays single in the spec, with the literal flag set beside it. Doubling it for
  // GTK happens when the menu is rendered.
  EXPECT_EQ(menu[3].title, "a_b");
  EXPECT_TRUE(menu[3].literal);
  EXPECT_EQ(menu[8].accels, std::vector<std::string>{"<Super><Alt>9"});
  EXPECT_TRUE(menu[9].accels.empty()) << "the tenth reply has no key";
  // The tag goes on counting after the keys run out, so the tenth reply can still be picked from
  // the menu by its position 9.
  EXPECT_EQ(menu[9].tag, 9);
  EXPECT_EQ(menu[11].kind, MenuEntry::Kind::separator);
  EXPECT_EQ(menu[12].title, "Edit Quick Replies…");

  stores.prefs.quickReplies = std::vector<std::string>{};
  const MenuSpec empty = Menus::quickReplies(s);
  ASSERT_EQ(empty.size(), 1u) << "no separator before the edit item";
  EXPECT_EQ(empty[0].command, Command::editQuickReplies);
}

TEST(MinutesUntilTomorrowMorning, CountsToTheNextDaysEightOClockInTheLocalZone) {
  // A wall-clock moment in a zone, and the minutes from it to eight o'clock on the next calendar
  // day. Where the clocks change that night, the real time between the two differs from the 510
  // minutes the dials suggest: 450 when an hour is skipped, 570 when one is repeated.
  struct Case {
    const char* zone;
    int year, month, day, hour, minute, second;
    double minutes;
  };
  const Case cases[] = {
      {"UTC", 2027, 1, 15, 23, 30, 0, 510.0},
      {"UTC", 2027, 1, 15, 7, 59, 50, 1440.0 + 10.0 / 60.0},  // tomorrow's, not today's
      {"UTC", 2027, 1, 15, 8, 0, 0, 1440.0},
      // The clocks go forward an hour that night, and back an hour another night.
      {"Europe/Berlin", 2027, 3, 27, 23, 30, 0, 450.0},
      {"Europe/Berlin", 2027, 10, 30, 23, 30, 0, 570.0},
      // Half-hour offsets and the date line.
      {"Asia/Kolkata", 2027, 12, 31, 23, 30, 0, 510.0},
      {"Pacific/Kiritimati", 2027, 2, 28, 12, 0, 0, 1200.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.month) + "/" + std::to_string(c.day));
    // An unknown identifier gives null here. The older g_time_zone_new() would fall back to UTC,
    // and the Berlin cases would then fail with misleading numbers.
    GTimeZone* zone = g_time_zone_new_identifier(c.zone);
    ASSERT_NE(zone, nullptr) << "the time-zone rules are installed";
    GDateTime* now = g_date_time_new(zone, c.year, c.month, c.day, c.hour, c.minute, c.second);
    // The zone is passed in, so the result does not depend on the process's own local zone. The
    // moment goes in as Unix seconds, which are the same in all zones.
    const double minutes = Menus::minutesUntilTomorrowMorning(static_cast<double>(g_date_time_to_unix(now)), zone);
    // A small tolerance is needed because one case ends in a fraction: ten seconds are 10/60 of a
    // minute.
    EXPECT_NEAR(minutes, c.minutes, 1e-6);
    g_date_time_unref(now);
    g_time_zone_unref(zone);
  }
}

TEST_F(MenusTest, UntilTomorrowIsWorkedOutWhenTheItemIsBuiltAndNeverBelowOneMinute) {
  atLateEvening();
  // Index 4 is the tomorrow item, after Turn Off and the 1, 3 and 8 hour items.
  EXPECT_EQ(Menus::dndItem(s).submenu[4].tag, 510);
  // 8.5 hours less 5 seconds is 30595 seconds, which leads from 23:30:00 to 07:59:55. Today's
  // eight o'clock is five seconds off, but the item aims at the next day's, about 1440.08 minutes
  // away, and the tag holds the whole minutes.
  clock.advance(8.5 * 3600 - 5);  // 07:59:55
  EXPECT_EQ(Menus::dndItem(s).submenu[4].tag, 1440);
}

}  // namespace
}  // namespace quvo

namespace quvo {
namespace {

// Every text the menus, their validation and the commands show has its Arabic wording.
TEST_F(MenusTest, EveryMenuTextHasAnArabicTranslation) {
  // A second number makes the floating eye menu list numbers as well, so its longer form is
  // collected.
  addNumbers(1);
  // Listed by hand because the walk below does not meet them as plain titles: some replace a title
  // at validation, others are templates whose {} is filled in before the title reaches the menu.
  std::vector<std::string> texts = {"Blur Everything Again", "Reveal Content", "Set Up App Lock…",
                                    "Hide Hidden Chats Again", "Quvo — {} unread", "Blur {}", "{} — {} unread",
                                    "Showing everything — click the eye again to blur. Drag it to move it.",
                                    "Blur is on", "Open chat hidden. Click the eye again to show it.",
                                    "Rename “{}”…", "Reload “{}”", "Start “{}” Fresh (Sign In Again)…",
                                    "Remove “{}”…"};
  std::function<void(const MenuSpec&)> collect = [&](const MenuSpec& menu) {
    for (const MenuEntry& e : menu) {
      // Literal titles hold the user's own names and cannot be in the table. Category titles are
      // put together from "Blur {}", which is in the list above, so the finished title is not
      // looked up.
      if (e.kind == MenuEntry::Kind::item && !e.literal && e.command != Command::toggleCategory) texts.push_back(e.title);
      collect(e.submenu);
    }
  };
  collect(Menus::mainMenu(s));
  collect(Menus::statusMenu(s));
  collect(Menus::floatingEyeMenu(s));
  for (const std::string& text : texts) {
    if (text == "Quvo") continue;  // the brand word stays as it is
    EXPECT_TRUE(L::detail::shared().find(text).has_value()) << "no Arabic for \"" << text << "\"";
  }
}

// A shortcut is written one way everywhere: as GTK writes it in the menus' own shortcut
// labels ("Shift+Ctrl+P", never "Ctrl+Shift+P"), in every interface text of both languages
// and in the quick replies' hints.
TEST(MenuShortcuts, TextsWriteShortcutsAsTheMenusShowThem) {
  const auto table = Resources::read("quvo-ar.json");
  ASSERT_TRUE(table.has_value());
  // With exceptions turned off, malformed JSON gives a discarded value instead of throwing. That
  // value is not an object, so the next assert catches it.
  const auto doc = nlohmann::json::parse(*table, nullptr, false);
  ASSERT_TRUE(doc.is_object());
  std::vector<std::string> texts;
  // The keys are the English texts and the values the Arabic ones, so one walk over the table
  // covers both languages.
  for (const auto& [english, arabic] : doc.items()) {
    texts.push_back(english);
    texts.push_back(arabic.get<std::string>());
  }
  for (std::size_t position = 0; position < 9; ++position) texts.push_back(QuickReplyRow::hintText(position));

  // Modifiers, then a key: a letter or digit, a named key, "{}" or a range of digits.
  GRegex* shortcut = g_regex_new(
      "((?:(?:Shift|Ctrl|Alt|Super)\\+)+)(\\{\\}|[0-9]–(?:[0-9]|\\{\\})|F[0-9]{1,2}|Page (?:Up|Down)|[A-Z][A-Za-z]*|[0-9])",
      GRegexCompileFlags(0), GRegexMatchFlags(0), nullptr);
  ASSERT_NE(shortcut, nullptr);
  int seen = 0;
  for (const std::string& text : texts) {
    GMatchInfo* match = nullptr;
    // GLib allocates the match info even when nothing matches, so it is freed after the loop for
    // each text. The loop goes on to the next match because a text can name several shortcuts.
    for (g_regex_match(shortcut, text.c_str(), GRegexMatchFlags(0), &match); g_match_info_matches(match);
         g_match_info_next(match, nullptr)) {
      // Group 0 is the whole shortcut, group 1 the run of modifiers with their plus signs, group 2
      // the key. Each fetch returns an allocated copy, freed at the end of the pass.
      gchar* whole = g_match_info_fetch(match, 0);
      gchar* modifiers = g_match_info_fetch(match, 1);
      gchar* key = g_match_info_fetch(match, 2);
      GdkModifierType mask = GdkModifierType(0);
      for (const auto& [name, bit] : std::vector<std::pair<std::string, GdkModifierType>>{
               {"Shift+", GDK_SHIFT_MASK}, {"Ctrl+", GDK_CONTROL_MASK}, {"Alt+", GDK_MOD1_MASK},
               {"Super+", GDK_SUPER_MASK}}) {
        // The modifiers are collected regardless of their order in the text. GTK then writes the
        // label in its own order, so "Ctrl+Shift+P" yields "Shift+Ctrl+P" as expected text and
        // fails the comparison.
        if (std::string(modifiers).find(name) != std::string::npos) mask = GdkModifierType(mask | bit);
      }
      // A placeholder or a range stands for digits.
      const std::string written = key;
      const bool digits = written == "{}" || written.find("–") != std::string::npos;
      // GTK can label only a real key, so 1 stands in for a placeholder or range until the label
      // is made.
      std::string keyName = digits ? "1" : written;
      // GDK key names have an underscore where labels have a space: "Page Up" is looked up as
      // "Page_Up".
      for (char& c : keyName) c = c == ' ' ? '_' : c;
      // A single character is looked up by its code point, in lower case so that Shift comes only
      // from the mask. Longer names such as "F5" go through GDK's table of key names.
      guint keyval = keyName.size() == 1 ? gdk_unicode_to_keyval(static_cast<guint32>(g_ascii_tolower(keyName[0])))
                                         : gdk_keyval_from_name(keyName.c_str());
      gchar* label = gtk_accelerator_get_label(keyval, mask);
      std::string expected = label;
      if (digits) expected = expected.substr(0, expected.size() - 1) + written;
      EXPECT_EQ(whole, expected) << "in: " << text;
      ++seen;
      g_free(label);
      g_free(whole);
      g_free(modifiers);
      g_free(key);
    }
    g_match_info_free(match);
  }
  g_regex_unref(shortcut);
  // Without this check a pattern that matched nothing would let the test pass, as the comparison
  // above runs only for shortcuts that were found.
  EXPECT_GT(seen, 20) << "the texts name shortcuts; the pattern found too few of them";
}

}  // namespace
}  // namespace quvo
