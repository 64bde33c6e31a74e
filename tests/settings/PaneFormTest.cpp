// The settings panes' shared form: values in texts, rows bound to settings in both
// directions, a redraw that never writes, values outside a slider's range, rows disabled
// by a condition, texts that follow the language and the direction fixed by it.
#include "model/L.h"
#include "model/Preferences.h"
#include "platform/SelfTranslating.h"
#include "settings/PaneForm.h"

#include "settings/ViewTestSupport.h"
#include "support/FreshStores.h"
#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace quvo {
namespace {

using test::settle;

// The fill calls run while the table is being built, and the loop only compares their results. A
// mark is the pair {}.
TEST(PaneFormFill, ValuesGoIntoTheMarksInOrderAndNeverMore) {
  struct Case {
    const char* label;
    std::string translated;
    std::string expected;
    std::string got;
  };
  // The case with a mark inside a value fixes where the search goes on. Filling "{}-{}" with "{}"
  // and "z" must give "{}-z", because the search continues after the inserted text; starting again
  // from the front would fill the inserted mark and give "z-{}". Whole doubles lose their
  // fraction, so 150.0 becomes 150 while 8.5 stays as it is.
  const std::vector<Case> cases = {
      {"one value, one mark", "{} px", "8 px", PaneForm::fill("{} px", 8)},
      {"a translation without a mark shows alone", "Paused", "Paused", PaneForm::fill("Paused", "08:00")},
      {"three values, two marks: the third is dropped", "{} of {}", "1 of 2", PaneForm::fill("{} of {}", 1, 2, 3)},
      {"two marks, one value: the second mark stays", "{} and {}", "a and {}", PaneForm::fill("{} and {}", "a")},
      {"marks are taken in the translated order", "قبل {} بعد {}", "قبل x بعد 7",
       PaneForm::fill("قبل {} بعد {}", "x", 7)},
      {"a value holding a mark is not filled in turn", "{}-{}", "{}-z", PaneForm::fill("{}-{}", "{}", "z")},
      {"numbers are plain decimal digits", "{} {} {}", "150 8.5 -3", PaneForm::fill("{} {} {}", 150.0, 8.5, -3)},
      {"large whole numbers keep every digit", "{}", "1800000", PaneForm::fill("{}", std::int64_t{1800000})},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.label;
}

// Each test gets new stores and builds its form with make(), at a moment it picks itself, because
// the form takes its direction from the language set at that time.
class PaneFormTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite creates a widget.
  static void SetUpTestSuite() { test::startViews(); }

  // The language is set after the texts are loaded, and settle() lets whatever that change queued
  // run before a test builds its form.
  void SetUp() override {
    L::load(prefs);
    prefs.language = std::string("en");
    settle();
  }
  // The watches and the form go before the language is put back, so that last write is neither
  // counted nor drawn by a form that is about to die.
  void TearDown() override {
    for (auto& w : m_watches) w.disconnect();
    form.reset();
    prefs.language = std::string("en");
    settle();
  }

  // A second call replaces the form, so references to sections or rows of the earlier one must not
  // be used afterwards.
  void make() {
    form = std::make_unique<PaneForm>(prefs);
    form->show_all();
  }

  // Counts every write to the store from here on.
  int* countWrites() {
    // The counter is shared by the watch and by m_counters, so the returned pointer stays valid
    // until the fixture is destroyed, even once the watch is disconnected.
    auto counter = std::make_shared<int>(0);
    // This signal belongs to the store as a whole, so a write to an unrelated setting is counted
    // too.
    m_watches.push_back(prefs.signalWillChange().connect([counter] { ++*counter; }));
    m_counters.push_back(counter);
    return counter.get();
  }

  // The member order matters: prefs refers into stores, and the form is bound to prefs, so stores
  // must be built first and destroyed last.
  test::FreshStores stores;
  Preferences& prefs = stores.prefs;
  std::unique_ptr<PaneForm> form;
  std::vector<sigc::connection> m_watches;
  std::vector<std::shared_ptr<int>> m_counters;
};

TEST_F(PaneFormTest, EachRowWritesWhatTheUserChoseAndRedrawsWhatOthersWrote) {
  make();
  auto& section = form->section("Look & feel", "A footer");
  auto& toggle = section.add<SwitchRow>("Animate blurring and revealing", "", prefs.animations);
  // The slider knows its setting only through the two functions from PaneBind, while a switch row
  // takes the setting itself.
  auto& slider = section.add<SliderRow>("Hover delay", SliderRow::Range{0, 800, 50}, PaneBind::read(prefs.hoverDelay),
                                        PaneBind::write(prefs.hoverDelay), SliderRow::wholeNumber("{} ms"), 56);
  auto& minutes = section.add<SliderRow>("Minutes", SliderRow::Range{1, 60, 1}, PaneBind::read(prefs.lockIdleMinutes),
                                         PaneBind::write(prefs.lockIdleMinutes), SliderRow::wholeNumber("{} min"), 56);
  // A picker works with positions, and this list turns them into values: position 2 is
  // PeekKey::option and has the label "Hold Alt". The list and the choices must keep the same
  // order and length.
  const std::vector<PeekKey> keys = {PeekKey::off, PeekKey::control, PeekKey::option};
  auto& menu = section.add<PickerRow>("Peek at everything", PickerRow::Style::menu,
                                      std::vector<PickerRow::Choice>{{"Off"}, {"Hold Ctrl"}, {"Hold Alt"}},
                                      PaneBind::pickRead(prefs.peekKey, keys), PaneBind::pickWrite(prefs.peekKey, keys));
  const std::vector<NotificationContent> contents = {NotificationContent::full, NotificationContent::senderOnly,
                                                     NotificationContent::hidden};
  auto& segments = section.add<PickerRow>(
      "Show", PickerRow::Style::segmented, std::vector<PickerRow::Choice>{{"Full"}, {"Name"}, {"Nothing"}},
      PaneBind::pickRead(prefs.notificationContent, contents), PaneBind::pickWrite(prefs.notificationContent, contents));
  // Fills the widgets from the settings at once, so that the moves below start from what is
  // stored.
  form->refresh();

  // The user's moves.
  toggle.toggle().set_active(!prefs.animations());
  // There is no settle() between the move and the check: a row writes its setting while the
  // widget's own change signal is being handled. Only the opposite direction waits for the main
  // loop.
  EXPECT_FALSE(prefs.animations()) << "the switch wrote its setting";
  // With steps of 50, 137 lies between 100 and 150 and is nearer to 150, so both the setting and
  // the slider itself end at 150.
  slider.slider().set_value(137);
  EXPECT_EQ(prefs.hoverDelay(), 150) << "a move lands on the step";
  EXPECT_EQ(slider.slider().get_value(), 150);
  minutes.slider().set_value(7.4);
  EXPECT_EQ(prefs.lockIdleMinutes(), 7) << "a whole-number setting gets a whole number";
  menu.pick(2);
  EXPECT_EQ(prefs.peekKey(), PeekKey::option);
  segments.pick(2);
  EXPECT_EQ(prefs.notificationContent(), NotificationContent::hidden);
  // The second pick of the same segment matters because a plain toggle button would go dark when
  // clicked again.
  segments.pick(2);
  EXPECT_TRUE(segments.segment(2).get_active()) << "clicking the lit segment keeps it lit";
  EXPECT_EQ(prefs.notificationContent(), NotificationContent::hidden);

  // Changes from elsewhere show on the next turn.
  prefs.animations = true;
  prefs.hoverDelay = 400.0;
  prefs.peekKey = PeekKey::off;
  prefs.notificationContent = NotificationContent::full;
  // The writes above have only queued a redraw. The widgets are compared after settle() has let it
  // run.
  EXPECT_TRUE(form->refreshPending());
  settle();
  EXPECT_TRUE(toggle.toggle().get_active());
  EXPECT_EQ(slider.slider().get_value(), 400);
  EXPECT_EQ(slider.valueText().get_text(), "400 ms");
  EXPECT_EQ(menu.shown(), 0);
  EXPECT_EQ(segments.shown(), 0);
  EXPECT_FALSE(segments.segment(2).get_active());

  // None of that redrawing wrote anything back.
  int* writes = countWrites();
  prefs.hoverDelay = 250.0;  // one write of our own, between steps
  settle();
  EXPECT_EQ(*writes, 1);
  EXPECT_EQ(prefs.hoverDelay(), 250) << "shown as it is, not put on the step";
}

TEST_F(PaneFormTest, RowTitlesStartOnOneLineInBothDirections) {
  // The language has to be in place before make(), since a form keeps the direction it was built
  // with.
  for (const char* language : {"en", "ar"}) {
    prefs.language = std::string(language);
    settle();
    make();
    auto& section = form->section("Look & feel");
    auto& plain = section.add<SwitchRow>("Animate blurring and revealing", "", prefs.animations);
    auto& twoLines = section.add<SwitchRow>("Privacy Blur", "Blur strength", prefs.privacyEnabled);
    auto& labelled = section.add<LabelledRow>("Notifications");
    auto& slider = section.add<SliderRow>("Hover delay", SliderRow::Range{0, 800, 50}, PaneBind::read(prefs.hoverDelay),
                                          PaneBind::write(prefs.hoverDelay), SliderRow::wholeNumber("{} ms"), 56);
    // A row with something in front of its title (a category's symbol) starts after it.
    auto& withSymbol = section.add<SwitchRow>("Names", "", prefs.floatingEye);
    Gtk::Image symbol;
    // The fixed width makes the expected offset computable: 22 for the symbol plus 10 for the
    // spacing gives the 32 checked below.
    symbol.set_size_request(22, -1);
    withSymbol.leading().pack_start(symbol, Gtk::PACK_SHRINK);
    Gtk::Window window;
    window.set_default_size(640, 600);
    window.add(*form);
    window.show_all();
    form->refresh();
    // A widget that has not been laid out yet reports a width of 1, so positions mean nothing
    // before this.
    ASSERT_TRUE(test::spinUntil([&] { return plain.title().get_allocated_width() > 1; }, 60));
    settle();
    const bool rtl = std::string(language) == "ar";
    // The edge a title starts from, in the form's coordinates.
    auto start = [&](Gtk::Label& title) {
      // The translated point is the label's left edge. Under Arabic a title starts at its right
      // edge, so the width is added: a label at 500 that is 120 wide starts at 620.
      int x = 0;
      int y = 0;
      title.translate_coordinates(*form, 0, 0, x, y);
      return rtl ? x + title.get_allocated_width() : x;
    };
    // A change of direction is laid out on the window's next frames, not at once.
    auto aligned = [&] {
      // The labelled row's title is the reference that the others are measured against.
      const int edge = start(labelled.title());
      return start(plain.title()) == edge && start(twoLines.title()) == edge && start(slider.title()) == edge &&
             std::abs(start(withSymbol.title()) - edge) == 22 + 10;
    };
    // The result is not checked here, because the expectations below repeat each part and name the
    // row that is off.
    test::spinUntil(aligned);
    const int edge = start(labelled.title());
    EXPECT_EQ(start(plain.title()), edge) << language << ": a switch row's title";
    EXPECT_EQ(start(twoLines.title()), edge) << language << ": a two-line switch row's title";
    EXPECT_EQ(start(slider.title()), edge) << language << ": a slider row's title";
    // The absolute value covers both directions: the title moves right by 32 in English and left
    // by 32 in Arabic.
    EXPECT_EQ(std::abs(start(withSymbol.title()) - edge), 22 + 10) << language << ": after the symbol and the spacing";
    // The form is taken out of the local window before it is destroyed.
    window.remove();
    form.reset();
  }
}

TEST_F(PaneFormTest, AValueOutsideTheRangeShowsAtTheBoundAndStaysStoredUntilTheUserMoves) {
  struct Case {
    const char* label;
    double stored;
    double shownAt;
    const char* text;
  };
  // The text comes from the stored value and not from the slider: with 30 stored the slider stops
  // at 24 while the text says 30 px. The text cuts the fraction off instead of rounding, so 8.9
  // reads 8 px. This range names no step, which lets the slider stand at 8.9.
  const std::vector<Case> cases = {
      {"above the range", 30.0, 24.0, "30 px"},
      {"below the range", 1.5, 3.0, "1 px"},
      {"a fraction is dropped from the text only", 8.9, 8.9, "8 px"},
  };
  for (const Case& c : cases) {
    // Stored before the counting starts, so the test's own write does not spoil the expected zero.
    prefs.blurStrength = c.stored;
    make();
    int* writes = countWrites();
    auto& slider = form->section().add<SliderRow>("Blur strength", SliderRow::Range{3, 24},
                                                  PaneBind::read(prefs.blurStrength), PaneBind::write(prefs.blurStrength),
                                                  SliderRow::wholeNumber("{} px"), 44);
    form->refresh();
    settle();
    EXPECT_DOUBLE_EQ(slider.slider().get_value(), c.shownAt) << c.label;
    EXPECT_EQ(slider.valueText().get_text(), c.text) << c.label;
    EXPECT_DOUBLE_EQ(prefs.blurStrength(), c.stored) << c.label;
    EXPECT_EQ(*writes, 0) << c.label << ": showing the slider wrote the setting";
    // 12 lies inside the range and differs from all three shown positions, so the slider really
    // changes and signals it.
    slider.slider().set_value(12);
    EXPECT_DOUBLE_EQ(prefs.blurStrength(), 12) << c.label << ": the user's move is written";
    // Disconnecting keeps this round's counter from seeing the next round's writes. The
    // connections stay in the list, and disconnecting them again in TearDown does nothing.
    for (auto& w : m_watches) w.disconnect();
  }
}

TEST_F(PaneFormTest, ARowIsDisabledWhileItsConditionFailsAndKeepsItsValue) {
  prefs.revealOnHover = true;
  prefs.notificationSound = true;
  prefs.hoverDelay = 300.0;
  make();
  auto& section = form->section();
  auto& slider = section.add<SliderRow>("Hover delay", SliderRow::Range{0, 800, 50}, PaneBind::read(prefs.hoverDelay),
                                        PaneBind::write(prefs.hoverDelay), SliderRow::wholeNumber("{} ms"), 56);
  // The calls chain, and the conditions add up: the row is enabled only while both hold.
  slider.enableWhen([this] { return prefs.revealOnHover(); }).enableWhen([this] { return prefs.notificationSound(); });
  form->refresh();
  struct Case {
    bool hover;
    bool sound;
    bool sensitive;
  };
  // Each condition fails once on its own, so a row that obeyed only the first or only the last one
  // would be caught.
  for (const Case& c : std::vector<Case>{{true, true, true}, {false, true, false}, {true, false, false}}) {
    prefs.revealOnHover = c.hover;
    prefs.notificationSound = c.sound;
    settle();
    EXPECT_EQ(slider.get_sensitive(), c.sensitive) << c.hover << c.sound;
    // A disabled row still shows its value. 300 is a multiple of the step, so it can be compared
    // exactly.
    EXPECT_EQ(slider.slider().get_value(), 300);
    EXPECT_EQ(prefs.hoverDelay(), 300);
  }
}

TEST_F(PaneFormTest, TextsFollowTheLanguageWithoutRebuildingAndTheDirectionStaysAsBuilt) {
  make();
  auto& section = form->section("Blur", "");
  auto& row = section.add<SwitchRow>("Privacy Blur", "Blur strength", prefs.privacyEnabled);
  // The second choice carries a flag that marks its text as literal. Both say "Off", so after the
  // language changes the two segments show the difference. The picker itself is inert: it reads
  // position 0 and ignores what is picked.
  auto& picker = section.add<PickerRow>("Preset", PickerRow::Style::segmented,
                                        std::vector<PickerRow::Choice>{{"Off"}, {"Off", true}},
                                        [] { return std::optional<int>(0); }, [](int) {});
  // The button is in no section, so its label can come only from bindText.
  Gtk::Button button;
  form->bindText(button, "Preset");
  form->refresh();
  EXPECT_TRUE(isSelfTranslating(G_OBJECT(form->gobj()))) << "the live sweep must leave the pane to itself";
  EXPECT_EQ(row.title().get_text(), "Privacy Blur");

  prefs.language = std::string("ar");
  settle();
  EXPECT_EQ(row.title().get_text(), L::t("Privacy Blur"));
  // Without this check the line above would also pass if the lookup merely handed back the English
  // key.
  EXPECT_NE(row.title().get_text(), "Privacy Blur") << "the table has this text in Arabic";
  EXPECT_EQ(row.subtitle().get_text(), L::t("Blur strength"));
  EXPECT_EQ(section.header().get_text(), L::t("Blur"));
  EXPECT_EQ(picker.segment(0).get_label(), L::t("Off"));
  EXPECT_EQ(picker.segment(1).get_label(), "Off") << "a literal entry is shown as written";
  EXPECT_EQ(button.get_label(), L::t("Preset"));
  EXPECT_EQ(row.get_direction(), Gtk::TEXT_DIR_LTR) << "the direction is fixed when the form is made";

  struct Case {
    const char* language;
    Gtk::TextDirection direction;
  };
  // Only the exact code "ar" turns the form right to left here; the regional "ar-AE" stays left to
  // right, like "fr".
  for (const Case& c : std::vector<Case>{{"ar", Gtk::TEXT_DIR_RTL}, {"en", Gtk::TEXT_DIR_LTR},
                                         {"ar-AE", Gtk::TEXT_DIR_LTR}, {"fr", Gtk::TEXT_DIR_LTR}}) {
    prefs.language = std::string(c.language);
    settle();
    make();
    auto& r = form->section("Blur").add<SwitchRow>("Privacy Blur", "", prefs.privacyEnabled);
    form->refresh();
    EXPECT_EQ(form->direction(), c.direction) << c.language;
    // GTK does not pass a widget's direction on to its children, so the form's own direction would
    // not prove this.
    EXPECT_EQ(r.toggle().get_direction(), c.direction) << c.language << ": widgets inside the form";
  }
}

}  // namespace
}  // namespace quvo
