// The Numbers pane on its own: one row per number with its colour, name and detail line,
// the add row up to the limit, the buttons and row menus giving their commands for their
// own number, and the list following every change made elsewhere.
#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/HexColor.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "settings/NumberMenuItems.h"
#include "settings/NumbersSettings.h"

#include "settings/RecordingCommands.h"
#include "settings/ViewTestSupport.h"
#include "support/FreshStores.h"
#include "support/VisibleText.h"
#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quvo {
namespace {

using test::itemNamed;
using test::settle;
using test::spinUntil;
using test::titles;

// Whether a widget is on screen: itself and every container up to the pane.
bool showing(Gtk::Widget& widget) { return widget.is_visible() && widget.get_mapped(); }

// The avatar as painted on white.
Cairo::RefPtr<Cairo::ImageSurface> paintAvatar(NumberRowAvatar& avatar) {
  // The surface must be filled with white first: a new RGB24 surface starts out black and keeps no
  // transparency, so the soft edge of the circle would otherwise blend into black. The widget
  // draws at the context's origin, so surface coordinates are the avatar's own, and it must
  // already have its size, which make() sees to. The flush completes the drawing before pixelOf
  // reads the bytes directly.
  const int size = NumberRowAvatar::kSize;
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, size, size);
  auto cr = Cairo::Context::create(surface);
  cr->set_source_rgb(1, 1, 1);
  cr->paint();
  gtk_widget_draw(GTK_WIDGET(avatar.gobj()), cr->cobj());
  surface->flush();
  return surface;
}

// One pixel of a painted avatar (native-endian BGRX).
RgbColor pixelOf(const Cairo::RefPtr<Cairo::ImageSurface>& surface, int x, int y) {
  // A pixel takes four bytes and a row takes get_stride() bytes, which may be more than four times
  // the width, so the row offset must use the stride. For x 4, y 2 the pixel starts at 2 * stride
  // + 16. Blue comes first in memory, so the red channel is p[2]. The channels come back as
  // fractions from 0 to 1, as HexColor::contrast takes them.
  const unsigned char* p = surface->get_data() + y * surface->get_stride() + 4 * x;
  return {p[2] / 255.0, p[1] / 255.0, p[0] / 255.0};
}

// The colour the avatar paints at a point left of its letter.
struct Rgb {
  int r, g, b;
};
Rgb avatarColour(NumberRowAvatar& avatar) {
  // The pixel four from the left edge at half height lies inside the circle but clear of the
  // letter. Rounding rather than truncating restores the exact byte: 247 / 255.0 * 255 may land
  // just below 247 and would be cut to 246.
  const RgbColor c = pixelOf(paintAvatar(avatar), 4, NumberRowAvatar::kSize / 2);
  return {static_cast<int>(std::lround(c.red * 255)), static_cast<int>(std::lround(c.green * 255)),
          static_cast<int>(std::lround(c.blue * 255))};
}

// The letter's contrast to its circle: the strongest of the pixels around the centre,
// against the circle beside the letter.
double letterContrast(NumberRowAvatar& avatar) {
  const int size = NumberRowAvatar::kSize;
  const auto surface = paintAvatar(avatar);
  const RgbColor circle = pixelOf(surface, 4, size / 2);
  // One is the lowest possible contrast ratio, that of two equal colours, so it is the neutral
  // start for a maximum.
  double strongest = 1;
  // The search covers 9 by 11 pixels around the centre. The maximum is taken because the edges of
  // a glyph are mixed with the circle and give a lower ratio; a pixel fully covered by a stroke
  // gives the letter's real colour, wherever in the box the glyph happens to have one.
  for (int y = size / 2 - 5; y <= size / 2 + 5; ++y) {
    for (int x = size / 2 - 4; x <= size / 2 + 4; ++x) {
      strongest = std::max(strongest, HexColor::contrast(pixelOf(surface, x, y), circle));
    }
  }
  return strongest;
}

// Each test gets fresh stores and recorded commands, and calls make() itself, so it can add
// numbers or set the language before the pane is built as well as after.
class NumbersSettingsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::startViews(); }

  void SetUp() override {
    L::load(prefs);
    settle();
  }
  // The window goes first and takes its managed pane with it, so the pane is gone before the
  // language changes and before the stores it was given are destroyed. The language returns to
  // English because L is used statically and is not a member of the fixture, so the Arabic test
  // could otherwise affect the next one. The raw pane pointer is not valid after this.
  void TearDown() override {
    window.reset();
    prefs.language = std::string("en");
    settle();
  }

  // Builds the pane in a real window, since showing() needs mapped widgets and the avatars need a
  // size before they can be painted. The window owns the pane through make_managed, and the
  // fixture keeps a plain pointer. row() and the tests' uses of pane are valid only after this
  // call.
  NumbersSettings& make() {
    window = std::make_unique<Gtk::Window>();
    pane = Gtk::make_managed<NumbersSettings>(prefs, accounts, state, commands.table);
    window->add(*pane);
    window->set_default_size(640, 600);
    window->show_all();
    EXPECT_TRUE(spinUntil([&] { return pane->get_mapped(); }));
    settle();
    return *pane;
  }
  // Needs room for one more number, as the result of add() is dereferenced directly; the tests
  // stay within four. The id is returned as a copy, so it stays usable after the list of accounts
  // changes.
  std::string addNumber(const std::string& name) { return accounts.add(name)->id; }
  // Looks the row up anew on each call, so a test does not hold on to a row the pane may have
  // replaced. An index past the end throws from at(), which fails the test instead of reading
  // beyond the list.
  NumberRow& row(std::size_t i) { return *pane->rows().at(i); }

  // The order of these members matters: stores is built from commands.table, and the references
  // below are bound to parts of stores. Members are destroyed in reverse, so a window still open
  // would go before the stores and the commands.
  test::RecordingCommands commands;
  test::FreshStores stores{commands.table};
  Preferences& prefs = stores.prefs;
  Accounts& accounts = stores.accounts;
  AppState& state = stores.state;
  std::unique_ptr<Gtk::Window> window;
  NumbersSettings* pane = nullptr;
};

// A number's letter meets WCAG AA on every colour of the palette, and on the system green
// of a colour text that is no colour: white alone gave 1.7 to 3 to one.
TEST_F(NumbersSettingsTest, TheLetterReadsOnEveryNumberColour) {
  make();
  std::vector<std::string> colours(Accounts::palette.begin(), Accounts::palette.end());
  colours.push_back("not a colour");
  for (const std::string& colour : colours) {
    // The same number is recoloured in place. The pane refreshes some time after the change, so
    // the wait on refreshPending() is needed before painting; without it the avatar could still
    // have the previous colour.
    accounts.recolor(Accounts::kMainID, colour);
    EXPECT_TRUE(spinUntil([&] { return !pane->refreshPending(); }));
    EXPECT_GE(letterContrast(row(0).avatar()), 4.5) << colour;
  }
}

TEST_F(NumbersSettingsTest, OneRowPerNumberAndTheAddRowUntilFour) {
  make();
  struct Step {
    std::size_t count;
    const char* add;  // the add button's title, none once the limit is reached
  };
  // The steps build on each other on one pane: each tops the accounts up to its count, so the add
  // row is seen changing its title after the first number and giving way to the limit text at the
  // fourth.
  const std::vector<Step> steps = {
      {1, "Add a Second WhatsApp Number…"},
      {2, "Add Another WhatsApp Number…"},
      {3, "Add Another WhatsApp Number…"},
      {4, nullptr},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.count);
    while (accounts.all().size() < step.count) addNumber("Number " + std::to_string(accounts.all().size() + 1));
    settle();
    // An assertion rather than an expectation, because the loop below indexes the rows by this
    // count.
    ASSERT_EQ(pane->rows().size(), step.count);
    for (std::size_t i = 0; i < step.count; ++i) {
      EXPECT_EQ(row(i).account(), accounts.all()[i]);
      EXPECT_TRUE(showing(row(i))) << i;
      EXPECT_EQ(row(i).name().get_text(), accounts.all()[i].name);
    }
    EXPECT_EQ(showing(pane->addButton()), step.add != nullptr);
    EXPECT_EQ(showing(pane->limitText()), step.add == nullptr);
    if (step.add) {
      EXPECT_EQ(pane->addLabel().get_text(), step.add);
    }
  }
  EXPECT_EQ(pane->limitText().get_text(), "Quvo R7 supports up to 4 numbers.");

  // A number that goes takes its row with it; the one after moves up.
  const std::string third = accounts.all()[2].id;
  // The id is passed as a copy, since the string inside the account goes away with the account
  // being removed.
  accounts.remove(std::string(accounts.all()[1].id));
  settle();
  ASSERT_EQ(pane->rows().size(), 3u);
  EXPECT_EQ(row(1).account().id, third);
  EXPECT_EQ(test::visibleText(row(1).detail().get_text()), "Ctrl+Super+2 to show")
      << "its shortcut moved with it";
  EXPECT_TRUE(showing(pane->addButton()));
  EXPECT_FALSE(showing(pane->limitText()));
  EXPECT_EQ(pane->numbersSection().footer().get_text(), NumbersSettings::footerText());
  EXPECT_NE(NumbersSettings::footerText().find("(Ctrl+Super+1–4)"), std::string::npos);
}

// The parts of a detail line have a fixed order: shown state or shortcut, then unread, then the
// first-number mark. A part that does not apply is left out together with its separator.
TEST_F(NumbersSettingsTest, TheDetailLineSaysWhichIsShownItsShortcutUnreadAndTheFirstNumber) {
  const std::string work = addNumber("Work");
  const std::string home = addNumber("Home");
  make();
  struct Case {
    const char* label;
    std::string shown;                 // the active id
    // A positive value is a count, a negative one means unread messages without a known count, and
    // a number that is absent has nothing to report.
    std::map<std::string, int> unread;  // what the pages reported
    bool dnd;
    std::vector<std::string> details;  // main, work, home
    std::vector<bool> showButtons;
  };
  // The cases run on one pane, so each also checks that nothing of the previous one remains. In
  // the second, main has -1 and reads "unread messages", home has 12 and reads "12 unread", and
  // work has no entry. The third reports values for all three numbers, yet none may appear because
  // Do Not Disturb is on.
  const std::vector<Case> cases = {
      {"first number shown",
       "main",
       {},
       false,
       {"Showing now · first number", "Ctrl+Super+2 to show", "Ctrl+Super+3 to show"},
       {false, true, true}},
      {"counts and a page without a count",
       work,
       {{"main", -1}, {home, 12}},
       false,
       {"Ctrl+Super+1 to show · unread messages · first number", "Showing now", "Ctrl+Super+3 to show · 12 unread"},
       {true, false, true}},
      {"Do Not Disturb hides every unread part",
       home,
       {{"main", 4}, {work, -3}, {home, 2}},
       true,
       {"Ctrl+Super+1 to show · first number", "Ctrl+Super+2 to show", "Showing now"},
       {true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    accounts.setActive(c.shown);
    state.unreadByAccount = c.unread;
    state.dnd = c.dnd;
    settle();
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(test::visibleText(row(i).detail().get_text()), c.details[i]) << i;
      EXPECT_EQ(showing(row(i).showButton()), c.showButtons[i]) << i;
      // The shown number is the one without a Show button, so the two must be opposite in each
      // row.
      EXPECT_EQ(row(i).isActive(), !c.showButtons[i]) << i;
    }
  }
}

TEST_F(NumbersSettingsTest, InArabicEveryTextOfThePaneIsTranslatedAndKeyNamesStay) {
  const std::string work = addNumber("Work");
  // The language is set before make(), so the pane is built in Arabic from the start rather than
  // switched to it.
  prefs.language = std::string("ar");
  settle();
  make();
  state.unreadByAccount = std::map<std::string, int>{{work, 3}};
  settle();
  EXPECT_EQ(test::visibleText(row(0).detail().get_text()),
            test::visibleText(L::t("Showing now") + " · " + L::t("first number")));
  // The expected lines are themselves put together with L::t, so a text without a translation
  // would match on both sides. This loop rules that out by requiring a result different from the
  // English key.
  for (const char* english : {"Showing now", "first number", "{} to show", "{} unread"}) {
    EXPECT_NE(L::t(english), english) << "the table has it in Arabic";
  }
  // The key names stay as the keyboard shows them.
  EXPECT_EQ(test::visibleText(row(1).detail().get_text()),
            test::visibleText(L::fill(L::t("{} to show"), {"Ctrl+Super+2"}) + " · " + L::fill(L::t("{} unread"), {"3"})));
  struct Text {
    std::string shown;
    // Null where the English wording is not compared; such a text is still checked for Arabic
    // script.
    const char* english;
  };
  const std::vector<Text> texts = {
      {pane->numbersSection().header().get_text(), "WhatsApp numbers"},
      {pane->addLabel().get_text(), "Add Another WhatsApp Number…"},
      {row(1).showButton().get_label(), "Show"},
      {row(1).menuButton().get_tooltip_text(), "Rename, colour, remove"},
      {pane->linkingText().get_text(), nullptr},
      {pane->numbersSection().footer().get_text(), nullptr},
  };
  for (const Text& t : texts) {
    if (t.english) {
      EXPECT_EQ(t.shown, L::t(t.english));
      EXPECT_NE(t.shown, t.english) << t.english << " has no Arabic";
    }
    // Every text of the pane is in Arabic script.
    EXPECT_NE(t.shown.find("\xD8"), std::string::npos) << t.shown;
  }
  EXPECT_EQ(pane->direction(), Gtk::TEXT_DIR_RTL);
  EXPECT_EQ(row(0).get_direction(), Gtk::TEXT_DIR_RTL);
}

TEST_F(NumbersSettingsTest, ButtonsAndRowMenusGiveTheirCommandsForTheirOwnNumber) {
  const std::string work = addNumber("Work");
  make();
  row(1).showButton().clicked();
  pane->addButton().clicked();
  // The recorder writes a command as its name, followed by the number's id where it has one, so
  // this checks the order and the target together.
  EXPECT_EQ(commands.calls, (std::vector<std::string>{"selectNumber " + work, "addNumber"}));

  // The shown first number: no Show item, no Remove item.
  row(0).menuButton().clicked();
  ASSERT_NE(row(0).menu(), nullptr);
  EXPECT_EQ(titles(*row(0).menu()),
            (std::vector<std::string>{"Rename…", "Colour", "-", "Reload", "Start Fresh (Sign In Again)…"}));
  row(0).menu()->popdown();

  struct Item {
    const char* title;
    std::string call;
  };
  // Work is not the shown number and not the first, so its menu has both the Show and the Remove
  // item. The titles carry the number's name, while the commands carry its id.
  const std::vector<Item> items = {
      {"Show Work", "selectNumber " + work},
      {"Rename…", "renameNumber " + work},
      {"Reload", "reloadNumber " + work},
      {"Start Fresh (Sign In Again)…", "startFresh " + work},
      {"Remove Work…", "removeNumber " + work},
  };
  for (const Item& item : items) {
    SCOPED_TRACE(item.title);
    // Cleared for each item, so the comparison below also fails if one item gives more than its
    // own command.
    commands.calls.clear();
    row(1).menuButton().clicked();
    ASSERT_NE(row(1).menu(), nullptr);
    Gtk::MenuItem* entry = itemNamed(*row(1).menu(), item.title);
    ASSERT_NE(entry, nullptr) << testing::PrintToString(titles(*row(1).menu()));
    entry->activate();
    row(1).menu()->popdown();
    EXPECT_EQ(commands.calls, std::vector<std::string>{item.call});
  }

  // A colour from the row's menu recolours its number, and the avatar follows.
  row(1).menuButton().clicked();
  Gtk::Widget* pink = nullptr;
  // Colour items are found by their widget name, which holds the hex text; the item's own label is
  // empty because the name of the colour sits in a child widget.
  for (Gtk::Widget* child : row(1).menu()->colours().get_children()) {
    if (child->get_name() == "#F783AC") pink = child;
  }
  ASSERT_NE(pink, nullptr);
  static_cast<Gtk::MenuItem*>(pink)->activate();
  row(1).menu()->popdown();
  EXPECT_EQ(accounts.find(work)->color, "#F783AC");
}

TEST_F(NumbersSettingsTest, TheListFollowsNamesColoursAndTheShownNumberChangedElsewhere) {
  const std::string work = addNumber("Work");
  make();
  struct Step {
    const char* label;
    std::function<void()> change;
    std::string name;  // of row 1
    Rgb colour;        // of row 1's avatar
    bool shown;        // row 1 is the shown number
  };
  // The changes add up: the renamed number keeps its blue, and the one shown from the toolbar
  // keeps the green left by the step before. Colours are listed as bytes, so #FFA94D becomes 0xFF,
  // 0xA9, 0x4D, and "orange", being no hex colour, falls back to 0x2E, 0xC2, 0x7E.
  const std::vector<Step> steps = {
      {"as added", [] {}, "Work", {0x4D, 0xAB, 0xF7}, false},
      {"renamed", [&] { accounts.rename(work, "Office"); }, "Office", {0x4D, 0xAB, 0xF7}, false},
      {"recoloured", [&] { accounts.recolor(work, "#FFA94D"); }, "Office", {0xFF, 0xA9, 0x4D}, false},
      {"not a colour: the system green", [&] { accounts.recolor(work, "orange"); }, "Office", {0x2E, 0xC2, 0x7E},
       false},
      {"shown from the toolbar", [&] { accounts.setActive(work); }, "Office", {0x2E, 0xC2, 0x7E}, true},
      {"a name that looks like a mark", [&] { accounts.rename(work, "{} & _Co"); }, "{} & _Co",
       {0x2E, 0xC2, 0x7E}, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    step.change();
    EXPECT_TRUE(spinUntil([&] { return !pane->refreshPending(); }));
    EXPECT_EQ(row(1).name().get_text(), step.name);
    const Rgb c = avatarColour(row(1).avatar());
    EXPECT_NEAR(c.r, step.colour.r, 2);
    EXPECT_NEAR(c.g, step.colour.g, 2);
    EXPECT_NEAR(c.b, step.colour.b, 2);
    EXPECT_EQ(showing(row(1).showButton()), !step.shown);
    // With two numbers exactly one is shown, so row 0 must offer its Show button just when row 1
    // does not.
    EXPECT_EQ(showing(row(0).showButton()), step.shown);
    const std::string detail = test::visibleText(row(1).detail().get_text());
    // rfind with start position 0 can match only at the very beginning, so this asks whether the
    // line starts with the phrase, whatever follows it.
    EXPECT_EQ(detail.rfind("Showing now", 0) == 0, step.shown) << detail;
  }
  // The run state alone: a page's count, then Do Not Disturb.
  state.unreadByAccount = std::map<std::string, int>{{"main", 7}};
  EXPECT_TRUE(spinUntil([&] { return !pane->refreshPending(); }));
  EXPECT_EQ(test::visibleText(row(0).detail().get_text()), "Ctrl+Super+1 to show · 7 unread · first number");
  // The count of 7 stays stored; only its part of the line has to go.
  state.dnd = true;
  EXPECT_TRUE(spinUntil([&] { return !pane->refreshPending(); }));
  EXPECT_EQ(test::visibleText(row(0).detail().get_text()), "Ctrl+Super+1 to show · first number");
}

}  // namespace
}  // namespace quvo
