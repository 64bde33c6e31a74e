// The Appearance and General panes of the settings window: every control writes its
// setting and nothing else, the rows follow the stored values (also when they change
// elsewhere), showing a pane writes nothing, the picture chooser offers pictures only and
// imports with the wallpaper rule, the download folder chooser, the two troubleshooting
// commands, and opening at login with its failure shown.
#include "model/HexColor.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "model/ThemePreset.h"
#include "model/Wallpaper.h"
#include "settings/AppearanceSettings.h"
#include "settings/GeneralSettings.h"
#include "settings/PaneExtras.h"
#include "settings/ThemeSwatch.h"

#include "settings/RecordingCommands.h"
#include "settings/ViewTestSupport.h"
#include "support/FreshStores.h"
#include "support/ManualClock.h"
#include "support/RecordingPanels.h"
#include "support/TestHome.h"
#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace quvo {
namespace {

namespace fs = std::filesystem;
using PaneExtras::rowShown;
using test::settle;
using test::spinUntil;

// Works the widgets of the two panes and checks the stored preferences, then changes preferences
// and checks the widgets. A test builds its pane with makeAppearance or makeGeneral, acts on it,
// and calls settle before it reads rows or labels, because the pane redraws from the main loop.
// Preferences, clock, file panels and commands belong to the fixture and are new for each test,
// while the wallpaper picture and the autostart entry are real files that SetUp has to clear.
// Members are declared in the order they depend on each other, with the panes after what they are
// built from.
class AppearanceGeneralTest : public ::testing::Test {
 protected:
  // Runs once, ahead of the first SetUp, since every test here makes widgets.
  static void SetUpTestSuite() { test::startViews(); }

  void SetUp() override {
    L::load(prefs);
    std::error_code ec;
    // The picture's path does not depend on the test, and the picture test expects none to be set
    // at first. With the error code a failed removal does not throw.
    fs::remove(Wallpaper::imageURL(), ec);
    autostart = test::testHome() / "autostart-of" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Takes away a plain file as well as a folder, which matters because the open-at-login test
    // puts a file in this place.
    fs::remove_all(autostart);
    settle();
  }
  // The watches are cut first, so that nothing written while a pane goes away is recorded. The
  // panes are then destroyed here, while the preferences, commands and panels they were built with
  // still exist.
  void TearDown() override {
    for (auto& w : m_watches) w.disconnect();
    appearance.reset();
    general.reset();
    settle();
  }

  // A second call replaces the pane, and a reference from the first call is then no longer valid.
  AppearanceSettings& makeAppearance() {
    appearance = std::make_unique<AppearanceSettings>(prefs, clock, panels);
    appearance->show_all();
    settle();
    return *appearance;
  }
  // Each call makes a new object for the same entry file, so a test can prepare or inspect the
  // very entry that the pane switches. The program has to exist, because setEnabled(true) refuses
  // one that is gone.
  LoginItem loginItem() { return LoginItem("app.quvo.QuvoPaneTest", {"/bin/true"}, autostart); }
  GeneralSettings& makeGeneral() {
    general = std::make_unique<GeneralSettings>(prefs, commands, loginItem(), panels);
    general->show_all();
    settle();
    return *general;
  }

  // Every key written from here on, in order.
  std::vector<std::string>* recordWrites() {
    auto keys = std::make_shared<std::vector<std::string>>();
    // Only settings watched in this list can show up as an unexpected write. A new appearance
    // setting needs a line here, or the write order test will not notice it.
    m_watches.push_back(prefs.themePreset.signalChanged().connect([keys] { keys->push_back("themePreset"); }));
    m_watches.push_back(prefs.accentColor.signalChanged().connect([keys] { keys->push_back("accentColor"); }));
    m_watches.push_back(prefs.wallpaperKind.signalChanged().connect([keys] { keys->push_back("wallpaperKind"); }));
    m_watches.push_back(prefs.wallpaperColor.signalChanged().connect([keys] { keys->push_back("wallpaperColor"); }));
    m_watches.push_back(
        prefs.wallpaperGradient.signalChanged().connect([keys] { keys->push_back("wallpaperGradient"); }));
    m_watches.push_back(prefs.wallpaperDim.signalChanged().connect([keys] { keys->push_back("wallpaperDim"); }));
    m_watches.push_back(
        prefs.wallpaperImageStamp.signalChanged().connect([keys] { keys->push_back("wallpaperImageStamp"); }));
    m_watches.push_back(prefs.bubbleOutColor.signalChanged().connect([keys] { keys->push_back("bubbleOutColor"); }));
    m_watches.push_back(prefs.bubbleInColor.signalChanged().connect([keys] { keys->push_back("bubbleInColor"); }));
    m_watches.push_back(prefs.fontChoice.signalChanged().connect([keys] { keys->push_back("fontChoice"); }));
    m_watches.push_back(prefs.customFontName.signalChanged().connect([keys] { keys->push_back("customFontName"); }));
    m_watches.push_back(prefs.zoom.signalChanged().connect([keys] { keys->push_back("zoom"); }));
    m_keys.push_back(keys);
    return keys.get();
  }
  // Counts every write to the store from here on.
  int* countWrites() {
    auto counter = std::make_shared<int>(0);
    // One signal for all of the preferences, so it also sees settings that recordWrites does not
    // watch, such as the language.
    m_watches.push_back(prefs.signalWillChange().connect([counter] { ++*counter; }));
    m_counters.push_back(counter);
    return counter.get();
  }

  // The start time has a fraction on purpose: the picture test advances it by whole seconds and
  // expects the .25 to survive in the import stamp.
  test::ManualClock clock{1'773'144'000.25};
  test::FreshStores stores{clock};
  // A reference into `stores`, so it has to be declared after it.
  Preferences& prefs = stores.prefs;
  test::RecordingPanels panels;
  test::RecordingCommands commands;
  fs::path autostart;
  std::unique_ptr<AppearanceSettings> appearance;
  std::unique_ptr<GeneralSettings> general;
  std::vector<sigc::connection> m_watches;
  // These two lists keep alive what countWrites and recordWrites hand out as raw pointers. The
  // pointers stay valid until the fixture is destroyed, even after the watches are cut.
  std::vector<std::shared_ptr<int>> m_counters;
  std::vector<std::shared_ptr<std::vector<std::string>>> m_keys;
};

std::string hexOf(const RgbColor& c) { return HexColor::hexString(c); }

// ---- Appearance ---------------------------------------------------------------------------

TEST_F(AppearanceGeneralTest, EveryAppearanceControlWritesItsSettingsInOrderAndNothingElse) {
  AppearanceSettings& pane = makeAppearance();
  struct Case {
    const char* control;
    std::function<void()> use;
    // The exact sequence of keys: a key written twice is listed twice, and a different order
    // fails.
    std::vector<std::string> written;
    std::function<bool()> stored;
  };
  // The cases share one pane and build on each other, so their order matters. Ocean stores the
  // accent #3BC9DB, the next case empties it, and the one after can then show that switching on
  // gives #00A884 and does not bring Ocean's colour back.
  const std::vector<Case> cases = {
      {"Ocean tile",
       [&] { pane.tile(ThemePreset::ocean).clicked(); },
       {"themePreset", "accentColor", "wallpaperKind", "wallpaperGradient", "bubbleOutColor", "bubbleInColor"},
       [&] {
         return prefs.themePreset() == "ocean" && prefs.accentColor() == "#3BC9DB" &&
                prefs.wallpaperKind() == "gradient" && prefs.wallpaperGradient() == "ocean" &&
                prefs.bubbleOutColor() == "#0F5C6E" && prefs.bubbleInColor() == "#14323D";
       }},
      {"accent switch off",
       [&] { pane.accentSwitch().toggle().set_active(false); },
       {"accentColor", "themePreset"},
       [&] { return prefs.accentColor().empty() && prefs.themePreset() == "custom"; }},
      {"accent switch on takes the default, not the preset's",
       [&] { pane.accentSwitch().toggle().set_active(true); },
       {"accentColor", "themePreset"},
       [&] { return prefs.accentColor() == "#00A884"; }},
      {"accent picker",
       [&] {
         // 0.5 of 255 is 127.5, which is rounded up to 128, or 80 in hex, hence #FF8000.
         pane.accentPicker().pick({1, 0.5, 0});
       },
       {"accentColor", "themePreset"},
       [&] { return prefs.accentColor() == "#FF8000" && prefs.themePreset() == "custom"; }},
      {"wallpaper: Colour",
       [&] { pane.wallpaper().pick(1); },
       {"wallpaperKind", "themePreset"},
       [&] { return prefs.wallpaperKind() == "solid"; }},
      {"solid colour",
       [&] {
         pane.solidPicker().pick({0, 0, 1});
       },
       {"wallpaperColor", "themePreset"},
       [&] { return prefs.wallpaperColor() == "#0000FF"; }},
      {"gradient chip Sunset",
       [&] { pane.gradientChip(6).clicked(); },
       {"wallpaperGradient", "themePreset"},
       [&] { return prefs.wallpaperGradient() == "sunset"; }},
      {"dimming slider, continuous",
       [&] { pane.dim().slider().set_value(0.33); },
       {"wallpaperDim"},
       [&] { return std::fabs(prefs.wallpaperDim() - 0.33) < 1e-9; }},
      {"my-messages switch off",
       [&] { pane.myMessagesSwitch().toggle().set_active(false); },
       {"bubbleOutColor", "themePreset"},
       [&] { return prefs.bubbleOutColor().empty(); }},
      {"my-messages switch on",
       [&] { pane.myMessagesSwitch().toggle().set_active(true); },
       {"bubbleOutColor", "themePreset"},
       [&] { return prefs.bubbleOutColor() == "#1E5A34"; }},
      {"my-messages picker",
       [&] {
         // 0.2, 0.4 and 0.6 of 255 are 51, 102 and 153, which are 33, 66 and 99 in hex.
         pane.myMessages().pick({0.2, 0.4, 0.6});
       },
       {"bubbleOutColor", "themePreset"},
       [&] { return prefs.bubbleOutColor() == "#336699"; }},
      {"received switch off then on",
       [&] {
         // Two changes in one case, so the pair of keys is expected twice. Switching on stores the
         // default colour again.
         pane.receivedSwitch().toggle().set_active(false);
         pane.receivedSwitch().toggle().set_active(true);
       },
       {"bubbleInColor", "themePreset", "bubbleInColor", "themePreset"},
       [&] { return prefs.bubbleInColor() == "#24272B"; }},
      {"received picker",
       [&] {
         pane.received().pick({0, 0, 0});
       },
       {"bubbleInColor", "themePreset"},
       [&] { return prefs.bubbleInColor() == "#000000"; }},
      {"font: Other installed font",
       [&] { pane.font().pick(5); },
       {"fontChoice"},
       [&] { return prefs.fontChoice() == "custom"; }},
      {"font name, each edit",
       [&] { pane.fontName().set_text("DejaVu Serif"); },
       {"customFontName", "customFontName"},
       [&] { return prefs.customFontName() == "DejaVu Serif"; }},
      {"size slider",
       [&] { pane.size().slider().set_value(1.15); },
       {"zoom"},
       [&] { return std::fabs(prefs.zoom() - 1.15) < 1e-9; }},
      {"wallpaper: WhatsApp default",
       [&] { pane.wallpaper().pick(0); },
       {"wallpaperKind", "themePreset"},
       [&] { return prefs.wallpaperKind() == "default" && prefs.themePreset() == "custom"; }},
      {"Restore WhatsApp's Look",
       [&] { pane.restore().clicked(); },
       {"themePreset", "accentColor", "wallpaperKind", "bubbleOutColor", "bubbleInColor", "fontChoice", "zoom"},
       [&] {
         return prefs.themePreset() == "whatsapp" && prefs.accentColor().empty() &&
                prefs.wallpaperKind() == "default" && prefs.bubbleOutColor().empty() && prefs.bubbleInColor().empty() &&
                prefs.fontChoice() == "default" && prefs.zoom() == 1.0;
       }},
  };
  for (const Case& c : cases) {
    std::vector<std::string>* written = recordWrites();
    c.use();
    // Checked before settle, so a control has to store its value at once and not at the next
    // redraw.
    EXPECT_TRUE(c.stored()) << c.control;
    // GtkEntry's set_text clears the old text first, then puts the new one: two edits.
    if (std::string(c.control) == "font name, each edit") {
      // Only the last key is compared, so the result does not depend on how many edits are
      // reported for one set_text. The `written` list of this case is not used.
      EXPECT_EQ(written->back(), "customFontName") << c.control;
    } else {
      EXPECT_EQ(*written, c.written) << c.control;
    }
    // Without this the watches of earlier cases would stay connected and go on filling their old
    // lists.
    for (auto& w : m_watches) w.disconnect();
    m_watches.clear();
    settle();
  }
  // Restoring left the user's own wallpaper values and font name alone.
  EXPECT_EQ(prefs.wallpaperColor(), "#0000FF");
  EXPECT_EQ(prefs.wallpaperGradient(), "sunset");
  EXPECT_NEAR(prefs.wallpaperDim(), 0.33, 1e-9);
  EXPECT_EQ(prefs.customFontName(), "DejaVu Serif");
}

TEST_F(AppearanceGeneralTest, RowsFollowTheStoredValuesFromAFreshStartThroughAPreset) {
  AppearanceSettings& pane = makeAppearance();
  auto selectedTiles = [&] {
    std::vector<ThemePreset> selected;
    for (ThemePreset p : kAllThemePresets) {
      // `custom` is sorted out before tile() is asked: it is the state in which no tile is
      // selected.
      if (p != ThemePreset::custom && pane.tile(p).selected()) selected.push_back(p);
    }
    return selected;
  };
  // Fresh settings.
  EXPECT_EQ(selectedTiles(), std::vector<ThemePreset>{ThemePreset::whatsapp});
  EXPECT_EQ(pane.themeFooter().get_text(),
            "A theme sets the accent, wallpaper and bubble colours together. Adjust any of them below.");
  EXPECT_FALSE(pane.accentSwitch().toggle().get_active());
  EXPECT_FALSE(pane.myMessagesSwitch().toggle().get_active());
  EXPECT_FALSE(pane.receivedSwitch().toggle().get_active());
  // Each of these rows belongs to a choice that fresh settings do not make: an own accent or
  // bubble colour, a wallpaper other than the default, or a font typed by name.
  for (Gtk::Widget* row :
       std::vector<Gtk::Widget*>{&pane.accentPicker(), &pane.myMessages(), &pane.received(), &pane.solidPicker(),
                                 &pane.gradientGrid(), &pane.pictureRow(), &pane.dim(), &pane.fontName()}) {
    EXPECT_FALSE(rowShown(*row)) << G_OBJECT_TYPE_NAME(row->gobj());
  }
  EXPECT_EQ(pane.wallpaper().shown(), 0);
  EXPECT_EQ(pane.font().shown(), 0);
  EXPECT_EQ(pane.size().valueText().get_text(), "100%");

  // A preset from elsewhere (the quick controls, say).
  apply(ThemePreset::ocean, prefs);
  // The preset wrote to the preferences behind the pane's back; the rows catch up when the main
  // loop runs.
  settle();
  EXPECT_EQ(selectedTiles(), std::vector<ThemePreset>{ThemePreset::ocean});
  EXPECT_TRUE(pane.accentSwitch().toggle().get_active());
  EXPECT_TRUE(rowShown(pane.accentPicker()));
  EXPECT_EQ(hexOf(pane.accentPicker().shown()), "#3BC9DB");
  EXPECT_TRUE(rowShown(pane.myMessages()) && rowShown(pane.received()));
  EXPECT_TRUE(rowShown(pane.gradientGrid()));
  EXPECT_TRUE(rowShown(pane.dim()));
  for (size_t i = 0; i < Wallpaper::gradients().size(); ++i) {
    // Compares two truth values for each chip, so a second chosen chip fails just as a missing one
    // does.
    EXPECT_EQ(pane.gradientChip(i).chosen(), pane.gradientChip(i).id() == "ocean") << pane.gradientChip(i).id();
  }
  EXPECT_EQ(pane.gradientChip(2).get_tooltip_text(), "Ocean");

  // Any manual edit: no tile, the custom footer.
  pane.accentSwitch().toggle().set_active(false);
  settle();
  EXPECT_TRUE(selectedTiles().empty());
  EXPECT_EQ(pane.themeFooter().get_text(), "Custom: your own choices below.");
  EXPECT_FALSE(rowShown(pane.accentPicker()));

  struct Kind {
    const char* stored;
    bool solid, gradient, picture, dim;
  };
  // The dimming row shows for any kind here except "default", even for "tiles", which the pane
  // does not know. The other three rows each answer to exactly one kind.
  for (const Kind& k : std::vector<Kind>{{"solid", true, false, false, true},
                                         {"image", false, false, true, true},
                                         {"default", false, false, false, false},
                                         {"tiles", false, false, false, true}}) {
    prefs.wallpaperKind = std::string(k.stored);
    settle();
    EXPECT_EQ(rowShown(pane.solidPicker()), k.solid) << k.stored;
    EXPECT_EQ(rowShown(pane.gradientGrid()), k.gradient) << k.stored;
    EXPECT_EQ(rowShown(pane.pictureRow()), k.picture) << k.stored;
    EXPECT_EQ(rowShown(pane.dim()), k.dim) << k.stored;
  }
  // Rests on "tiles" being the last row of the table above, as its value is still stored here.
  EXPECT_EQ(pane.wallpaper().shown(), std::nullopt) << "an unknown kind chooses no entry";

  // The font name field comes with "Other installed font…" and keeps its text after.
  prefs.customFontName = std::string("Noto Serif");
  // The name was stored while its field was hidden, so the field has to fill itself from the
  // preferences when it appears.
  pane.font().pick(5);
  settle();
  EXPECT_TRUE(rowShown(pane.fontName()));
  EXPECT_EQ(pane.fontName().get_text(), "Noto Serif");
  pane.font().pick(3);
  settle();
  EXPECT_FALSE(rowShown(pane.fontName()));
  EXPECT_EQ(prefs.customFontName(), "Noto Serif");
}

TEST_F(AppearanceGeneralTest, PercentLabelsTruncateTheDimmingAndRoundTheSize) {
  struct Case {
    double value;
    std::string dim;
    std::string size;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In floating point 0.29 * 100 comes to just under 29, so cutting off gives 28 and rounding
  // gives 29; 1.15 gives 114 and 115 for the same reason. 0.005 is half a percent: 0 when cut, 1
  // when rounded. NaN and 1e300 have no whole percentage that an integer could hold, and show a
  // dash.
  const std::vector<Case> cases = {
      {0.25, "25%", "25%"},   {0.8, "80%", "80%"},   {0.29, "28%", "29%"}, {0.7, "70%", "70%"}, {1.15, "114%", "115%"},
      {1.25, "125%", "125%"}, {1.5, "150%", "150%"}, {0.005, "0%", "1%"},  {nan, "—%", "—%"},   {1e300, "—%", "—%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppearanceSettings::dimText(c.value), c.dim) << c.value;
    EXPECT_EQ(AppearanceSettings::sizeText(c.value), c.size) << c.value;
  }
  // The slider labels show them.
  prefs.wallpaperKind = std::string("solid");
  // Stored before the pane exists, so the labels must be right from the first drawing and not only
  // after a change.
  prefs.wallpaperDim = 0.29;
  prefs.zoom = 1.15;
  AppearanceSettings& pane = makeAppearance();
  EXPECT_EQ(pane.dim().valueText().get_text(), "28%");
  EXPECT_EQ(pane.size().valueText().get_text(), "115%");
}

TEST_F(AppearanceGeneralTest, ShowingThePanesWritesNothingEvenWithValuesThatDoNotRead) {
  // None of these texts is a full colour, the dimming of 3.0 is above the slider's top of 0.8, and
  // the font is unknown. A control that bounds or replaces such a value while it is being filled
  // could write its own version back, and that would lose what the user had stored.
  prefs.accentColor = std::string("nope");
  prefs.bubbleInColor = std::string("#12");
  prefs.wallpaperKind = std::string("solid");
  prefs.wallpaperColor = std::string("blue");
  prefs.wallpaperDim = 3.0;
  prefs.zoom = 2.0;
  prefs.fontChoice = std::string("papyrus");
  prefs.themePreset = std::string("ocean");
  prefs.downloadFolder = std::string("/no/such/folder");
  settle();
  // Counting starts after the writes above, so that only what the panes do is added to the
  // language changes.
  int* writes = countWrites();
  AppearanceSettings& pane = makeAppearance();
  makeGeneral();
  prefs.language = std::string("ar");  // a redraw of every text
  // The redraw sets the controls again, a second chance for one of them to store what it was
  // merely told to show.
  settle();
  prefs.language = std::string("en");
  settle();
  EXPECT_EQ(*writes, 2) << "only the language writes of the test itself";
  EXPECT_EQ(prefs.accentColor(), "nope");
  EXPECT_EQ(prefs.wallpaperDim(), 3.0);
  EXPECT_EQ(prefs.zoom(), 2.0);
  EXPECT_EQ(prefs.fontChoice(), "papyrus");
  EXPECT_EQ(prefs.themePreset(), "ocean");
  // The pickers show their fallbacks; the switches are on for any text.
  EXPECT_TRUE(pane.accentSwitch().toggle().get_active());
  EXPECT_EQ(hexOf(pane.accentPicker().shown()), "#34C759") << "the system green";
  EXPECT_EQ(hexOf(pane.received().shown()), "#555555") << "the dark grey";
  EXPECT_EQ(hexOf(pane.solidPicker().shown()), "#000000") << "black";
  EXPECT_DOUBLE_EQ(pane.dim().slider().get_value(), 0.8) << "shown at the bound";
  // The label is made from the stored 3.0 and not from the slider's bounded 0.8, so the two differ
  // here.
  EXPECT_EQ(pane.dim().valueText().get_text(), "300%");
  EXPECT_EQ(pane.font().shown(), std::nullopt);
  // Picking replaces a text that did not read with a valid one.
  pane.accentPicker().pick({0, 1, 0});
  EXPECT_EQ(prefs.accentColor(), "#00FF00");
}

TEST_F(AppearanceGeneralTest, ThePictureChooserOffersPicturesOnlyAndImportsWithTheWallpaperRule) {
  AppearanceSettings& pane = makeAppearance();
  prefs.wallpaperKind = std::string("image");
  settle();
  ASSERT_TRUE(rowShown(pane.pictureRow()));
  EXPECT_FALSE(pane.pictureSet().get_visible());

  const fs::path folder = test::testHome() / "pictures";
  fs::create_directories(folder);
  // The name says PNG and the content is plain text, so a refusal has to come from reading the
  // file and not from its name.
  const fs::path notAPicture = folder / "notes.png";
  std::ofstream(notAPicture) << "not a picture at all";
  const fs::path picture = folder / "wide picture.png";
  // The longer side is over the limit of 1800: 1800 / 2400 is 0.75, and 1200 * 0.75 gives the
  // height of 900 checked at the end.
  auto pixels = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 2400, 1200);
  pixels->fill(0x3366ccff);
  pixels->save(picture.string(), "png");

  struct Case {
    const char* label;
    std::optional<std::vector<std::string>> answer;
    bool failed;
    bool pictureSet;
    bool stamped;  // the stamp is the time of the import
  };
  // The cases run in this order on one pane. `failed` and `pictureSet` describe the state after
  // the case, not its own result: a cancelled chooser leaves an earlier error standing, and a bad
  // file leaves an earlier picture in place.
  const std::vector<Case> cases = {
      {"cancelled", std::nullopt, false, false, false},
      {"a file that is no picture", std::vector<std::string>{notAPicture.string()}, true, false, false},
      {"cancelled again keeps the error", std::nullopt, true, false, false},
      {"a picture", std::vector<std::string>{picture.string()}, false, true, true},
      {"no picture after one: the earlier stays", std::vector<std::string>{notAPicture.string()}, true, true, false},
  };
  // Stays at 0 until the one stamped case and then keeps that time, so the check below also proves
  // that later failures do not touch the stamp.
  double stamp = 0;
  for (const Case& c : cases) {
    // Gives each case a time of its own; a stamp taken by a case that should not take one would
    // differ from the expected value.
    clock.advance(5);
    if (c.stamped) stamp = clock.now();
    // Puts a named theme back so that a change to "custom" can be seen. Writing wallpaperKind
    // straight to the preferences leaves the theme alone; it is the pane's chooser that marks it
    // as custom.
    prefs.themePreset = std::string("rose");
    prefs.wallpaperKind = std::string("image");
    settle();
    panels.opens.clear();
    // The answer has to be in place before the click, because the chooser asks for it from there.
    panels.files = c.answer;
    pane.choosePictureButton().clicked();
    // Stops the test when no request was made, since front() below needs one.
    ASSERT_EQ(panels.opens.size(), 1u) << c.label;
    const PagePanels::OpenFiles& asked = panels.opens.front();
    EXPECT_FALSE(asked.multiple) << c.label;
    ASSERT_EQ(asked.filters.size(), 1u) << c.label << ": no other file type to switch to";
    EXPECT_EQ(asked.filters[0].mimeTypes, std::vector<std::string>{"image/*"}) << c.label;
    EXPECT_TRUE(asked.filters[0].patterns.empty()) << c.label;
    // The result is shown by a later redraw, so the labels are read only once no refresh is
    // waiting.
    ASSERT_TRUE(spinUntil([&] { return !panels.opens.empty() && !pane.refreshPending(); }));
    settle();
    EXPECT_EQ(pane.importFailed(), c.failed) << c.label;
    // The flag and the visible error label are checked separately, as a redraw that did not happen
    // would leave them apart.
    EXPECT_EQ(pane.importError().get_visible(), c.failed) << c.label;
    EXPECT_EQ(pane.pictureSet().get_visible(), c.pictureSet) << c.label;
    EXPECT_DOUBLE_EQ(prefs.wallpaperImageStamp(), stamp) << c.label << ": with its fraction";
    // Tied to the text of the label: renaming the case "a picture" changes what is expected here.
    const bool imported = std::string(c.label) == "a picture";
    EXPECT_EQ(prefs.themePreset(), imported ? "custom" : "rose") << c.label << ": only an import marks the theme";
  }
  EXPECT_EQ(pane.importError().get_text(), "Couldn't read that picture");
  // The stored picture: the longer side brought down to 1800, as JPEG.
  int width = 0, height = 0;
  // Reads type and size from the file itself; the format it returns belongs to gdk-pixbuf and is
  // not freed.
  const GdkPixbufFormat* format = gdk_pixbuf_get_file_info(Wallpaper::imageURL().c_str(), &width, &height);
  ASSERT_NE(format, nullptr);
  EXPECT_STREQ(gdk_pixbuf_format_get_name(const_cast<GdkPixbufFormat*>(format)), "jpeg");
  EXPECT_EQ(width, 1800);
  EXPECT_EQ(height, 900);

  // A good import clears the error.
  panels.files = std::vector<std::string>{picture.string()};
  pane.choosePictureButton().clicked();
  // The last case of the table left the error set, so this really waits for the new import to
  // finish.
  ASSERT_TRUE(spinUntil([&] { return !pane.importFailed(); }));
  settle();
  EXPECT_FALSE(pane.importError().get_visible());
  EXPECT_TRUE(pane.pictureSet().get_visible());
}

// ---- General ------------------------------------------------------------------------------

TEST_F(AppearanceGeneralTest, EveryGeneralControlWritesItsSetting) {
  GeneralSettings& pane = makeGeneral();
  struct Case {
    const char* control;
    std::function<void()> use;
    std::function<bool()> stored;
  };
  // GTK reports no toggle when set_active repeats the current state, so each switch has to be
  // moved away from its fresh value. The text size of 1.26 lies between two steps and is stored as
  // 1.25, while the size slider of the Appearance pane keeps what it is given.
  const std::vector<Case> cases = {
      {"keep running", [&] { pane.keepRunning().toggle().set_active(false); }, [&] { return !prefs.keepRunning(); }},
      {"on top", [&] { pane.alwaysOnTop().toggle().set_active(true); }, [&] { return prefs.alwaysOnTop(); }},
      {"ask where to save", [&] { pane.askWhereToSave().toggle().set_active(true); },
       [&] { return prefs.askWhereToSave(); }},
      {"text size on its steps", [&] { pane.textSize().slider().set_value(1.26); },
       [&] { return std::fabs(prefs.zoom() - 1.25) < 1e-9; }},
      {"web inspector", [&] { pane.webInspector().toggle().set_active(true); }, [&] { return prefs.developerMode(); }},
  };
  for (const Case& c : cases) {
    c.use();
    EXPECT_TRUE(c.stored()) << c.control;
    settle();
  }
  EXPECT_EQ(pane.textSize().valueText().get_text(), "125%");
  // The menus' zoom shows here too.
  prefs.zoom = 0.7;
  settle();
  EXPECT_EQ(pane.textSize().valueText().get_text(), "70%");
  EXPECT_FALSE(pane.keepRunning().subtitle().get_text().empty());
}

TEST_F(AppearanceGeneralTest, TheDownloadFolderIsChosenOrResetAndTheRowShowsWhereFilesGo) {
  // The folder must be missing at the start, or the check that showing the pane did not create it
  // would prove nothing.
  fs::remove_all(prefs.downloadsURL());
  GeneralSettings& pane = makeGeneral();
  EXPECT_FALSE(pane.useDownloads().get_visible()) << "nothing chosen yet";
  EXPECT_EQ(pane.location().get_text(), prefs.downloadsURL().string());
  EXPECT_FALSE(fs::exists(prefs.downloadsURL())) << "showing where downloads go made the folder";

  const fs::path chosen = test::testHome() / "My Downloads";
  fs::create_directories(chosen);
  struct Case {
    const char* label;
    std::optional<fs::path> answer;
    std::string stored;
  };
  // Cancelling comes first, while nothing is stored, so the empty text shows that no folder was
  // written.
  for (const Case& c : std::vector<Case>{{"cancelled", std::nullopt, ""}, {"chosen", chosen, chosen.string()}}) {
    panels.folders.clear();
    panels.folder = c.answer;
    // Taken before the click, since a chosen folder changes what downloadsPanelFolder gives.
    const fs::path before = prefs.downloadsPanelFolder();
    pane.change().clicked();
    ASSERT_EQ(panels.folders.size(), 1u) << c.label;
    EXPECT_EQ(panels.folders[0].folder, before) << c.label << ": starts in the current folder";
    EXPECT_EQ(panels.folders[0].title, "Where should Quvo R7 save downloaded files?");
    EXPECT_EQ(panels.folders[0].accept, "Choose");
    // A cancelled chooser changes nothing that could be waited for, so both cases spend a fixed
    // 0.05 s in the main loop.
    test::spinFor(0.05);
    settle();
    EXPECT_EQ(prefs.downloadFolder(), c.stored) << c.label;
  }
  EXPECT_TRUE(pane.useDownloads().get_visible());
  EXPECT_EQ(pane.location().get_text(), chosen.string());

  // A chosen folder that went away: the fallback shows, and so does "Use Downloads".
  prefs.downloadFolder = std::string("/no/such/folder");
  settle();
  EXPECT_EQ(pane.location().get_text(), prefs.downloadsURL().string());
  EXPECT_NE(pane.location().get_text(), "/no/such/folder");
  // The button goes by the stored text, not by whether that folder exists; otherwise the user
  // could not clear a folder that is gone.
  EXPECT_TRUE(pane.useDownloads().get_visible());

  pane.useDownloads().clicked();
  settle();
  EXPECT_EQ(prefs.downloadFolder(), "");
  EXPECT_FALSE(pane.useDownloads().get_visible());
}

TEST_F(AppearanceGeneralTest, TroubleshootingButtonsGiveTheirCommandsAndNothingWithoutThem) {
  GeneralSettings& pane = makeGeneral();
  pane.copyDiagnostics().clicked();
  pane.erase().clicked();
  EXPECT_EQ(commands.calls, (std::vector<std::string>{"copyDiagnostics", "eraseData"}));

  // With no one to carry them out (the application going away), the buttons do nothing.
  CommandTable empty;
  GeneralSettings bare(prefs, empty, loginItem(), panels);
  bare.copyDiagnostics().clicked();
  bare.erase().clicked();
  // Still the two calls from the first pane; the second pane added none.
  EXPECT_EQ(commands.calls.size(), 2u);
  EXPECT_EQ(bare.version().title().get_text(), "Version");
  // A null and an empty text both fall back to "1.0", and anything else is shown as it is.
  EXPECT_EQ(GeneralSettings::versionText(nullptr), "1.0");
  EXPECT_EQ(GeneralSettings::versionText(""), "1.0");
  EXPECT_EQ(GeneralSettings::versionText("2.3.1"), "2.3.1");
}

TEST_F(AppearanceGeneralTest, OpenAtLoginShowsTheEntrysRealStateAndItsFailure) {
  // An entry left by an earlier run shows at once.
  ASSERT_EQ(loginItem().setEnabled(true), "");
  GeneralSettings& pane = makeGeneral();
  EXPECT_TRUE(pane.openAtLogin().toggle().get_active());

  pane.openAtLogin().toggle().set_active(false);
  settle();
  EXPECT_FALSE(fs::exists(loginItem().file()));
  EXPECT_FALSE(pane.openAtLogin().toggle().get_active());
  // The label sits inside its row, so the row is reached through the parent.
  EXPECT_FALSE(rowShown(*pane.loginErrorText().get_parent()));

  // Something in the way of the autostart folder: the switch goes back and says why.
  fs::remove_all(autostart);
  // The parent has to exist, or the file below could not be opened and nothing would block the
  // autostart folder.
  fs::create_directories(autostart.parent_path());
  std::ofstream(autostart) << "in the way";
  pane.openAtLogin().toggle().set_active(true);
  settle();
  EXPECT_FALSE(pane.openAtLogin().toggle().get_active()) << "the switch shows the real state";
  EXPECT_FALSE(pane.launchAtLogin());
  // Stops here without an error text, because the next checks dereference it.
  ASSERT_TRUE(pane.loginError().has_value());
  // Only the start of the message is fixed; the reason after it comes from the failure and may
  // vary.
  EXPECT_EQ(pane.loginError()->rfind("Couldn't change the login item: ", 0), 0u) << *pane.loginError();
  EXPECT_EQ(pane.loginErrorText().get_text(), *pane.loginError());
  EXPECT_TRUE(rowShown(*pane.loginErrorText().get_parent()));

  // Cleared by the next change that works.
  fs::remove(autostart);
  // The switch went back to off after the failure, so this is a real change and starts a new
  // attempt. Neither the file nor the folder is there now; switching on creates the folder along
  // with the entry.
  pane.openAtLogin().toggle().set_active(true);
  settle();
  EXPECT_TRUE(pane.openAtLogin().toggle().get_active());
  EXPECT_TRUE(fs::exists(loginItem().file()));
  EXPECT_FALSE(pane.loginError().has_value());
  EXPECT_FALSE(rowShown(*pane.loginErrorText().get_parent()));
}

}  // namespace
}  // namespace quvo
