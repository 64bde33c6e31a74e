// The quick controls: what each control shows for the settings and run state, what each
// one writes (and what it must leave alone), and the actions, which close the popover
// before they reach the application controller.
#include "model/AppState.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "settings/QuickControlsView.h"
#include "settings/ToolbarItems.h"
#include "support/ui/MainLoop.h"

#include "settings/RecordingCommands.h"
#include "settings/ViewTestSupport.h"
#include "support/FreshStores.h"
#include "support/ui/Input.h"
#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quvo {
namespace {

using test::ensureGtk;
using test::spinUntil;

using test::RecordingCommands;
using test::realClick;
using test::settle;

// Expected category sets are taken from the model, so a change to a preset's contents moves the
// expectations along with the view.
const BlurCategorySet kBalanced = presetCategories(PrivacyPreset::balanced);
const BlurCategorySet kStrict = presetCategories(PrivacyPreset::strict);

// The view, the command recorder and the close callback share one list, calls, so a test can check
// both what happened and in which order. User moves are checked right after the call, as they
// write at once; changes to settings or state need settle() before the view shows them.
class QuickControls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::startViews(); }

  // The settings these tests start from, on a fresh set of stores.
  void SetUp() override {
    // Language and privacy are not set here. The tests rely on fresh stores starting in English
    // with privacy on.
    L::load(prefs);
    prefs.categories = kStrict;
    prefs.blurStrength = 8.0;
    // The idle row's title shows this number, as in "After 90s of inactivity".
    prefs.idleSeconds = std::int64_t{90};
    prefs.peekKey = PeekKey::control;
    prefs.hiddenChatHashes = std::vector<std::string>{};
    prefs.revealOnHover = true;
    prefs.floatingEye = true;
    prefs.shieldOnDeactivate = true;
    prefs.shieldOnMouseExit = false;
    prefs.shieldOnIdle = true;
    prefs.hideFromCapture = true;
    settle();
    // The last argument is what the view calls to close its popover. Here it only leaves a "close"
    // entry in the list.
    view = std::make_unique<QuickControlsView>(prefs, state, stores.clock, commands.table, [this] { calls.push_back("close"); });
  }

  void TearDown() override {
    // The view goes first, and settle() then lets queued work run while the stores are still
    // there.
    view.reset();
    settle();
  }

  // Counts how often a setting is written from here on.
  template <typename T>
  int* countWrites(Setting<T>& setting) {
    // Shared by the watch and by m_counters, so the returned pointer stays valid for the whole
    // test.
    auto counter = std::make_shared<int>(0);
    // The watch follows one setting, so writes to others do not show up in the count. The newest
    // watch is the last in m_watches, which the blur strength test relies on.
    m_watches.push_back(setting.signalChanged().connect([counter] { ++*counter; }));
    m_counters.push_back(counter);
    return counter.get();
  }

  // The order of these members is needed: the recorder keeps the address of calls, the stores are
  // built with the recorder's table, and the view uses both.
  std::vector<std::string> calls;
  // A build without hiding the open chat.
  RecordingCommands commands{&calls, {Command::hideThisChat}};
  test::FreshStores stores{commands.table};
  Preferences& prefs = stores.prefs;
  AppState& state = stores.state;
  std::unique_ptr<QuickControlsView> view;
  std::vector<sigc::connection> m_watches;
  std::vector<std::shared_ptr<int>> m_counters;

  // The body runs before the members are destroyed, so the watches are cut while their settings
  // still exist.
  ~QuickControls() override {
    for (auto& w : m_watches) w.disconnect();
  }
};

// ---- Header, presets, tiles -------------------------------------------------------------------

TEST_F(QuickControls, HeaderPresetAndTilesFollowTheState) {
  // Adding one category and taking another away gives a set that equals no preset, which is what
  // makes the selection a custom one.
  BlurCategorySet custom = kStrict;
  custom.insert(BlurCategory::typing);
  custom.erase(BlurCategory::status);
  // An empty segment means that no preset button is lit. In each row blurring is true exactly when
  // privacy is on and nothing is shown by hand; the switch, the badge and the header symbol must
  // all agree with it.
  struct Case {
    const char* label;
    bool privacy;
    BlurCategorySet categories;
    bool clear;
    const char* status;
    std::optional<PrivacyPreset> segment;
    bool blurring;
  };
  // With privacy off the strict categories are still stored, yet the lit segment is off: the
  // switch decides before the categories do. When everything is shown by hand, the preset stays
  // lit although the blur switch is off.
  const std::vector<Case> cases = {
      {"privacy off", false, kStrict, false, "Nothing is blurred", PrivacyPreset::off, false},
      {"balanced", true, kBalanced, false, "Chat list, photos and statuses are private; open chats stay readable",
       PrivacyPreset::balanced, true},
      {"strict", true, kStrict, false, "Names, previews, photos, messages, media and statuses",
       PrivacyPreset::strict, true},
      {"maximum", true, presetCategories(PrivacyPreset::maximum), false, "Everything, including what you type",
       PrivacyPreset::maximum, true},
      {"custom", true, custom, false, "Custom selection", std::nullopt, true},
      {"shown by hand", true, kBalanced, true, "Showing everything until you click the eye again",
       PrivacyPreset::balanced, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    prefs.privacyEnabled = c.privacy;
    prefs.categories = c.categories;
    state.clear = c.clear;
    settle();
    EXPECT_EQ(view->status().get_text(), c.status);
    EXPECT_EQ(view->blurSwitch().get_active(), c.blurring);
    EXPECT_EQ(view->headerBadge().get_style_context()->has_class("blurring"), c.blurring);
    EXPECT_EQ(ToolbarItems::symbolOf(view->headerSymbol()), c.blurring ? "eye.slash.fill" : "eye.fill");
    for (PrivacyPreset p : kAllPrivacyPresets) {
      // Checks every button, so a second lit segment fails as well as a missing one.
      EXPECT_EQ(view->presetButton(p).get_active(), c.segment && *c.segment == p) << toString(p);
    }
    for (BlurCategory category : kAllBlurCategories) {
      // Lit while privacy is on and the category chosen; showing everything by hand does
      // not matter.
      const bool on = c.privacy && c.categories.count(category);
      EXPECT_EQ(view->tile(category).isOn(), on) << toString(category);
      EXPECT_EQ(view->tile(category).get_style_context()->has_class("on"), on);
    }
  }
  EXPECT_EQ(view->tile(BlurCategory::avatars).title().get_text(), "Photos");
  EXPECT_EQ(view->tile(BlurCategory::status).hint().get_text(), "Ctrl+6");
  EXPECT_EQ(view->tile(BlurCategory::names).get_tooltip_text(), detail(BlurCategory::names));
  EXPECT_EQ(ToolbarItems::symbolOf(view->tile(BlurCategory::typing).symbol()), "keyboard");
}

TEST_F(QuickControls, BlurSwitchClearsShowEverythingFirstAndOnlyThenSwitchesPrivacy) {
  // Both counters start before the first move, so the numbers checked below are totals for the
  // test up to that point.
  int* privacyWrites = countWrites(prefs.privacyEnabled);
  int* categoryWrites = countWrites(prefs.categories);

  // On while shown by hand: only show-everything ends; privacy is not written.
  state.clear = true;
  settle();
  // Setting a switch to the state it already has signals nothing in GTK, so it must be off for the
  // next line to count as a move.
  ASSERT_FALSE(view->blurSwitch().get_active());
  view->blurSwitch().set_active(true);
  EXPECT_FALSE(state.clear());
  EXPECT_EQ(*privacyWrites, 0);

  // Off: privacy off, show-everything untouched.
  state.clear = true;
  settle();
  // Turns the switch on first, which ends show-everything, so that turning it off below is a real
  // change.
  view->blurSwitch().set_active(true);
  settle();
  view->blurSwitch().set_active(false);
  EXPECT_FALSE(prefs.privacyEnabled());
  // The total is one: neither of the two moves to on has written privacy, and the move to off
  // wrote it once.
  EXPECT_EQ(*privacyWrites, 1);
  // Sets up the case where the switch has two things to undo, privacy being off and everything
  // being shown by hand.
  state.clear = true;
  settle();

  // On while privacy is off: both, and the categories stay as they were.
  view->blurSwitch().set_active(true);
  EXPECT_TRUE(prefs.privacyEnabled());
  EXPECT_FALSE(state.clear());
  EXPECT_EQ(prefs.categories(), kStrict);
  EXPECT_EQ(*categoryWrites, 0);
}

TEST_F(QuickControls, PresetSegmentsApplyTheirPresetAndTheChosenOneStaysChosen) {
  view->presetButton(PrivacyPreset::maximum).set_active(true);
  EXPECT_EQ(prefs.activePreset(), PrivacyPreset::maximum);
  settle();
  // The old segment goes dark with the redraw, hence the settle() before this check.
  EXPECT_FALSE(view->presetButton(PrivacyPreset::strict).get_active());

  view->presetButton(PrivacyPreset::off).set_active(true);
  EXPECT_FALSE(prefs.privacyEnabled());
  // Since the categories survive, switching privacy on again brings back the same selection.
  EXPECT_EQ(prefs.categories(), presetCategories(PrivacyPreset::maximum)) << "off keeps the categories";
  settle();

  // Clicking the chosen segment again chooses nothing else and writes nothing.
  int* writes = countWrites(prefs.privacyEnabled);
  // A click on a lit toggle button would normally turn it off, so this shows that the segment is
  // kept lit without going through the setting.
  view->presetButton(PrivacyPreset::off).clicked();
  settle();
  EXPECT_TRUE(view->presetButton(PrivacyPreset::off).get_active());
  EXPECT_EQ(*writes, 0);

  // From off, one click does two things: it switches privacy on and replaces the maximum
  // categories kept until now by the balanced ones.
  view->presetButton(PrivacyPreset::balanced).clicked();
  EXPECT_TRUE(prefs.privacyEnabled());
  EXPECT_EQ(prefs.categories(), kBalanced);
}

TEST_F(QuickControls, TilesTapTheirCategory) {
  prefs.privacyEnabled = false;
  // The two stored categories stay dark at first because a tile needs privacy on as well as its
  // category chosen.
  prefs.categories = BlurCategorySet{BlurCategory::names, BlurCategory::media};
  settle();
  for (BlurCategory c : kAllBlurCategories) EXPECT_FALSE(view->tile(c).isOn());
  // Privacy off: the tile's category is added and privacy switched on, so the tiles of
  // categories chosen before light up too.
  view->tile(BlurCategory::typing).clicked();
  settle();
  EXPECT_TRUE(prefs.privacyEnabled());
  EXPECT_TRUE(view->tile(BlurCategory::typing).isOn());
  EXPECT_TRUE(view->tile(BlurCategory::names).isOn());
  EXPECT_TRUE(view->tile(BlurCategory::media).isOn());
  // With privacy now on, a tap on a lit tile removes its category. From names, media and typing,
  // media and typing are left.
  view->tile(BlurCategory::names).clicked();
  settle();
  EXPECT_FALSE(view->tile(BlurCategory::names).isOn());
  EXPECT_EQ(prefs.categories(), (BlurCategorySet{BlurCategory::media, BlurCategory::typing}));
}

// ---- Strength, rows and peek --------------------------------------------------------------------

TEST_F(QuickControls, BlurStrengthShowsTheStoredValueAndOnlyTheSliderWritesIt) {
  struct Case {
    double stored;
    double slider;
    const char* text;
  };
  // The slider stops at 3 and 24, but the text shows the stored value with its fraction cut
  // towards zero: 57.25 stands at 24 and reads 57 px, and -4.7 stands at 3 and reads -4 px, where
  // rounding down would give -5.
  const std::vector<Case> cases = {
      {8.9, 8.9, "8 px"}, {3, 3, "3 px"}, {24, 24, "24 px"}, {57.25, 24, "57 px"}, {0.5, 3, "0 px"}, {-4.7, 3, "-4 px"},
  };
  int* writes = countWrites(prefs.blurStrength);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // The last watch is the one countWrites has just added. It is blocked only for the test's own
    // assignment and is open again before settle(), so a write made by the redraw would be
    // counted.
    m_watches.back().block();
    prefs.blurStrength = c.stored;
    m_watches.back().unblock();
    settle();
    EXPECT_DOUBLE_EQ(view->strength().get_value(), c.slider);
    EXPECT_EQ(view->strengthValue().get_text(), c.text);
    // The slider's range does not reach the stored value back: it stays as it was.
    EXPECT_EQ(prefs.blurStrength(), c.stored);
  }
  EXPECT_EQ(*writes, 0);
  // The slider has no whole-number step: 12.4 is stored as it is, and only the text shortens it to
  // 12.
  view->strength().set_value(12.4);
  EXPECT_DOUBLE_EQ(prefs.blurStrength(), 12.4);
  settle();
  EXPECT_EQ(view->strengthValue().get_text(), "12 px");
}

TEST_F(QuickControls, SettingRowsFollowAndWriteTheirSettings) {
  using Row = QuickControlsView::Row;
  // The capture row is left out because it does not follow its setting; it has a test of its own
  // below.
  const std::vector<std::pair<Row, Setting<bool>*>> rows = {
      {Row::revealOnHover, &prefs.revealOnHover},           {Row::floatingEye, &prefs.floatingEye},
      {Row::shieldOnDeactivate, &prefs.shieldOnDeactivate}, {Row::shieldOnMouseExit, &prefs.shieldOnMouseExit},
      {Row::shieldOnIdle, &prefs.shieldOnIdle},
  };
  // Each setting is turned three times: from outside, through the switch widget, and through
  // flip(). The first needs settle() before the row shows it, while the other two write at once.
  for (const auto& [which, setting] : rows) {
    SCOPED_TRACE(setting->key());
    SettingRow& row = view->row(which);
    EXPECT_EQ(row.toggle().get_active(), (*setting)());
    *setting = !(*setting)();
    settle();
    EXPECT_EQ(row.toggle().get_active(), (*setting)());
    row.toggle().set_active(!row.toggle().get_active());
    EXPECT_EQ((*setting)(), row.toggle().get_active());
    // Read before the flip, so the check does not depend on the value the setting started with.
    const bool before = (*setting)();
    row.flip();
    EXPECT_EQ((*setting)(), !before);
  }
  EXPECT_EQ(view->row(Row::revealOnHover).title().get_text(), "Reveal on hover");
  EXPECT_EQ(view->row(Row::shieldOnIdle).title().get_text(), "After 90s of inactivity");
  // The title is built from the setting, so a new number must show without the view being rebuilt.
  prefs.idleSeconds = std::int64_t{45};
  settle();
  EXPECT_EQ(view->row(Row::shieldOnIdle).title().get_text(), "After 45s of inactivity");
}

// Nothing keeps a window out of screen captures on Linux: the row says so, shows its switch
// off whatever is stored, and no click on it writes anything; the stored value stays for
// where it works.
TEST_F(QuickControls, TheCaptureRowIsOffAndOutOfReach) {
  Gtk::Window window;
  window.add(*view);
  window.show_all();
  // Real clicks need a mapped window and widgets with a size; a widget that has not been laid out
  // reports a width of 1.
  ASSERT_TRUE(spinUntil([&] { return window.get_mapped() && view->get_allocated_width() > 1; }));
  settle();
  SettingRow& row = view->row(QuickControlsView::Row::hideFromCapture);
  EXPECT_NE(std::string(row.title().get_text()).find("no effect on Linux"), std::string::npos);
  int* writes = countWrites(prefs.hideFromCapture);
  // With true stored, the switch must still look off. With false stored, a click that got through
  // would show up as a write of true.
  for (bool stored : {true, false}) {
    SCOPED_TRACE(stored);
    prefs.hideFromCapture = stored;
    settle();
    *writes = 0;
    EXPECT_FALSE(row.toggle().get_active());
    EXPECT_FALSE(row.toggle().is_sensitive());
    // title() hands out a const label while realClick takes a plain widget, hence the cast. The
    // label is not changed.
    for (Gtk::Widget* target : {static_cast<Gtk::Widget*>(const_cast<Gtk::Label*>(&row.title())),
                                static_cast<Gtk::Widget*>(&row.toggle())}) {
      realClick(*target, target->get_allocated_width() / 2, target->get_allocated_height() / 2);
    }
    // flip() is called directly and so does not pass through the insensitive widget. The row has
    // to refuse it by itself.
    row.flip();
    // Gives the clicks above time to arrive; without it a count of zero would prove little.
    settle();
    EXPECT_EQ(*writes, 0);
    EXPECT_EQ(prefs.hideFromCapture(), stored);
    EXPECT_FALSE(row.toggle().get_active());
  }
  // The view belongs to the fixture and outlives this local window, so it is taken out first.
  window.remove();
}

TEST_F(QuickControls, AClickAnywhereOnARowFlipsItsSettingOnce) {
  Gtk::Window window;
  window.add(*view);
  window.show_all();
  ASSERT_TRUE(spinUntil([&] { return window.get_mapped() && view->get_allocated_width() > 1; }));
  settle();
  SettingRow& row = view->row(QuickControlsView::Row::shieldOnMouseExit);
  // dx is measured from the target's left edge; the height is always the middle of the target.
  auto click = [&](Gtk::Widget& target, int dx) { realClick(target, dx, target.get_allocated_height() / 2); };
  int* writes = countWrites(prefs.shieldOnMouseExit);
  // On the title, on the empty middle and on the switch: one flip each.
  const std::vector<std::pair<Gtk::Widget*, int>> targets = {
      {const_cast<Gtk::Label*>(&row.title()), 4},
      {&row, row.get_allocated_width() / 2},
      {&row.toggle(), row.toggle().get_allocated_width() / 2},
  };
  // The setting starts as false, so the three clicks should leave it true, false and true.
  bool expected = prefs.shieldOnMouseExit();
  int n = 0;
  for (const auto& [target, dx] : targets) {
    click(*target, dx);
    ++n;
    expected = !expected;
    // Waits for at least n writes and not exactly n. If one click flipped the setting twice, the
    // wait would still end, and the exact check after settle() would report it.
    ASSERT_TRUE(spinUntil([&] { return *writes >= n; })) << "click " << n << " did not arrive";
    settle();
    EXPECT_EQ(*writes, n) << "click " << n << " flipped the setting more than once";
    // The value is checked as well as the count, since two flips would bring it back to where it
    // was.
    EXPECT_EQ(prefs.shieldOnMouseExit(), expected);
    EXPECT_EQ(row.toggle().get_active(), expected);
  }
  window.remove();
}

TEST_F(QuickControls, PeekPickerShowsAndWritesThePeekKey) {
  const std::vector<std::pair<PeekKey, std::string>> keys = {
      {PeekKey::off, "Off"}, {PeekKey::control, "Hold Ctrl"}, {PeekKey::option, "Hold Alt"}};
  for (const auto& [key, text] : keys) {
    prefs.peekKey = key;
    settle();
    EXPECT_EQ(view->peek().get_active_text(), text);
  }
  // The loop ends on the Alt key, so choosing off is a real change. Entries are picked by id here,
  // which does not depend on the displayed text.
  view->peek().set_active_id("off");
  EXPECT_EQ(prefs.peekKey(), PeekKey::off);
}

// ---- Hidden chats ---------------------------------------------------------------------------------

TEST_F(QuickControls, HiddenChatButtonsAndNoteFollowTheHiddenChats) {
  // SetUp stores an empty list of hidden chats, so there is nothing to show yet.
  EXPECT_FALSE(view->showHidden().get_sensitive());
  EXPECT_EQ(view->note().get_text(),
            "Open a chat, then Hide This Chat. It becomes a locked row with no name, photo or preview.");
  // The fixture's recorder is built without the hideThisChat command, and the button follows from
  // that.
  EXPECT_FALSE(view->hideChat().get_sensitive()) << "nothing offers hiding the open chat";

  prefs.hiddenChatHashes = std::vector<std::string>{"a", "b", "c"};
  settle();
  EXPECT_TRUE(view->showHidden().get_sensitive());
  EXPECT_EQ(view->note().get_text(), "3 hidden · Show Hidden Chats asks for your password and lasts 5 minutes.");
  EXPECT_EQ(view->showHiddenLabel().get_text(), "Show Hidden Chats");
  EXPECT_EQ(ToolbarItems::symbolOf(view->showHiddenSymbol()), "eye");
  view->showHidden().clicked();
  // The whole list is compared, so an extra command or a close that came second would fail.
  EXPECT_EQ(calls, (std::vector<std::string>{"close", "revealHiddenChats"}));

  // The same button now does the reverse. Its label, symbol and command all depend on this one
  // state value.
  state.hiddenChatsRevealed = true;
  settle();
  EXPECT_EQ(view->showHiddenLabel().get_text(), "Hide Them Again");
  EXPECT_EQ(ToolbarItems::symbolOf(view->showHiddenSymbol()), "eye.slash");
  calls.clear();
  view->showHidden().clicked();
  EXPECT_EQ(calls, (std::vector<std::string>{"close", "rehideHiddenChats"}));

  // This recorder leaves no command out, so the button for the open chat becomes usable. It writes
  // to the same list as the fixture's.
  RecordingCommands hiding(&calls);
  // The new view is built before the assignment destroys the old one, so both exist for a moment.
  view = std::make_unique<QuickControlsView>(prefs, state, stores.clock, hiding.table, [this] { calls.push_back("close"); });
  prefs.hiddenChatHashes = std::vector<std::string>{"a"};
  settle();
  ASSERT_TRUE(view->hideChat().get_sensitive());
  calls.clear();
  view->hideChat().clicked();
  EXPECT_EQ(calls, (std::vector<std::string>{"close", "hideThisChat"}));
  // The recorder is local to this test. The view uses its table and must go before it does, which
  // TearDown would be too late for.
  view.reset();
}

// ---- Actions ----------------------------------------------------------------------------------------

TEST_F(QuickControls, ActionsCloseThePopoverFirstThenReachTheController) {
  // The buttons belong to the current view, so these pointers hold only as long as it is not
  // replaced.
  const std::vector<std::pair<Gtk::Button*, std::string>> actions = {
      {&view->chatTools(), "showChatTools"},
      {&view->coverWindow(), "coverNow"},
      {&view->lock(), "lockNow"},
      {&view->settings(), "openSettings"},
  };
  for (const auto& [button, command] : actions) {
    // Emptied for each button, so the comparison sees just the two entries that button caused.
    calls.clear();
    button->clicked();
    EXPECT_EQ(calls, (std::vector<std::string>{"close", command}));
  }
  EXPECT_EQ(view->coverWindow().get_tooltip_text(), "Covers the whole window until you click (Shift+Ctrl+H)");
}

TEST_F(QuickControls, LanguageButtonNamesTheOtherLanguageAndSwitchesToIt) {
  // The button names the language it leads to, written in that language: Arabic while the view is
  // English, and English after the switch.
  EXPECT_EQ(view->language().get_tooltip_text(), "العربية");
  EXPECT_EQ(dynamic_cast<Gtk::Label*>(view->language().get_child())->get_text(), "ع");
  view->language().clicked();
  // Switching the language sends no command. The view closes the popover and writes the setting
  // itself.
  EXPECT_EQ(calls, (std::vector<std::string>{"close"}));
  EXPECT_EQ(prefs.language(), "ar");
  settle();
  EXPECT_EQ(view->language().get_tooltip_text(), "English");
  EXPECT_EQ(dynamic_cast<Gtk::Label*>(view->language().get_child())->get_text(), "E");
  // The second click leads back, which shows that the button follows the current language and not
  // a fixed target.
  view->language().clicked();
  EXPECT_EQ(prefs.language(), "en");
}

// ---- Size, direction and pictures ------------------------------------------------------------------

TEST_F(QuickControls, Is372PointsWideAndMirroredUnderArabicAndRendersForReview) {
  prefs.hiddenChatHashes = std::vector<std::string>{"a", "b"};
  prefs.categories = kBalanced;
  settle();
  // The theme preference belongs to the whole process and not to this view, so it is put back at
  // the end for the tests that follow.
  auto settings = Gtk::Settings::get_default();
  for (bool dark : {false, true}) {
    settings->property_gtk_application_prefer_dark_theme() = dark;
    for (const char* language : {"en", "ar"}) {
      SCOPED_TRACE(language);
      prefs.language = std::string(language);
      settle();
      // A new view is built for each language and theme. Its close callback does nothing, as no
      // button is clicked here.
      QuickControlsView controls(prefs, state, stores.clock, commands.table, [] {});
      const bool rtl = std::string(language) == "ar";
      EXPECT_EQ(controls.get_direction(), rtl ? Gtk::TEXT_DIR_RTL : Gtk::TEXT_DIR_LTR);
      // An offscreen window lays out and draws its content without showing it, and lets the
      // picture be read back.
      Gtk::OffscreenWindow window;
      window.add(controls);
      window.show_all();
      settle();
      // There may be no picture until the window has been drawn, so this waits for one as well as
      // for a real width.
      spinUntil([&] { return window.get_pixbuf() && controls.get_allocated_width() > 1; });
      settle();
      EXPECT_EQ(window.get_allocated_width(), QuickControlsView::kWidth);
      // The first tile is on the leading side.
      const int names = controls.tile(BlurCategory::names).get_allocation().get_x();
      const int avatars = controls.tile(BlurCategory::avatars).get_allocation().get_x();
      // The names tile comes before the avatars tile in reading order: its x is smaller in English
      // and larger in Arabic.
      EXPECT_EQ(names < avatars, !rtl);
      // Gives four names, for example quick-controls-en and quick-controls-ar-dark, so no picture
      // overwrites another.
      const std::string name = std::string("quick-controls-") + language + (dark ? "-dark" : "");
      if (auto pixbuf = window.get_pixbuf()) pixbuf->save((test::artefacts() / (name + ".png")).string(), "png");
      const int zoom = 2;
      auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, window.get_allocated_width() * zoom,
                                                 window.get_allocated_height() * zoom);
      auto cr = Cairo::Context::create(surface);
      // Scaling the context makes the widgets draw themselves at double size, so text stays sharp
      // where an enlarged copy of the first picture would be blurred.
      cr->scale(zoom, zoom);
      gtk_widget_draw(GTK_WIDGET(window.gobj()), cr->cobj());
      // Pending drawing has to reach the surface before its pixels are read.
      surface->flush();
      auto large =
          Glib::wrap(gdk_pixbuf_get_from_surface(surface->cobj(), 0, 0, surface->get_width(), surface->get_height()));
      large->save((test::artefacts() / (name + "-x2.png")).string(), "png");
      // Takes the view out before both locals are destroyed at the end of the round.
      window.remove();
    }
  }
  settings->property_gtk_application_prefer_dark_theme() = false;
  prefs.language = std::string("en");
}

}  // namespace
}  // namespace quvo
