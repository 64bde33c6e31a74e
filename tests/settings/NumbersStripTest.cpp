// The numbers strip, its avatars and badges, the per-number menu, the colour dots and the
// colour names.
#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "platform/Defaults.h"
#include "settings/NumberImages.h"
#include "settings/NumberMenuItems.h"
#include "settings/NumbersStrip.h"
#include "settings/ToolbarItems.h"
#include "support/ui/MainLoop.h"

#include "settings/RecordingCommands.h"
#include "settings/ViewTestSupport.h"
#include "support/FreshStores.h"
#include "support/VisibleText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace quvo {
namespace {

using test::ensureGtk;

using test::RecordingCommands;
using test::itemNamed;
using test::settle;
using test::titles;

struct Pixel {
  int r, g, b, a;
};

// Works for pixbufs with three or four channels: the step from pixel to pixel is the channel count
// and the step from row to row is the rowstride, which may include padding. Without an alpha
// channel the pixel counts as opaque, and p[3] is not read because it would belong to the next
// pixel.
Pixel pixelAt(const Glib::RefPtr<Gdk::Pixbuf>& pixbuf, int x, int y) {
  const guint8* p = pixbuf->get_pixels() + y * pixbuf->get_rowstride() + x * pixbuf->get_n_channels();
  return {p[0], p[1], p[2], pixbuf->get_has_alpha() ? p[3] : 255};
}

// The strip is not a member here: each test that needs one makes it as a local, so it is destroyed
// at the end of the test body, before TearDown and before the stores it refers to. Tests can thus
// prepare accounts, language and unread values first, or make several strips in turn.
class NumbersStripTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::startViews(); }

  void SetUp() override {
    L::load(prefs);
    settle();
  }

  void TearDown() override { settle(); }

  std::string addNumber(const std::string& name) { return accounts.add(name)->id; }

  RecordingCommands commands;
  test::FreshStores stores{commands.table};
  Preferences& prefs = stores.prefs;
  Accounts& accounts = stores.accounts;
  AppState& state = stores.state;
};

// ---- Avatars and the add button -------------------------------------------------------------

TEST_F(NumbersStripTest, OneAvatarPerNumberAndThePlusButtonUntilFourNumbers) {
  NumbersStrip strip(accounts, state, prefs, commands);
  struct Step {
    std::size_t count;
    bool plus;
    // Null once the limit is reached, as the button is hidden then and its tooltip is not
    // compared.
    const char* tooltip;
  };
  const std::vector<Step> steps = {
      {1, true, "Add a second WhatsApp number"},
      {2, true, "Add another WhatsApp number"},
      {3, true, "Add another WhatsApp number"},
      {4, false, nullptr},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.count);
    while (accounts.all().size() < step.count) addNumber("Number " + std::to_string(accounts.all().size() + 1));
    settle();
    ASSERT_EQ(strip.avatars().size(), step.count);
    for (std::size_t i = 0; i < step.count; ++i) {
      EXPECT_EQ(strip.avatars()[i]->account(), accounts.all()[i]);
      // The index must follow the position in the account list, since the shortcut in the tooltip
      // is counted from the position: index 1 goes with Ctrl+Super+2.
      EXPECT_EQ(strip.avatars()[i]->index(), i);
    }
    EXPECT_EQ(strip.addButton().get_visible(), step.plus);
    if (step.tooltip) {
      EXPECT_EQ(strip.addButton().get_tooltip_text(), step.tooltip);
    }
  }
  // Only the shown number has the ring and full colour.
  accounts.setActive(std::string(accounts.all()[2].id));
  settle();
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(strip.avatars()[i]->isActive(), i == 2);
  // A number that goes away takes its avatar with it.
  accounts.remove(std::string(accounts.all()[1].id));
  settle();
  ASSERT_EQ(strip.avatars().size(), 3u);
  // After the second of four numbers is removed, "Number 3" moves from index 2 to index 1.
  // Checking the name shows that the right avatar went, not merely the last one.
  EXPECT_EQ(strip.avatars()[1]->account().name, "Number 3");
  EXPECT_TRUE(strip.addButton().get_visible());
}

TEST_F(NumbersStripTest, BadgesFollowTheUnreadValueAndDoNotDisturbHidesThem) {
  NumbersStrip strip(accounts, state, prefs, commands);
  struct Case {
    int unread;
    // Three outcomes are told apart: no value means no badge at all, an empty text means a plain
    // dot without a count, and any other text is written in the badge.
    std::optional<std::string> badge;
  };
  // The values sit on the borders: 99 is still written out and 100 becomes "99+", 0 gives no
  // badge, and -1 and -7 both give the dot, so the sign decides and not the exact number.
  const std::vector<Case> cases = {
      {0, std::nullopt}, {5, "5"}, {1, "1"}, {99, "99"}, {100, "99+"}, {250, "99+"}, {-1, ""}, {-7, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unread);
    state.unreadByAccount = std::map<std::string, int>{{"main", c.unread}};
    settle();
    // The avatar keeps the raw value, 250 for instance, and shortens it only for the badge.
    EXPECT_EQ(strip.avatars()[0]->unread(), c.unread);
    EXPECT_EQ(strip.avatars()[0]->badge(), c.badge);
  }
  // Do Not Disturb unloads the pages: no badge and no tooltip mentions unread messages,
  // whatever the pages reported before.
  const std::string work = addNumber("Work");
  // Work is added while the strip exists, so its avatar is new when this value arrives. One number
  // has a count and the other only the dot, so both kinds of badge must vanish.
  state.unreadByAccount = std::map<std::string, int>{{"main", 12}, {work, -1}};
  state.dnd = true;
  settle();
  for (NumberAvatar* avatar : strip.avatars()) {
    EXPECT_EQ(avatar->badge(), std::nullopt);
    EXPECT_EQ(avatar->get_tooltip_text().find("unread"), std::string::npos) << avatar->get_tooltip_text();
  }
  // The reported values were hidden, not erased: with Do Not Disturb off, the -1 stored for work
  // gives its dot again without a new report.
  state.dnd = false;
  settle();
  EXPECT_EQ(strip.avatars()[1]->badge(), std::string());
}

TEST_F(NumbersStripTest, TooltipsNameTheNumberItsUnreadMessagesAndItsShortcut) {
  const std::string work = addNumber("Work");
  NumbersStrip strip(accounts, state, prefs, commands);
  // The values cover both wordings: 3 gives "3 unread", and -2 gives "unread messages" because a
  // negative value carries no count. Main is the shown number, so its tooltip ends in "(showing)"
  // instead of an invitation to click and a shortcut.
  state.unreadByAccount = std::map<std::string, int>{{work, 3}, {"main", -2}};
  settle();
  EXPECT_EQ(test::visibleText(strip.avatars()[1]->get_tooltip_text()), "Work — 3 unread — click to show (Ctrl+Super+2)");
  EXPECT_EQ(test::visibleText(strip.avatars()[0]->get_tooltip_text()), "My WhatsApp — unread messages (showing)");
  // A screen reader gets the same facts in two parts: the name alone, and the state as the
  // description.
  EXPECT_EQ(strip.avatars()[1]->get_accessible()->get_name(), "Work");
  EXPECT_EQ(strip.avatars()[1]->get_accessible()->get_description(), "3 unread");
  EXPECT_EQ(strip.avatars()[0]->get_accessible()->get_description(), "Showing");
  // A name is shown as the user wrote it, also when it looks like a placeholder.
  accounts.rename(work, "{} & _Co");
  settle();
  EXPECT_EQ(test::visibleText(strip.avatars()[1]->get_tooltip_text()),
            "{} & _Co — 3 unread — click to show (Ctrl+Super+2)");
}

TEST_F(NumbersStripTest, ClicksSwitchAndAddNumbersButNotWhileLocked) {
  const std::string work = addNumber("Work");
  NumbersStrip strip(accounts, state, prefs, commands);
  strip.avatars()[1]->clicked();
  strip.addButton().clicked();
  // These two calls prove that the clicks work while unlocked; without them the silence checked
  // below would prove nothing.
  EXPECT_EQ(commands.calls, (std::vector<std::string>{"selectNumber " + work, "addNumber"}));

  // Locked and panic are tried one at a time, each switched off before the next, so either alone
  // must be enough to block the strip.
  for (Published<bool>* flag : {&state.locked, &state.panic}) {
    *flag = true;
    settle();
    EXPECT_FALSE(strip.get_sensitive());
    // clicked() is called from code and does not pass through GTK's handling of the pointer, so
    // the greyed-out strip alone does not settle it: no command may be given even when the call
    // arrives. The same goes for the menu, which must not even be created.
    strip.avatars()[0]->clicked();
    strip.addButton().clicked();
    strip.avatars()[0]->popupMenu(nullptr);
    EXPECT_EQ(strip.avatars()[0]->menu(), nullptr);
    *flag = false;
    settle();
  }
  // Still the two calls from before the loop, so nothing was recorded in either blocked state.
  EXPECT_EQ(commands.calls.size(), 2u);
}

// ---- The number's menu ----------------------------------------------------------------------

TEST_F(NumbersStripTest, MenuItemsDependOnWhetherTheNumberIsShownAndWhetherItIsMain) {
  const std::string work = addNumber("Work");
  // The menus get copies of the accounts, which do not change when the shown number does. Whether
  // a number is shown must therefore come from accounts.
  Account main = *accounts.find(std::string(Accounts::kMainID));
  Account other = *accounts.find(work);

  NumberMenuItems mainMenu(main, accounts, prefs, commands);
  // Main is both the shown and the first number here, so neither a Show nor a Remove item appears,
  // and the separator that would follow Show is left out too.
  EXPECT_EQ(titles(mainMenu),
            (std::vector<std::string>{"Rename…", "Colour", "-", "Reload", "Start Fresh (Sign In Again)…"}));
  NumberMenuItems otherMenu(other, accounts, prefs, commands);
  EXPECT_EQ(titles(otherMenu), (std::vector<std::string>{"Show Work", "-", "Rename…", "Colour", "-", "Reload",
                                                         "Start Fresh (Sign In Again)…", "Remove Work…"}));
  accounts.setActive(work);
  // The same account as in the menu above, built again after it became the shown one. The Show
  // item at the front must be gone, while Remove stays, because that depends on being the first
  // number and not on being shown.
  NumberMenuItems shownMenu(other, accounts, prefs, commands);
  EXPECT_EQ(titles(shownMenu).front(), "Rename…");
  EXPECT_EQ(titles(shownMenu).back(), "Remove Work…");
  accounts.setActive(Accounts::kMainID);

  // The items are activated without the menu being opened. Rename and the rest must carry the id
  // of work, although main is the shown number again by now.
  for (const char* label : {"Show Work", "Rename…", "Reload", "Start Fresh (Sign In Again)…", "Remove Work…"}) {
    Gtk::MenuItem* item = itemNamed(otherMenu, label);
    ASSERT_NE(item, nullptr) << label;
    item->activate();
  }
  EXPECT_EQ(commands.calls, (std::vector<std::string>{"selectNumber " + work, "renameNumber " + work,
                                                      "reloadNumber " + work, "startFresh " + work,
                                                      "removeNumber " + work}));
}

TEST_F(NumbersStripTest, ColourItemsRecolourTheNumberAndTheSameColourWritesNothing) {
  const std::string work = addNumber("Work");
  NumberMenuItems menu(*accounts.find(work), accounts, prefs, commands);
  EXPECT_EQ(titles(menu.colours()), (std::vector<std::string>{"", "", "", "", "", ""}))
      << "colour items carry their name inside, next to the dot";
  std::vector<std::string> names;
  for (Gtk::Widget* child : menu.colours().get_children()) {
    names.push_back(child->get_name());
    // Each colour item holds a box with the dot first and the name second, instead of a plain
    // label. A cast that fails gives null; the assertion stops the test before the parts of a
    // missing box are read.
    auto* row = dynamic_cast<Gtk::Box*>(dynamic_cast<Gtk::MenuItem*>(child)->get_child());
    ASSERT_NE(row, nullptr);
    auto parts = row->get_children();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_NE(dynamic_cast<Gtk::Image*>(parts[0]), nullptr);
    // The widget name is the hex text, so it also yields the expected colour name: an item named
    // "#FFA94D" must read "Orange".
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(parts[1])->get_text(), ColorName::of(child->get_name().raw()));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"#00A884", "#4DABF7", "#F783AC", "#FFA94D", "#B197FC", "#69DB7C"}));

  NumbersStrip strip(accounts, state, prefs, commands);
  // Index 3 is "#FFA94D" in the order checked above. The menu changes the account, and the strip,
  // which knows nothing of this menu, must pick the change up from the accounts.
  menu.colours().get_children()[3]->activate();
  settle();
  EXPECT_EQ(accounts.find(work)->color, "#FFA94D");
  EXPECT_EQ(strip.avatars()[1]->account().color, "#FFA94D");

  int announced = 0;
  // The counter is connected after the first recolouring, so it sees only the repeated choice
  // below. The stored value is captured at the same point for comparison.
  sigc::connection watch = accounts.signalWillChange().connect([&] { ++announced; });
  const auto stored = Defaults::standard().object(Accounts::kAccountsKey);
  menu.colours().get_children()[3]->activate();
  // Disconnected before the test ends, because the handler refers to the local counter.
  watch.disconnect();
  EXPECT_EQ(announced, 0);
  EXPECT_TRUE(Defaults::standard().object(Accounts::kAccountsKey) == stored);
}

TEST_F(NumbersStripTest, ColourNamesOfThePaletteInAnyCaseAndOtherTextsUnchanged) {
  // The lookup ignores the case of the letters, but the text must otherwise be a complete palette
  // entry: "#123abc" is a colour outside the palette and "00A884" lacks its hash, so both come
  // back exactly as given, as does the empty text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"#00A884", "Green"}, {"#00a884", "Green"}, {"#4dabf7", "Blue"},  {"#F783AC", "Pink"},
      {"#FFA94D", "Orange"}, {"#b197fc", "Purple"}, {"#69DB7C", "Lime"}, {"#123abc", "#123abc"},
      {"", ""},              {"green", "green"},    {"00A884", "00A884"},
  };
  for (const auto& [hex, name] : cases) EXPECT_EQ(ColorName::of(hex), name) << hex;
}

// ---- Colour dots ----------------------------------------------------------------------------

TEST_F(NumbersStripTest, DotsAreFilledCirclesInsetByOnePointInTheNumbersColour) {
  struct Case {
    const char* hex;
    int size;
    int scale;
    Pixel centre;
  };
  // Sizes are in points and the scale multiplies them: size 12 at scale 2 gives an image 24 pixels
  // wide with a clear rim of two pixels. The last two colour texts cannot be parsed and give the
  // fallback 46, 194, 126.
  const std::vector<Case> cases = {
      {"#4DABF7", 12, 1, {0x4D, 0xAB, 0xF7, 255}},
      {"#F783AC", 14, 1, {0xF7, 0x83, 0xAC, 255}},
      {"#FFA94D", 12, 2, {0xFF, 0xA9, 0x4D, 255}},
      // Not a colour: the system green.
      {"#GGGGGG", 12, 1, {46, 194, 126, 255}},
      {"", 12, 1, {46, 194, 126, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    auto dot = NumberImages::dot(c.hex, c.size, c.scale);
    ASSERT_TRUE(dot);
    // All positions below are in device pixels, so they are worked out from size times scale.
    const int px = c.size * c.scale;
    EXPECT_EQ(dot->get_width(), px);
    EXPECT_EQ(dot->get_height(), px);
    ASSERT_TRUE(dot->get_has_alpha());
    const Pixel centre = pixelAt(dot, px / 2, px / 2);
    EXPECT_NEAR(centre.r, c.centre.r, 1);
    EXPECT_NEAR(centre.g, c.centre.g, 1);
    EXPECT_NEAR(centre.b, c.centre.b, 1);
    EXPECT_EQ(centre.a, 255);
    // The corners and the one-point rim stay clear.
    EXPECT_EQ(pixelAt(dot, 0, 0).a, 0);
    EXPECT_EQ(pixelAt(dot, px - 1, px - 1).a, 0);
    for (int x = 0; x < c.scale; ++x) EXPECT_EQ(pixelAt(dot, x, px / 2).a, 0) << "rim pixel " << x;
    // One pixel further in than the rim's end, since the first pixel after the rim may be only
    // partly covered by the circle's soft edge. At scale 1 that is x 2, at scale 2 it is x 3. An
    // alpha above 100 is enough to tell the circle from the clear rim.
    EXPECT_GT(pixelAt(dot, c.scale + 1, px / 2).a, 100);
  }
  // Sizes that make no sense still give an image.
  EXPECT_EQ(NumberImages::dot("#00A884", 0)->get_width(), 1);
  EXPECT_EQ(NumberImages::dot("#00A884", -5)->get_width(), 1);
}

// ---- Drawing ----------------------------------------------------------------------------------

Glib::RefPtr<Gdk::Pixbuf> draw(Gtk::Widget& widget, Gtk::OffscreenWindow& window) {
  window.add(widget);
  window.show_all();
  settle();
  test::spinUntil([&] { return window.get_pixbuf() && widget.get_allocated_width() > 1; });
  settle();
  return window.get_pixbuf();
}

TEST_F(NumbersStripTest, AvatarsDrawTheirColourTheRingAndTheBadgeInTheTrailingCorner) {
  // This covers two fallbacks at once: a colour text that cannot be parsed, for the system green,
  // and an unread value of -1, for a red dot without a count.
  accounts.recolor(Accounts::kMainID, "not a colour");
  state.unreadByAccount = std::map<std::string, int>{{"main", -1}};
  settle();
  for (const char* language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    prefs.language = std::string(language);
    settle();
    // Declared before the strip, so at the end of each round the strip is destroyed first and the
    // window after it. Each language gets a new strip, built when the direction is already set.
    Gtk::OffscreenWindow window;
    NumbersStrip strip(accounts, state, prefs, commands);
    auto picture = draw(strip, window);
    ASSERT_TRUE(picture);
    NumberAvatar& avatar = *strip.avatars()[0];
    // The allocation is used as a position within the picture, so offsets from it can be passed
    // directly to pixelAt.
    const Gtk::Allocation a = avatar.get_allocation();
    const int cx = a.get_x() + a.get_width() / 2;
    const int cy = a.get_y() + a.get_height() / 2;
    // Inside the filled circle, left of the letter: the system green, at full strength
    // because this is the shown number.
    const Pixel fill = pixelAt(picture, cx - 6, cy);
    EXPECT_NEAR(fill.r, 46, 3);
    EXPECT_NEAR(fill.g, 194, 3);
    EXPECT_NEAR(fill.b, 126, 3);
    // The red dot sits in the top corner on the trailing side.
    const bool rtl = std::string(language) == "ar";
    // The trailing side is on the right in English and on the left in Arabic. The last pixel of
    // the avatar is x + width - 1; x + width would already lie outside it.
    const int dotX = rtl ? a.get_x() : a.get_x() + a.get_width() - 1;
    const Pixel dot = pixelAt(picture, dotX, a.get_y());
    EXPECT_GT(dot.r, 180);
    EXPECT_LT(dot.g, 80);
    const int otherX = rtl ? a.get_x() + a.get_width() - 1 : a.get_x();
    // The opposite corner must not be reddish. The difference between red and green is compared
    // rather than fixed colours, so the check holds on whatever background the theme gives; on a
    // grey the difference is about 0.
    EXPECT_LT(pixelAt(picture, otherX, a.get_y()).r - pixelAt(picture, otherX, a.get_y()).g, 30);
    window.remove();
  }
}

TEST_F(NumbersStripTest, BadgesStayOffTheLettersAndClearOfTheNeighbouringAvatars) {
  const std::string work = addNumber("Work");
  const std::string family = addNumber("Family");
  const std::string home = addNumber("Home");
  // The values give badges of different widths: "3", "99+", a plain dot and "42". All four avatars
  // have one, and the two in the middle have neighbours on both sides.
  state.unreadByAccount = std::map<std::string, int>{{"main", 3}, {work, 120}, {family, -1}, {home, 42}};
  settle();
  for (const char* language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    prefs.language = std::string(language);
    settle();
    Gtk::OffscreenWindow window;
    NumbersStrip strip(accounts, state, prefs, commands);
    auto picture = draw(strip, window);
    ASSERT_TRUE(picture);
    // Kept as a picture per language, so a failure in the measurements below can be looked at.
    picture->save((test::artefacts() / (std::string("numbers-strip-badges-") + language + ".png")).string(), "png");
    const bool rtl = std::string(language) == "ar";
    const auto& avatars = strip.avatars();
    for (std::size_t i = 0; i < avatars.size(); ++i) {
      const NumberAvatar& avatar = *avatars[i];
      // The box is relative to the avatar, so it can be compared with the avatar's width and
      // circleX() as it is, but needs the avatar's origin added before it is compared with other
      // avatars.
      const Gdk::Rectangle badge = avatar.badgeBox();
      // An empty box would pass all the checks below without proving anything.
      ASSERT_GT(badge.get_width(), 0) << i;
      const Gtk::Allocation own = avatar.get_allocation();
      // Inside its own avatar across, on the trailing side of the letter.
      EXPECT_GE(badge.get_x(), 0) << i;
      EXPECT_LE(badge.get_x() + badge.get_width(), own.get_width()) << i;
      // The letter sits around circleX(), and four pixels on either side are kept free for it. In
      // Arabic the right end of the badge must stop before that zone; otherwise its left end must
      // start after it.
      if (rtl) {
        EXPECT_LE(badge.get_x() + badge.get_width(), avatar.circleX() - 4) << i << ": over the letter";
      } else {
        EXPECT_GE(badge.get_x(), avatar.circleX() + 4) << i << ": over the letter";
      }
      // Nowhere over another avatar.
      const Gdk::Rectangle placed(own.get_x() + badge.get_x(), own.get_y() + badge.get_y(), badge.get_width(),
                                  badge.get_height());
      // Compared with all the others and not just the next one, as a wide badge such as "99+"
      // could reach in either direction depending on the language.
      for (std::size_t j = 0; j < avatars.size(); ++j) {
        if (j == i) continue;
        const Gtk::Allocation other = avatars[j]->get_allocation();
        Gdk::Rectangle target(other.get_x(), other.get_y(), other.get_width(), other.get_height());
        EXPECT_FALSE(placed.intersects(target)) << "the badge of " << i << " reaches avatar " << j;
      }
    }
    window.remove();
  }
}

// Every letter meets WCAG AA on its circle: the shown number's on its full colour (white
// alone gave 1.7 to 3 to one on the palette's light colours), the others' on their faded
// circles, on a light and a dark theme.
TEST_F(NumbersStripTest, LettersOfEveryNumberReadOnTheirCircles) {
  // Every palette colour, and a colour text that is no colour (drawn in the system green).
  std::vector<std::string> colours(Accounts::palette.begin(), Accounts::palette.end());
  colours.push_back("not a colour");
  // Main stays the shown number and work the one not shown, so index 0 and index 1 stand for the
  // two looks throughout the loops below.
  accounts.recolor(Accounts::kMainID, colours.front());
  const std::string other = addNumber("Work");
  settle();
  auto settings = Gtk::Settings::get_default();
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark theme" : "light theme");
    // This setting belongs to the whole process, so it is put back at the end of the test. The
    // strip is built after the change and thus starts out with the theme under test.
    settings->property_gtk_application_prefer_dark_theme() = dark;
    settle();
    Gtk::OffscreenWindow window;
    NumbersStrip strip(accounts, state, prefs, commands);
    auto first = draw(strip, window);
    ASSERT_TRUE(first);
    for (bool shown : {true, false}) {
      SCOPED_TRACE(shown ? "the shown number" : "a number not shown");
      // The reference is kept while the number is recoloured many times, so this relies on the
      // strip updating its avatars in place and not replacing them.
      NumberAvatar& avatar = *strip.avatars()[shown ? 0 : 1];
      ASSERT_EQ(avatar.isActive(), shown);
      // What the avatar is drawn on: the theme's background under the bar's tint.
      const RgbColor bar = NumberImages::backgroundOf(avatar, 0.06);
      for (const std::string& colour : colours) {
        const RgbColor c = NumberImages::colour(colour);
        for (bool hover : {false, true}) {
          // The look is first judged as plain numbers, for both pointer states, without drawing.
          // The drawing below is then compared with the look without the pointer, which ties the
          // computed colours to the real pixels.
          const auto look = NumberAvatar::lookFor(c, shown, hover, bar);
          EXPECT_GE(HexColor::contrast(look.letter, look.fill), 4.5)
              << colour << (hover ? " under the pointer" : "") << ": the letter does not meet WCAG AA";
        }
        // And the avatar draws those very colours: the circle, and the letter's strongest pixel.
        accounts.recolor(shown ? std::string(Accounts::kMainID) : other, colour);
        const auto look = NumberAvatar::lookFor(c, shown, false, bar);
        const Gtk::Allocation a = avatar.get_allocation();
        const int cx = a.get_x() + static_cast<int>(avatar.circleX());
        const int cy = a.get_y() + a.get_height() / 2;
        // Three steps per channel are allowed for rounding and blending: a computed 0.5 is 127.5,
        // so a drawn 125 to 130 passes.
        auto near = [&](const Pixel& p) {
          return std::abs(p.r - look.fill.red * 255) <= 3 && std::abs(p.g - look.fill.green * 255) <= 3 &&
                 std::abs(p.b - look.fill.blue * 255) <= 3;
        };
        Glib::RefPtr<Gdk::Pixbuf> picture;
        // Starts as zeros, so the failure message has defined values even if no picture ever came.
        Pixel fill{};
        // The circle beside the letter, once the window has drawn the new colour.
        const bool drawn = test::spinUntil(
            [&] {
              window.queue_draw();
              picture = window.get_pixbuf();
              if (!picture) return false;
              fill = pixelAt(picture, cx - 7, cy);
              return near(fill);
            },
            60);
        ASSERT_TRUE(drawn) << colour << ": the circle is drawn in " << fill.r << "," << fill.g << "," << fill.b
                           << " rather than its look";
        // Searches 7 by 9 pixels around the centre, starting from the lowest possible ratio. The
        // letter is measured against the circle as drawn, not as computed, so the ratio is what a
        // reader really sees; its softened edges lower some pixels, hence the maximum.
        double strongest = 1;
        for (int y = cy - 4; y <= cy + 4; ++y) {
          for (int x = cx - 3; x <= cx + 3; ++x) {
            const Pixel p = pixelAt(picture, x, y);
            strongest = std::max(strongest, HexColor::contrast({p.r / 255.0, p.g / 255.0, p.b / 255.0},
                                                              {fill.r / 255.0, fill.g / 255.0, fill.b / 255.0}));
          }
        }
        EXPECT_GE(strongest, 4.5) << colour << ": the letter as drawn";
      }
    }
    // The strip is taken out before both go out of scope, and the next theme starts with a new
    // window.
    window.remove();
  }
  settings->property_gtk_application_prefer_dark_theme() = false;
}

}  // namespace
}  // namespace quvo
