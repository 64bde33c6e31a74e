// The cover screens: which one shows for which cover, their words, their timers and where
// their buttons lead. The type scale is checked here too, since every screen is set in it.

#include "CoverTestSupport.h"

#include "shield/BrandFont.h"
#include "shield/CoverDndScreen.h"
#include "shield/CoverOfflineScreen.h"
#include "shield/CoverSoftShield.h"
#include "shield/CoverSolidShield.h"
#include "shield/CoverSplashScreen.h"

#include <glibmm/datetime.h>
#include <gtkmm/revealer.h>
#include <gtkmm/settings.h>

#include <algorithm>

namespace quvo {
namespace {

using test::CoverStores;
using test::CoverWindow;
using test::FakeHost;
using test::findWidget;
using test::spinUntil;
using K = Cover::Kind;
using R = SoftReason;
namespace BF = BrandFont;

// ---- Type scale -------------------------------------------------------------------------

TEST(BrandFontTest, ScaleGivesTheTableSizesAndWeightsWithOrWithoutTheBrandFamily) {
  struct Row {
    BF::TextStyle style;
    double size;
    BF::Weight weight;
  };
  // Each row is checked twice below, without and with the brand family. Size and weight must be
  // the same both times and only the family name may differ, so a screen keeps its layout scale
  // whichever font is found.
  const std::vector<Row> rows = {
      {BF::TextStyle::largeTitle, 26, BF::Weight::regular}, {BF::TextStyle::title, 22, BF::Weight::regular},
      {BF::TextStyle::title2, 17, BF::Weight::regular},     {BF::TextStyle::title3, 15, BF::Weight::regular},
      {BF::TextStyle::headline, 13, BF::Weight::semibold},  {BF::TextStyle::subheadline, 11, BF::Weight::regular},
      {BF::TextStyle::body, 13, BF::Weight::regular},       {BF::TextStyle::callout, 12, BF::Weight::regular},
      {BF::TextStyle::footnote, 10, BF::Weight::regular},   {BF::TextStyle::caption, 10, BF::Weight::regular},
      {BF::TextStyle::caption2, 10, BF::Weight::regular},
  };
  for (const auto& row : rows) {
    // The flag passes in whether the family is installed, so both outcomes are checked whatever
    // fonts this machine has. The public brandStyle() takes no such flag and depends on
    // available().
    const BF::Font absent = BF::detail::styleFont(row.style, false);
    EXPECT_EQ(absent, (BF::Font{"", row.size, row.weight})) << BF::toString(row.style);
    const BF::Font present = BF::detail::styleFont(row.style, true);
    EXPECT_EQ(present, (BF::Font{"Montserrat-Arabic", row.size, row.weight})) << BF::toString(row.style);
  }
  EXPECT_EQ(BF::detail::sizedFont(46, BF::Weight::semibold, false), (BF::Font{"", 46, BF::Weight::semibold}));
  EXPECT_EQ(BF::detail::sizedFont(12, BF::Weight::semibold, true),
            (BF::Font{"Montserrat-Arabic", 12, BF::Weight::semibold}));
  // The titles of the screens never take the brand family.
  EXPECT_TRUE(BF::rounded(26, BF::Weight::bold).family.empty());
}

TEST(BrandFontTest, AvailabilityLooksForTheFamilyByNameOnlyAndStaysFixed) {
  // The comparison ignores case but takes the whole name: "montserrat-arabic" matches, while
  // "Montserrat Arabic" with a space and the longer "Montserrat-Arabic Light" do not.
  EXPECT_TRUE(BF::detail::listsBrandFamily({"DejaVu Sans", "montserrat-arabic"}));
  EXPECT_FALSE(BF::detail::listsBrandFamily({"Montserrat", "Montserrat Arabic", "Montserrat-Arabic Light"}));
  EXPECT_FALSE(BF::detail::listsBrandFamily({}));
  // No Debian package carries the family: the system font stands in, at the scale's size.
  const bool first = BF::available();
  // The answer itself depends on the installed fonts, so it isn't asserted. What must hold is that
  // a second call agrees with the first, and that the family chosen by brandStyle() follows that
  // answer.
  EXPECT_EQ(BF::available(), first);
  EXPECT_EQ(BF::brandStyle(BF::TextStyle::callout).family, first ? "Montserrat-Arabic" : "");
  EXPECT_EQ(BF::brandStyle(BF::TextStyle::callout).size, 12);
}

TEST(BrandFontTest, DescriptionSetsAbsolutePixelsAndWeightAndLeavesTheFamilyToTheWidget) {
  const auto desc = BF::Font{"", 13, BF::Weight::semibold}.description();
  EXPECT_TRUE(desc.get_size_is_absolute());
  // Pango counts sizes in 1/PANGO_SCALE of a unit, so 13 pixels are stored as 13 * 1024 = 13312.
  // Being absolute, the size is in device units and not in points, which would be scaled by the
  // screen's resolution.
  EXPECT_EQ(desc.get_size(), 13 * PANGO_SCALE);
  EXPECT_EQ(desc.get_weight(), Pango::WEIGHT_SEMIBOLD);
  // An empty family must leave the field unset, not set to an empty name. Merged into a widget's
  // font, a set field would replace the family that the widget already has.
  EXPECT_FALSE(desc.get_set_fields() & Pango::FONT_MASK_FAMILY);
  EXPECT_EQ(BF::Font({"Montserrat-Arabic", 10, BF::Weight::medium}).description().get_family(), "Montserrat-Arabic");
}

// ---- Choosing the screen ------------------------------------------------------------------

class CoverScreensTest : public ::testing::Test {
 protected:
  // The tests compare English words, so the language is fixed before any window is built. The fake
  // host gets the same preferences as the cover, which lets it note the Do Not Disturb end at the
  // moment of a tick.
  void SetUp() override {
    test::ensureGtkmm();
    test::useLanguage(*stores.prefs, "en");
    host.prefs = stores.prefs.get();
  }
  CoverView& view() { return w->cover.coverView(); }
  // State set before this call is already on screen when it returns, because the CoverWindow
  // constructor settles. view(), settle() and the helpers built on them need the window, so a test
  // calls this first or makes its own window.
  void show() {
    w = std::make_unique<CoverWindow>(stores);
    w->cover.setHost(&host);
  }
  void settle() { w->settle(); }
  template <typename T>
  T* screenAs() {
    // Gives null both when no screen is shown and when the screen is of another type, so one null
    // check in a test covers either case.
    return dynamic_cast<T*>(view().screen());
  }
  Gtk::Button& button(const std::string& name) {
    // Looks only inside the screen showing now, so the cover with this button must be up and
    // settled before the call.
    auto* found = view().screen() ? findWidget(*view().screen(), name) : nullptr;
    EXPECT_NE(found, nullptr) << name;
    return *dynamic_cast<Gtk::Button*>(found);
  }

  // The order of these members matters: they are destroyed in reverse, so the window goes first,
  // while the stores and the host that its cover refers to still exist.
  CoverStores stores;
  FakeHost host;
  std::unique_ptr<CoverWindow> w;
};

TEST_F(CoverScreensTest, EachCoverHasItsScreenAndNoneDrawsNothing) {
  show();
  struct Case {
    std::function<void(AppState&)> set;
    K kind;
    const char* screen;  // widget name, empty for none
  };
  const std::vector<Case> cases = {
      {[](AppState& s) { s.load = LoadState::ready(); }, K::none, ""},
      {[](AppState& s) { s.softReasons = {R::idle}; }, K::soft, "soft-shield"},
      {[](AppState& s) { s.panic = true; }, K::panic, "panic-shield"},
      {[](AppState& s) { s.locked = true; }, K::locked, "lock-shield"},
      {[](AppState& s) { s.dnd = true; }, K::dnd, "dnd-screen"},
      {[](AppState& s) { s.load = LoadState::loading(); }, K::loading, "splash"},
      {[](AppState& s) { s.load = LoadState::offline("gone"); }, K::offline, "offline"},
  };
  for (const auto& c : cases) {
    auto& s = *stores.state;
    // Every field that a case may set is put back first, so the previous case's cover can't
    // outrank this one. There is no settle() between the reset and the case, so the two count as
    // one change.
    s.locked = false;
    s.panic = false;
    s.dnd = false;
    s.softReasons = {};
    s.load = LoadState::ready();
    c.set(s);
    settle();
    EXPECT_EQ(view().shown().kind, c.kind);
    // An empty name marks the case without a cover, where the view must hold no screen at all and
    // not merely a hidden one.
    if (*c.screen) {
      ASSERT_NE(view().screen(), nullptr);
      EXPECT_EQ(view().screen()->get_name(), c.screen);
      EXPECT_TRUE(view().screen()->get_mapped());
    } else {
      EXPECT_EQ(view().screen(), nullptr) << "no cover leaves no screen (and nothing to click)";
    }
  }
}

TEST_F(CoverScreensTest, AnUnlockIsShownOnceAndItsInBetweenStatesNeverFlash) {
  // All three causes hold at once, and the lock must win over panic and the soft reasons. Taking
  // them away one by one would therefore pass through panic, which is what this test rules out.
  stores.state->locked = true;
  stores.state->panic = true;
  stores.state->softReasons = {R::idle, R::inactive};
  show();
  ASSERT_EQ(view().shown().kind, K::locked);
  std::vector<Cover> shown;
  // Connected after the first cover is up, so the list holds only what the unlock brings.
  view().signalShown().connect([&](const Cover& c) { shown.push_back(c); });

  // The guardian's successful unlock: lock off (panic still on), panic off, soft reasons
  // cleared but "inactive" — all in one turn.
  stores.state->locked = false;
  stores.state->panic = false;
  // With true, the inactive reason survives: {idle, inactive} becomes {inactive}. The window thus
  // ends under a soft cover and not uncovered.
  stores.state->clearSoft(true);
  EXPECT_EQ(view().shown().kind, K::locked) << "nothing changes before the turn ends";
  settle();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], Cover::soft(R::inactive)) << "panic never showed in between";
}

TEST_F(CoverScreensTest, ChangingTheSoftReasonKeepsTheShieldAndItsBadge) {
  stores.state->softReasons = {R::idle};
  show();
  auto* soft = screenAs<CoverSoftShield>();
  ASSERT_NE(soft, nullptr);
  // settle() waits for the cover's transition and not for this spring, so the badge is waited for
  // on its own. Starting from exactly 1.0, a replay after the change of reason would show as a
  // smaller or larger scale.
  ASSERT_TRUE(spinUntil([&] { return soft->badgeScale() == 1.0; })) << "the badge springs to full size";
  EXPECT_EQ(soft->titleText(), "Hidden after inactivity");
  EXPECT_EQ(soft->hintText(), "Move the mouse or press a key to reveal");

  // The idle reason stays in the set, so this also checks rank: with idle and manual both present,
  // the words are those of manual.
  stores.state->addSoft(R::manual);
  settle();
  EXPECT_EQ(screenAs<CoverSoftShield>(), soft) << "the same screen stays";
  EXPECT_EQ(view().shown(), Cover::soft(R::manual));
  EXPECT_EQ(soft->badgeScale(), 1.0) << "the spring does not play again";
  EXPECT_EQ(soft->titleText(), "Content hidden");
  EXPECT_EQ(soft->hintText(), "Click anywhere or press Shift+Ctrl+H to reveal");

  const std::vector<std::pair<R, std::string>> words = {
      {R::inactive, "Hidden while you're away"}, {R::mouseAway, "Hidden while the pointer is away"}};
  for (const auto& [reason, title] : words) {
    // Replaces the whole set, so the reason under test stands alone and the earlier manual one
    // can't decide the title.
    stores.state->softReasons = {reason};
    settle();
    EXPECT_EQ(screenAs<CoverSoftShield>()->titleText(), title);
  }
}

TEST_F(CoverScreensTest, SoftShieldFrostsThePageAndNeverPicturesItWhole) {
  stores.state->softReasons = {R::inactive};
  show();
  auto* soft = screenAs<CoverSoftShield>();
  ASSERT_NE(soft, nullptr);
  EXPECT_TRUE(soft->hasFrost()) << "the page under the cover is pictured, shrunk";
}

// A page of one colour, as a chat's wallpaper fills most of the window.
class SolidPage : public Gtk::DrawingArea {
 public:
  explicit SolidPage(RgbColor colour) : m_colour(colour) {}

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    cr->set_source_rgb(m_colour.red, m_colour.green, m_colour.blue);
    cr->paint();
    return true;
  }

 private:
  RgbColor m_colour;
};

// The soft cover's title and hint meet WCAG AA (4.5 to one) on the frosted page behind them,
// read from the screen's pixels, over a light page and a dark one, under a light theme and a
// dark one. The theme's text colour alone gave the hint 2.3 to one over a dark page.
TEST_F(CoverScreensTest, SoftShieldTextsReadOverLightAndDarkPages) {
  // These settings belong to the whole process, not to one window, which is why the theme
  // preference is put back after the loops.
  auto settings = Gtk::Settings::get_default();
  struct Page {
    const char* name;
    RgbColor colour;
  };
  for (bool darkTheme : {false, true}) {
    settings->property_gtk_application_prefer_dark_theme() = darkTheme;
    for (const Page& page : {Page{"light page", {0.937, 0.918, 0.886}}, Page{"dark page", {0.043, 0.078, 0.102}}}) {
      SCOPED_TRACE(std::string(page.name) + (darkTheme ? ", dark theme" : ", light theme"));
      // The window holds this page by reference, so the page must outlive it. That is why the
      // window is reset at the end of each round, before this variable goes out of scope.
      SolidPage solid(page.colour);
      stores.state->softReasons = {R::idle};
      w = std::make_unique<CoverWindow>(stores, &solid);
      auto* soft = screenAs<CoverSoftShield>();
      ASSERT_NE(soft, nullptr);
      ASSERT_TRUE(soft->hintColour().has_value()) << "the screen was painted";
      settle();
      // The picture starts at the window's corner, so the label positions translated to window
      // coordinates below index its pixels directly.
      auto picture = Gdk::Pixbuf::create(w->window.get_window(), 0, 0, w->window.get_width(), w->window.get_height());
      ASSERT_TRUE(picture);
      for (Gtk::Label* label : {&soft->titleLabel(), &soft->hintLabel()}) {
        SCOPED_TRACE(label->get_text());
        int x = 0, y = 0;
        ASSERT_TRUE(label->translate_coordinates(w->window, 0, 0, x, y));
        const int width = label->get_allocated_width();
        const int height = label->get_allocated_height();
        ASSERT_GT(width, 0);
        // Most of a line's box is the backdrop: its middle pixel by luminance is it.
        std::vector<RgbColor> box;
        const guint8* pixels = picture->get_pixels();
        for (int py = y; py < y + height; ++py) {
          for (int px = x; px < x + width; ++px) {
            // Rows are stepped by the rowstride and not by width times channels, since a pixbuf
            // may pad the end of each row.
            const guint8* p = pixels + py * picture->get_rowstride() + px * picture->get_n_channels();
            box.push_back({p[0] / 255.0, p[1] / 255.0, p[2] / 255.0});
          }
        }
        std::sort(box.begin(), box.end(), [](const RgbColor& a, const RgbColor& b) {
          return HexColor::luminance(a) < HexColor::luminance(b);
        });
        // Letters cover less than half of the box, so the median falls on the backdrop. In a box
        // of 200 by 16 pixels that is entry 1600 of 3200, and the strokes gather at one end of the
        // order, whether they are lighter or darker.
        const RgbColor backdrop = box[box.size() / 2];
        const Gdk::RGBA ink = label->get_style_context()->get_color(label->get_state_flags());
        EXPECT_GE(HexColor::contrast({ink.get_red(), ink.get_green(), ink.get_blue()}, backdrop), 4.5)
            << "the text's colour on the backdrop behind it";
        // And the text is painted in it: its strongest pixel reaches nearly as far.
        double strongest = 1;
        // Contrast is a ratio that is never below 1, hence the starting value. Thin strokes are
        // blended with the backdrop at their edges, so the best pixel may fall a little short of
        // the ink's own 4.5, and 4.0 is asked of it.
        for (const RgbColor& c : box) strongest = std::max(strongest, HexColor::contrast(c, backdrop));
        EXPECT_GE(strongest, 4.0) << "the strongest pixel of the text";
      }
      w.reset();
    }
  }
  settings->property_gtk_application_prefer_dark_theme() = false;
}

TEST_F(CoverScreensTest, UnlockButtonNamesWhatOpensTheLock) {
  struct Case {
    CoverSolidShield::Kind kind;
    bool lockEnabled;
    UnlockMethod method;
    const char* text;
    const char* symbol;
  };
  // Only panic without App Lock gives a plain reveal. A locked screen asks for the password even
  // in the row where lockEnabled is false. Neighbouring rows with the same kind, such as the first
  // two, change just the settings, so a shield that is already up must follow them.
  const std::vector<Case> cases = {
      {CoverSolidShield::Kind::panic, false, UnlockMethod::password, "Reveal", "eye"},
      {CoverSolidShield::Kind::panic, true, UnlockMethod::password, "Unlock with Password", "key.fill"},
      {CoverSolidShield::Kind::locked, false, UnlockMethod::password, "Unlock with Password", "key.fill"},
      {CoverSolidShield::Kind::locked, true, UnlockMethod::fingerprint, "Unlock with Fingerprint", "touchid"},
      {CoverSolidShield::Kind::panic, true, UnlockMethod::fingerprint, "Unlock with Fingerprint", "touchid"},
  };
  show();
  for (const auto& c : cases) {
    stores.prefs->lockEnabled = c.lockEnabled;
    host.method = c.method;
    stores.state->locked = c.kind == CoverSolidShield::Kind::locked;
    stores.state->panic = c.kind == CoverSolidShield::Kind::panic;
    settle();
    auto* solid = screenAs<CoverSolidShield>();
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(solid->kind(), c.kind);
    EXPECT_EQ(solid->unlockText(), c.text);
    EXPECT_EQ(solid->unlockSymbol(), c.symbol);
    // Reads the label inside the button as well, so the words really on screen are checked and not
    // only what unlockText() reports.
    auto* label = dynamic_cast<Gtk::Label*>(findWidget(solid->unlockButton(), "label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->get_text(), c.text);
    // Whatever unlocks says that App Lock is on and that the login password opens it.
    const std::string hint = solid->hintText();
    // Made a std::string because comparing two char pointers would compare addresses and not text.
    if (std::string(c.symbol) == "eye") {
      EXPECT_EQ(hint, "") << "nothing to say when the button only reveals";
    } else {
      EXPECT_NE(hint.find("App Lock is on"), std::string::npos) << hint;
      EXPECT_NE(hint.find("the password you use to log in to this computer"), std::string::npos) << hint;
      // The hint must speak of the fingerprint exactly when that is the method: missing it fails,
      // and so does naming it for a password lock.
      EXPECT_EQ(hint.find("fingerprint") != std::string::npos, c.method == UnlockMethod::fingerprint) << hint;
    }
  }
}

TEST_F(CoverScreensTest, UnreadChipShowsOnlyACount) {
  stores.state->locked = true;
  show();
  // Zero and negative counts both give no chip, and 1250 is written without a thousands separator.
  const std::vector<std::pair<int, std::string>> cases = {{0, ""}, {-1, ""}, {3, "3 unread"}, {1250, "1250 unread"}};
  for (const auto& [unread, chip] : cases) {
    stores.state->unread = unread;
    settle();
    auto* solid = screenAs<CoverSolidShield>();
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(solid->chipText(), chip) << unread;
    // The chip stays in the widget tree when there is nothing to count and is only hidden, so it
    // can be found by name in every round.
    EXPECT_EQ(findWidget(*solid, "unread")->get_visible(), !chip.empty());
  }
}

TEST_F(CoverScreensTest, LockScreenTitleCarriesTheEditionTag) {
  stores.state->locked = true;
  show();
  bool tagged = false;
  // Searches by text and not by name, which findWidget() can't do. It is a std::function because a
  // lambda needs a name it can call to go down into the children.
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) tagged = tagged || label->get_text() == "Quvo R7 is locked";
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
      for (auto* child : container->get_children()) walk(*child);
    }
  };
  walk(*view().screen());
  EXPECT_TRUE(tagged) << "the product name is written with its edition tag";
}

// The until-text in local time: the time alone today, the date too on another day, and
// "until you turn it off" beyond 30 days.
TEST(CoverDndTextTest, UntilTextByHowFarAheadTheEndIs) {
  CoverStores stores("dnd-text");
  test::useLanguage(*stores.prefs, "en");
  // Noon is built in local time because the texts are in local time too: 12:00 plus 3 hours and 25
  // minutes must read 15:25.
  const auto noon = Glib::DateTime::create_local(2024, 3, 14, 12, 0, 0);
  const double now = static_cast<double>(noon.to_unix());
  EXPECT_EQ(CoverDndScreen::untilText(now + 3 * 3600 + 25 * 60, now, false), "until 15:25");
  EXPECT_EQ(CoverDndScreen::untilText(now + 24 * 3600, now, false), "until Mar 15, 2024, 12:00");
  // 2592000 seconds are 30 * 86400, and the limit is inclusive: this end still gets a date, while
  // one second more gives the open-ended words.
  EXPECT_EQ(CoverDndScreen::untilText(now + 2592000, now, false), "until Apr 13, 2024, 12:00")
      << "exactly 30 days ahead still shows the date";
  EXPECT_EQ(CoverDndScreen::untilText(now + 2592001, now, false), "until you turn it off");
  EXPECT_EQ(CoverDndScreen::untilText(now + 31 * 86400.0, now, false), "until you turn it off");
  EXPECT_EQ(CoverDndScreen::untilText(now + 315360000, now, false), "until you turn it off");
  // With the flag set, the day comes before the month and the comma is the Arabic one, while the
  // digits stay Western.
  EXPECT_EQ(CoverDndScreen::untilText(now + 24 * 3600, now, true), "until 15 Mar 2024، 12:00");
}

TEST_F(CoverScreensTest, DndScreenSaysUntilWhenAndReconnectsThroughTheController) {
  stores.state->dnd = true;
  stores.prefs->dndUntil = stores.clock.now() + 3600;
  show();
  auto* dnd = screenAs<CoverDndScreen>();
  ASSERT_NE(dnd, nullptr);
  // The clock's hour isn't fixed here, so the expected words come from the same function, whose
  // own results are checked in the test above. This test covers the sentence around them.
  const std::string until = CoverDndScreen::untilText(stores.prefs->dndUntil(), stores.clock.now(), false);
  EXPECT_EQ(dnd->message(), "WhatsApp on this computer is disconnected " + until +
                                ".\nNo messages or notifications arrive here meanwhile.");
  stores.prefs->dndUntil = stores.clock.now() + 400 * 86400.0;
  settle();
  EXPECT_NE(screenAs<CoverDndScreen>()->message().find("until you turn it off"), std::string::npos)
      << "the text follows the setting";

  button("reconnect").clicked();
  EXPECT_EQ(host.ticks, 1);
  // The fake host notes the setting when its tick runs, and holds -1 until then. Reading 0 proves
  // the order: had the tick come first, it would have seen the end time set above and the feature
  // would still count as on.
  EXPECT_EQ(host.dndUntilAtTick, 0) << "Do Not Disturb is switched off before the tick runs";
  EXPECT_EQ(stores.prefs->dndUntil(), 0);
}

TEST_F(CoverScreensTest, ButtonsWithoutAControllerDoNothing) {
  stores.state->dnd = true;
  stores.prefs->dndUntil = stores.clock.now() + 3600;
  show();
  w->cover.setHost(nullptr);
  settle();
  button("reconnect").clicked();
  EXPECT_GT(stores.prefs->dndUntil(), 0) << "nothing is switched off behind the controller's back";

  // A host that is gone counts as none.
  auto gone = std::make_unique<FakeHost>();
  w->cover.setHost(gone.get());
  // The host is destroyed while it is still the one set on the cover, with no setHost(nullptr) to
  // announce it. The click below must notice this and not call into the dead object.
  gone.reset();
  stores.state->dnd = false;
  stores.state->locked = true;
  settle();
  button("unlock").clicked();
  EXPECT_EQ(host.reveals, 0);
}

TEST_F(CoverScreensTest, ButtonsReachTheirTargets) {
  show();
  auto added = stores.accounts->add("Work");
  ASSERT_TRUE(added);
  // A newly added account is made active so that the ids recorded below can be told apart: the
  // buttons must pass the active account's id.
  stores.accounts->setActive(added->id);

  stores.state->locked = true;
  settle();
  button("unlock").clicked();
  EXPECT_EQ(host.reveals, 1) << "unlock goes through the guardian's reveal";

  // The fake host only counts reveals and changes no state, so the test takes the lock off itself
  // before it raises panic.
  stores.state->locked = false;
  stores.state->panic = true;
  settle();
  button("unlock").clicked();
  EXPECT_EQ(host.reveals, 2);

  stores.state->panic = false;
  stores.state->load = LoadState::loading();
  settle();
  // Moves the clock to the moment the splash turns slow, when the row with the reload button is
  // offered.
  stores.clock.advance(CoverSplashScreen::kSlowSeconds);
  button("reload").clicked();
  button("start-fresh").clicked();
  EXPECT_EQ(host.reloaded, std::vector<std::string>{added->id});
  EXPECT_EQ(host.fresh, std::vector<std::string>{added->id});

  stores.state->load = LoadState::offline("The network connection was lost.");
  settle();
  button("try-again").clicked();
  EXPECT_EQ(host.loaded, std::vector<std::string>{added->id});
}

TEST_F(CoverScreensTest, SplashTurnsSlowAfterTwentySecondsInARow) {
  stores.state->load = LoadState::loading();
  show();
  auto* splash = screenAs<CoverSplashScreen>();
  ASSERT_NE(splash, nullptr);
  // The button is always in the tree, so finding it says nothing about what the user sees. The
  // revealer around it does, and get_child_revealed() turns true only when its animation has
  // ended.
  auto* row = dynamic_cast<Gtk::Revealer*>(findWidget(*splash, "reload")->get_ancestor(GTK_TYPE_REVEALER));
  ASSERT_NE(row, nullptr);
  stores.clock.advance(19);
  EXPECT_FALSE(splash->slow());
  EXPECT_FALSE(row->get_child_revealed());

  // A switch to another number that is loading too keeps the same splash and its wait.
  stores.state->load = LoadState::loading();
  settle();
  EXPECT_EQ(screenAs<CoverSplashScreen>(), splash);
  // 19 + 1 seconds reach the limit of 20 only if the wait went on through the second loading
  // state. Had it started again, just one second would have passed here.
  stores.clock.advance(1);
  EXPECT_TRUE(splash->slow());
  EXPECT_TRUE(spinUntil([&] { return row->get_child_revealed(); })) << "the slow row fades in";

  stores.clock.advance(600);
  settle();
  EXPECT_TRUE(splash->slow()) << "once shown, the row stays while the splash does";
}

TEST_F(CoverScreensTest, SplashThatLeavesEarlyNeverTurnsSlowAndAReturnStartsAfresh) {
  stores.state->load = LoadState::loading();
  show();
  stores.clock.advance(15);
  stores.state->load = LoadState::ready();
  settle();
  EXPECT_EQ(view().screen(), nullptr);
  // 15 + 10 seconds are past the limit of 20, so a timer left over from the first splash would
  // have come due by now, with no splash to show it on.
  stores.clock.advance(10);

  stores.state->load = LoadState::loading();
  settle();
  auto* splash = screenAs<CoverSplashScreen>();
  ASSERT_NE(splash, nullptr);
  EXPECT_FALSE(splash->slow());
  // Counted from the return, this is half a second short of the limit. Counted with the first
  // splash's 15 seconds it would be 34.5, and the row would already show.
  stores.clock.advance(19.5);
  EXPECT_FALSE(splash->slow()) << "the earlier wait was dropped with its splash";
  stores.clock.advance(0.5);
  EXPECT_TRUE(splash->slow());
}

TEST_F(CoverScreensTest, OfflineMessageIsPlainTextWrappedWithinItsWidth) {
  // The tags and the bare ampersand tell the two readings apart: as Pango markup the tags would
  // vanish, and the lone "&" isn't even valid.
  const std::string message =
      "<b>Could not connect</b> & the server at web.whatsapp.com took too long to respond; check your "
      "connection, your proxy settings and whether a firewall blocks the browser engine from reaching it.";
  stores.state->load = LoadState::offline(message);
  show();
  auto* offline = screenAs<CoverOfflineScreen>();
  ASSERT_NE(offline, nullptr);
  auto& label = offline->messageLabel();
  EXPECT_FALSE(label.get_use_markup());
  // Compares the layout's text, which is what gets drawn, so any reading of the tags on the way
  // there would show.
  EXPECT_EQ(std::string(label.get_layout()->get_text()), message) << "tags are shown, not read";
  EXPECT_EQ(label.get_allocated_width(), CoverOfflineScreen::kMessageWidth);
  EXPECT_GT(label.get_layout()->get_line_count(), 2);
  EXPECT_EQ(label.get_justify(), Gtk::JUSTIFY_CENTER);

  int replaced = 0;
  view().signalShown().connect([&](const Cover&) { ++replaced; });
  // Unlike a new soft reason or a repeated loading state, a different failure message brings a new
  // screen, so the pointer and the label taken above are not used after this and the screen is
  // looked up again.
  stores.state->load = LoadState::offline("");
  settle();
  EXPECT_EQ(replaced, 1) << "another failure is another screen";
  ASSERT_NE(screenAs<CoverOfflineScreen>(), nullptr);
  EXPECT_EQ(screenAs<CoverOfflineScreen>()->messageLabel().get_text(), "") << "an empty message shows as empty";
}

}  // namespace
}  // namespace quvo
