// The privacy pill, the category bar, the action bar and the toolbar item factory: what
// they show for each state, where their clicks go, that the page keeps the keyboard, that
// the pill opens and closes the popover, and that showing them writes no setting.
#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "platform/Defaults.h"
#include "platform/Resources.h"
#include "settings/ActionBar.h"
#include "settings/CategoryBar.h"
#include "settings/NumbersStrip.h"
#include "settings/PrivacyPill.h"
#include "settings/QuickControlsView.h"
#include "settings/ToolbarItems.h"
#include "support/ui/MainLoop.h"
#include "support/ui/Seen.h"

#include "settings/RecordingCommands.h"
#include "settings/ViewTestSupport.h"
#include "support/FreshStores.h"
#include "support/ManualClock.h"
#include "support/ui/Input.h"
#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace quvo {
namespace {

using test::ensureGtk;
using test::spinUntil;

// Stands in for the application controller and writes down every command it is given.
using test::RecordingCommands;
using test::realClick;
using test::settle;

// The preset sets come from the model instead of being spelled out, so the expectations below
// follow any change to what a preset contains.
const BlurCategorySet kBalanced = presetCategories(PrivacyPreset::balanced);
const BlurCategorySet kStrict = presetCategories(PrivacyPreset::strict);
const BlurCategorySet kMaximum = presetCategories(PrivacyPreset::maximum);

// Finds the picture folder from the running binary, so the result doesn't depend on where the
// tests were started. If the link can't be read, the current directory takes its place.
std::filesystem::path artefacts() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Two steps up from the binary: /build/tests/views gives /build/test-artefacts.
  auto dir = (ec ? std::filesystem::current_path() : exe.parent_path().parent_path()) / "test-artefacts";
  // With the error code passed in, an existing folder is no error and a failure doesn't throw
  // here.
  std::filesystem::create_directories(dir, ec);
  return dir;
}

// Draws a widget by itself and saves the picture for a person to look at.
Glib::RefPtr<Gdk::Pixbuf> render(Gtk::Widget& widget, const std::string& name) {
  // An offscreen window lays out and draws its child without placing anything on the screen.
  Gtk::OffscreenWindow window;
  window.add(widget);
  window.show_all();
  settle();
  // A GTK widget that has not been laid out yet reports a width of 1, so a larger width shows that
  // the layout has happened. Drawing before that would save an empty picture.
  spinUntil([&] { return window.get_pixbuf() && widget.get_allocated_width() > 1; });
  settle();
  auto pixbuf = window.get_pixbuf();
  if (pixbuf) pixbuf->save((artefacts() / (name + ".png")).string(), "png");
  // A three times larger drawing of the same widgets, for a closer look.
  const int zoom = 3;
  // The surface is three times the window in both directions: a window of 400 by 50 gives 1200 by
  // 150.
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, window.get_allocated_width() * zoom,
                                             window.get_allocated_height() * zoom);
  auto cr = Cairo::Context::create(surface);
  // The scale is set before drawing, so text and symbols are drawn anew at the larger size instead
  // of having their pixels enlarged.
  cr->scale(zoom, zoom);
  gtk_widget_draw(GTK_WIDGET(window.gobj()), cr->cobj());
  surface->flush();
  auto large = Glib::wrap(gdk_pixbuf_get_from_surface(surface->cobj(), 0, 0, surface->get_width(), surface->get_height()));
  if (large) large->save((artefacts() / (name + "-x3.png")).string(), "png");
  // The widget belongs to the caller. It is taken out before the local window is destroyed,
  // because a GTK container destroys the children it still holds.
  window.remove();
  // This may be null when nothing was drawn, so a caller has to check it before use.
  return pixbuf;
}

// Gives each test its own stores, with a recording command table in place of the controller. Tests
// change prefs and state directly, let the main loop run with settle, and then read the widgets or
// the recorded calls.
class ToolbarViews : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::startViews(); }

  // The settings these tests start from, on a fresh set of stores.
  void SetUp() override {
    L::load(prefs);
    // Several tests rely on this start: the locked bars must still hold the strict set at the end,
    // the Arabic pill shows the strict title, and the action bar begins with a closed lock.
    prefs.categories = kStrict;
    prefs.lockEnabled = true;
    settle();
  }

  // Work still queued in the main loop runs here, while the stores it may use are alive; the
  // fixture's members are destroyed after this.
  void TearDown() override { settle(); }

  // The order of these members matters. The stores are built from the command table, and the
  // references below bind to members of the stores, so both must be declared after what they use.
  RecordingCommands commands;
  test::FreshStores stores{commands.table};
  Preferences& prefs = stores.prefs;
  AppState& state = stores.state;
  Accounts& accounts = stores.accounts;
  const AppServices& services = stores.services;
};

// ---- Look and symbols ---------------------------------------------------------------------

TEST_F(ToolbarViews, StyleSheetParsesWithoutErrorsAndEverySymbolLoads) {
  // A typo in the style sheet silently drops a rule; a missing icon shows a broken image.
  auto css = Resources::read("settings/toolbar.css");
  // The text is dereferenced below, so the test stops here if the resource can't be read.
  ASSERT_TRUE(css);
  auto provider = Gtk::CssProvider::create();
  std::vector<std::string> errors;
  provider->signal_parsing_error().connect(
      [&](const Glib::RefPtr<const Gtk::CssSection>& section, const Glib::Error& error) {
        // GTK counts lines from zero; adding one makes the message match what an editor shows.
        errors.push_back(std::to_string(section->get_start_line() + 1) + ": " + error.what());
      });
  // A parse error can be thrown as well as signalled. The exception is swallowed so that the check
  // below reports the collected message with its line number.
  try {
    provider->load_from_data(*css);
  } catch (const Glib::Error&) {
  }
  // The message is evaluated only when the check fails, so front() is never called on an empty
  // list.
  EXPECT_TRUE(errors.empty()) << errors.front();

  auto theme = Gtk::IconTheme::get_default();
  std::vector<std::string> symbols = {"eye", "eye.fill", "eye.slash", "eye.slash.fill", "chevron.down", "plus",
                                      "lock", "lock.fill", "lock.open", "ellipsis.bubble", "drop.halffull",
                                      "cursorarrow.rays", "smallcircle.filled.circle", "rectangle.on.rectangle",
                                      "cursorarrow.motionlines", "timer", "rectangle.dashed.badge.record"};
  // Category symbols are added from the model's list, so a new category is covered without an edit
  // here.
  for (BlurCategory c : kAllBlurCategories) symbols.push_back(ToolbarItems::categorySymbol(c));
  for (const auto& symbol : symbols) {
    const std::string name = ToolbarItems::symbolIcon(symbol);
    auto info = theme->lookup_icon(name, 16, Gtk::ICON_LOOKUP_FORCE_SIZE);
    ASSERT_TRUE(info) << name;
    bool wasSymbolic = false;
    // The four colours stand for foreground, success, warning and error. The loader reports
    // through the last argument whether it treated the icon as symbolic; a plain image would load
    // too but keep its own colours.
    auto pixbuf = info.load_symbolic(Gdk::RGBA("#000000"), Gdk::RGBA("#00ff00"), Gdk::RGBA("#ffff00"),
                                     Gdk::RGBA("#ff0000"), wasSymbolic);
    ASSERT_TRUE(pixbuf) << name;
    EXPECT_TRUE(wasSymbolic) << name << " is not recoloured with the text";
  }
}

// ---- Privacy pill ---------------------------------------------------------------------------

struct PillCase {
  // The label goes into the failure trace. Privacy, categories and clear are set on the stores;
  // symbol, title and blurring are what the pill must then show.
  const char* label;
  bool privacy;
  BlurCategorySet categories;
  bool clear;
  const char* symbol;
  const char* title;
  bool blurring;
};

TEST_F(ToolbarViews, PillShowsSymbolTitleAndColourForEachState) {
  // Strict with one category taken out must match no preset, so the pill has to fall back to the
  // title Custom. The empty set is expected to do the same while privacy is on.
  BlurCategorySet custom = kStrict;
  custom.erase(BlurCategory::avatars);
  // The rows also fix which state wins. Showing by hand comes before everything, even with privacy
  // off, and privacy off comes before the chosen set: strict with privacy off reads Off, not
  // Strict.
  const std::vector<PillCase> cases = {
      {"privacy off", false, kStrict, false, "eye", "Off", false},
      {"balanced", true, kBalanced, false, "eye.slash.fill", "Balanced", true},
      {"strict", true, kStrict, false, "eye.slash.fill", "Strict", true},
      {"maximum", true, kMaximum, false, "eye.slash.fill", "Maximum", true},
      {"custom", true, custom, false, "eye.slash.fill", "Custom", true},
      {"no category chosen", true, {}, false, "eye.slash.fill", "Custom", true},
      {"shown by hand", true, kBalanced, true, "eye", "Showing all", false},
      {"shown by hand, privacy off", false, kBalanced, true, "eye", "Showing all", false},
  };
  // One pill goes through all the rows, so each row also checks that nothing from the row before
  // is left, such as the blurring class.
  PrivacyPill pill(prefs, state, stores.clock, [] {});
  // The size checks need a real layout, which the pill gets only inside a shown window.
  Gtk::OffscreenWindow window;
  window.add(pill);
  window.show_all();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    prefs.privacyEnabled = c.privacy;
    prefs.categories = c.categories;
    state.clear = c.clear;
    // Runs the main loop so that the pill has refreshed and been laid out before it is read.
    settle();
    EXPECT_EQ(ToolbarItems::symbolOf(pill.symbol()), c.symbol);
    EXPECT_EQ(pill.title().get_text(), c.title);
    EXPECT_EQ(pill.get_style_context()->has_class("blurring"), c.blurring);
    EXPECT_EQ(pill.get_tooltip_text(), "Privacy controls");
    // The capsule never grows or shrinks with its title.
    EXPECT_EQ(pill.get_allocated_width(), PrivacyPill::kWidth);
    EXPECT_EQ(pill.get_allocated_height(), PrivacyPill::kHeight);
  }
  window.remove();
}

// The clicks are direct calls, not pointer events, so the count shows that the action is held back
// even for a click that doesn't come through the pointer.
TEST_F(ToolbarViews, PillIsDisabledWhileLockedOrInPanic) {
  int opened = 0;
  PrivacyPill pill(prefs, state, stores.clock, [&] { ++opened; });
  pill.clicked();
  // A first click that works proves the callback is connected; without it, the unchanged counts
  // below would prove nothing.
  EXPECT_EQ(opened, 1);
  // The two flags are raised one at a time and lowered again, so each must disable the pill by
  // itself.
  for (Published<bool>* flag : {&state.locked, &state.panic}) {
    *flag = true;
    settle();
    EXPECT_FALSE(pill.get_sensitive());
    pill.clicked();
    EXPECT_EQ(opened, 1) << "a click while locked or in panic opened the popover";
    *flag = false;
    settle();
    EXPECT_TRUE(pill.get_sensitive());
  }
  // The count goes from 1 to 2: the clicks made while disabled were dropped, not kept for later.
  pill.clicked();
  EXPECT_EQ(opened, 2);
}

TEST_F(ToolbarViews, PillFollowsChangesMadeElsewhereWithoutBeingTold) {
  PrivacyPill pill(prefs, state, stores.clock, [] {});
  // The preset is applied to the preferences alone and the pill is not called, so a new title can
  // come only from the pill watching them.
  prefs.apply(PrivacyPreset::maximum);
  settle();
  EXPECT_EQ(pill.title().get_text(), "Maximum");
  prefs.apply(PrivacyPreset::off);
  settle();
  EXPECT_EQ(pill.title().get_text(), "Off");
  EXPECT_FALSE(pill.showsBlurring());
}

// A change the user makes animates until the clock the control was given says the
// animation is over (0.3 s); a second change meanwhile starts the time again.
TEST_F(ToolbarViews, AnimatedChangesEndByTheGivenClock) {
  // A clock moved by hand keeps the test exact and free of real waiting. It is declared before the
  // controls, so it outlives them.
  test::ManualClock clock;
  PrivacyPill pill(prefs, state, clock, [] {});
  CategoryBar bar(prefs, state, clock);
  QuickControlsView controls(prefs, state, clock, commands.table, [] {});
  settle();
  CategoryTile* tile = &controls.tile(BlurCategory::avatars);
  struct Case {
    const char* what;
    Gtk::Widget* widget;
    std::function<void()> change;
  };
  // Every change is a switch, so calling it a second time is again a real change, not a repeat of
  // the same value.
  const std::vector<Case> cases = {
      {"pill, privacy switched", &pill, [&] { prefs.privacyEnabled = !prefs.privacyEnabled(); }},
      {"category toggle clicked", &bar.toggle(BlurCategory::names), [&] { bar.toggle(BlurCategory::names).clicked(); }},
      {"quick controls tile clicked", tile, [&] { tile->clicked(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto animating = [&] { return c.widget->get_style_context()->has_class("quvo-animate"); };
    // For the later rows this also shows that an earlier row's change did not leave this widget
    // animating.
    EXPECT_FALSE(animating());
    c.change();
    settle();
    EXPECT_TRUE(animating());
    // Traced from the first change at 0: its end would be 0.3. The second change comes at 0.2 and
    // moves the end to 0.5. At 0.4 the first end has passed but the class must still be there; at
    // 0.51 it must be gone.
    clock.advance(0.2);
    c.change();
    settle();
    clock.advance(0.2);
    EXPECT_TRUE(animating()) << "the second change's animation was cut short";
    // The class is read straight after the clock moves, without settle, so the end of the
    // animation has to be handled while the clock advances.
    clock.advance(0.11);
    EXPECT_FALSE(animating());
  }
}

// ---- Category bar ---------------------------------------------------------------------------

TEST_F(ToolbarViews, CategoryTogglesFollowTheChosenSetAndTheBarDimsWhenNotBlurring) {
  CategoryBar bar(prefs, state, stores.clock);
  // The count is checked first because the loop below indexes the toggles by the model's list.
  ASSERT_EQ(bar.toggles().size(), 7u);
  for (size_t i = 0; i < kAllBlurCategories.size(); ++i) {
    // The position counts as well as the presence: the toggles must stand in the order of the
    // model's list.
    EXPECT_EQ(bar.toggles()[i]->category(), kAllBlurCategories[i]);
    EXPECT_EQ(ToolbarItems::symbolOf(bar.toggles()[i]->symbol()), ToolbarItems::categorySymbol(kAllBlurCategories[i]));
  }
  struct Case {
    const char* label;
    bool privacy;
    bool clear;
    double opacity;
  };
  for (const Case& c : {Case{"blurring", true, false, 1.0}, Case{"privacy off", false, false, 0.55},
                        Case{"shown by hand", true, true, 0.55}}) {
    // One category is chosen at a time, so a toggle that follows the wrong category is caught in
    // every mode.
    for (BlurCategory only : kAllBlurCategories) {
      SCOPED_TRACE(std::string(c.label) + " / " + std::string(toString(only)));
      prefs.privacyEnabled = c.privacy;
      prefs.categories = BlurCategorySet{only};
      state.clear = c.clear;
      settle();
      // GTK 3 keeps opacity in 255 steps, so 0.55 is stored as 140 and read back as about 0.549.
      // An exact comparison would fail.
      EXPECT_NEAR(bar.get_opacity(), c.opacity, 0.01);
      for (CategoryToggle* toggle : bar.toggles()) {
        // Chosen categories stay green even while privacy is off: the bar dims instead.
        const bool on = toggle->category() == only;
        EXPECT_EQ(toggle->isOn(), on);
        EXPECT_EQ(toggle->get_style_context()->has_class("on"), on);
      }
    }
  }
}

TEST_F(ToolbarViews, CategoryToggleTooltipsNameTheCategoryItsDetailAndShortcut) {
  CategoryBar bar(prefs, state, stores.clock);
  // With one category chosen, a single setup gives both wordings: names is blurred and typing is
  // not.
  prefs.categories = BlurCategorySet{BlurCategory::names};
  settle();
  // Inside the English sentence the title is lower-cased, so Names appears as names.
  EXPECT_EQ(bar.toggle(BlurCategory::names).get_tooltip_text(),
            "Blurring names — Contact and group names in the chat list and the chat header (Ctrl+1)");
  EXPECT_EQ(bar.toggle(BlurCategory::typing).get_tooltip_text(),
            "Not blurring typing — What you type, including the search field (Ctrl+7)");
  // The accessible name does not carry the state: photos are not chosen here and it still reads
  // Blur Photos.
  EXPECT_EQ(bar.toggle(BlurCategory::avatars).get_accessible()->get_name(), "Blur Photos");

  // In Arabic the title keeps its own form (Arabic has no case, and lower-casing must not
  // touch it).
  prefs.language = std::string("ar");
  settle();
  const std::string tip = bar.toggle(BlurCategory::names).get_tooltip_text();
  EXPECT_NE(tip.find(title(BlurCategory::names)), std::string::npos) << tip;
  EXPECT_NE(title(BlurCategory::names), "Names") << "the Arabic table is not loaded";
}

TEST_F(ToolbarViews, CategoryToggleClicksTapTheCategory) {
  struct Case {
    const char* label;
    bool privacy;
    bool chosen;
    bool privacyAfter;
    bool chosenAfter;
  };
  // With privacy off, a click never removes a category; it turns privacy on and makes sure the
  // category is chosen. Only with privacy on does a click switch the category itself.
  const std::vector<Case> cases = {
      {"privacy off, chosen: stays chosen, privacy on", false, true, true, true},
      {"privacy off, not chosen: added, privacy on", false, false, true, true},
      {"privacy on, chosen: removed", true, true, true, false},
      {"privacy on, not chosen: added", true, false, true, true},
  };
  CategoryBar bar(prefs, state, stores.clock);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    prefs.privacyEnabled = c.privacy;
    prefs.categories = c.chosen ? BlurCategorySet{BlurCategory::media} : BlurCategorySet{};
    settle();
    bar.toggle(BlurCategory::media).clicked();
    settle();
    EXPECT_EQ(prefs.privacyEnabled(), c.privacyAfter);
    EXPECT_EQ(prefs.categories().count(BlurCategory::media) != 0, c.chosenAfter);
    EXPECT_EQ(bar.toggle(BlurCategory::media).isOn(), c.chosenAfter);
    // All four rows end with privacy on, so the bar is at full strength after each click, also
    // where it began dimmed.
    EXPECT_NEAR(bar.get_opacity(), 1.0, 0.01);
  }
}

// ---- Action bar -----------------------------------------------------------------------------

TEST_F(ToolbarViews, ActionBarButtonsReachTheControllerAndTheLockFollowsAppLock) {
  // The lock button starts closed because the fixture turns App Lock on.
  ActionBar bar(state, prefs, commands);
  EXPECT_EQ(bar.chatTools().symbolName(), "ellipsis.bubble");
  EXPECT_EQ(bar.cover().symbolName(), "eye.slash");
  EXPECT_EQ(bar.cover().get_tooltip_text(), "Cover the whole window now (Shift+Ctrl+H)");
  EXPECT_EQ(bar.lock().symbolName(), "lock.fill");
  EXPECT_EQ(bar.lock().get_tooltip_text(), "Lock Quvo R7 (Ctrl+L)");

  prefs.lockEnabled = false;
  settle();
  EXPECT_EQ(bar.lock().symbolName(), "lock.open");
  EXPECT_EQ(bar.lock().get_tooltip_text(), "Set up App Lock…");
  // The drawn image is checked besides the stored name, so a name that changes without a redraw is
  // noticed.
  EXPECT_EQ(ToolbarItems::symbolOf(bar.lock().symbol()), "lock.open");

  bar.chatTools().clicked();
  bar.cover().clicked();
  bar.lock().clicked();
  // The whole list is compared, which fixes the order and rules out doubled calls. The lock button
  // sends lockNow even with App Lock off, so what happens then is left to the controller.
  EXPECT_EQ(commands.calls, (std::vector<std::string>{"showChatTools", "coverNow", "lockNow"}));

  // Under a soft cover the cover button still goes to the controller, which lifts it.
  state.addSoft(SoftReason::mouseAway);
  settle();
  EXPECT_TRUE(bar.get_sensitive());
  // The last recorded call so far is lockNow, so finding coverNow at the end proves that this
  // click arrived.
  bar.cover().clicked();
  EXPECT_EQ(commands.calls.back(), "coverNow");
}

TEST_F(ToolbarViews, BarsIgnoreClicksWhileLockedOrInPanic) {
  ActionBar actions(state, prefs, commands);
  CategoryBar categories(prefs, state, stores.clock);
  // The clicks of both rounds go into one record, so the single check after the loop covers the
  // locked state and panic together.
  for (Published<bool>* flag : {&state.locked, &state.panic}) {
    *flag = true;
    settle();
    EXPECT_FALSE(actions.get_sensitive());
    EXPECT_FALSE(categories.get_sensitive());
    actions.cover().clicked();
    actions.lock().clicked();
    categories.toggle(BlurCategory::typing).clicked();
    *flag = false;
    settle();
  }
  EXPECT_TRUE(commands.calls.empty());
  EXPECT_EQ(prefs.categories(), kStrict);
}

TEST_F(ToolbarViews, EveryCoverButLockAndPanicLeavesTheToolbarUsable) {
  struct Case {
    const char* label;
    std::function<void()> raise;
    bool usable;
  };
  // Each row raises one cover from a clean state. Only locked and panic are expected to disable
  // the toolbar; the rest must leave it usable so that the user can still act on it.
  const std::vector<Case> cases = {
      {"no cover", [] {}, true},
      {"soft, by hand", [&] { state.addSoft(SoftReason::manual); }, true},
      {"soft, idle", [&] { state.addSoft(SoftReason::idle); }, true},
      {"soft, inactive", [&] { state.addSoft(SoftReason::inactive); }, true},
      {"soft, pointer away", [&] { state.addSoft(SoftReason::mouseAway); }, true},
      {"do not disturb", [&] { state.dnd = true; }, true},
      {"loading", [&] { state.load = LoadState::loading(); }, true},
      {"offline", [&] { state.load = LoadState::offline("no network"); }, true},
      {"panic", [&] { state.panic = true; }, false},
      {"locked", [&] { state.locked = true; }, false},
  };
  NumbersStrip strip(accounts, state, prefs, commands);
  PrivacyPill pill(prefs, state, stores.clock, [] {});
  CategoryBar categories(prefs, state, stores.clock);
  ActionBar actions(state, prefs, commands);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // All covers are lowered before the next is raised; otherwise a later row would be tested with
    // the earlier ones still in place.
    state.softReasons = SoftReasons{};
    state.dnd = false;
    state.load = LoadState::ready();
    state.locked = false;
    state.panic = false;
    c.raise();
    settle();
    // The list type is written out because the four addresses have different types, from which the
    // compiler could not deduce one.
    for (Gtk::Widget* view : std::initializer_list<Gtk::Widget*>{&strip, &pill, &categories, &actions}) {
      EXPECT_EQ(view->get_sensitive(), c.usable);
    }
    commands.calls.clear();
    actions.cover().clicked();
    // The record was emptied just before the click, so a usable bar leaves exactly one entry and a
    // disabled one leaves none.
    EXPECT_EQ(commands.calls, c.usable ? std::vector<std::string>{"coverNow"} : std::vector<std::string>{});
  }
  state.locked = false;
  state.panic = false;
  state.load = LoadState::ready();
  state.softReasons = SoftReasons{};
  state.dnd = false;
}

// ---- Toolbar items --------------------------------------------------------------------------

TEST_F(ToolbarViews, ItemFactoryMakesEachViewAndNothingForOtherIdentifiers) {
  int toggled = 0;
  // The factory returns a plain pointer and these widgets go into no container, so the test owns
  // them itself.
  auto keep = [](Gtk::Widget* w) { return std::unique_ptr<Gtk::Widget>(w); };
  auto numbers = keep(ToolbarItems::makeItem("quvo.numbers", services, nullptr));
  auto pill = keep(ToolbarItems::makeItem("quvo.privacyPill", services, [&] { ++toggled; }));
  auto categories = keep(ToolbarItems::makeItem("quvo.categories", services, nullptr));
  auto actions = keep(ToolbarItems::makeItem("quvo.actions", services, nullptr));
  // A cast from a null pointer gives null, so these checks also catch a factory that made nothing.
  EXPECT_NE(dynamic_cast<NumbersStrip*>(numbers.get()), nullptr);
  EXPECT_NE(dynamic_cast<CategoryBar*>(categories.get()), nullptr);
  EXPECT_NE(dynamic_cast<ActionBar*>(actions.get()), nullptr);
  auto* asPill = dynamic_cast<PrivacyPill*>(pill.get());
  ASSERT_NE(asPill, nullptr);
  asPill->clicked();
  EXPECT_EQ(toggled, 1);
  EXPECT_EQ(ToolbarItems::makeItem("quvo.other", services, nullptr), nullptr);
  EXPECT_EQ(ToolbarItems::makeItem("", services, nullptr), nullptr);
  // None of the views may take the focus, which is what leaves the keyboard with the page when
  // they are clicked.
  for (Gtk::Widget* w : {numbers.get(), pill.get(), categories.get(), actions.get()}) EXPECT_FALSE(w->get_can_focus());
  auto content = keep(ToolbarItems::makePopoverContent(services, [] {}));
  EXPECT_NE(dynamic_cast<QuickControlsView*>(content.get()), nullptr);
}

// A window like the main one: the toolbar row above a page that holds the keyboard.
struct Host {
  // Members are destroyed from the last to the first, so the popover goes before the page that its
  // close handler focuses and before the toolbar holding the pill it is attached to.
  Gtk::Window window;
  Gtk::Box column{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Box toolbar{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Entry page;
  std::unique_ptr<Gtk::Popover> popover;
  int toggles = 0;
  // Points at an item inside the toolbar; the popover is attached to it.
  Gtk::Widget* pill = nullptr;
  std::map<std::string, Gtk::Widget*> items;
  const AppServices& services;

  explicit Host(const AppServices& given) : services(given) {
    for (const char* id : {"quvo.numbers", "quvo.categories", "quvo.actions", "quvo.privacyPill"}) {
      // Each item is given the same action, and the counter in togglePopover records how often it
      // was used.
      Gtk::Widget* item = ToolbarItems::makeItem(id, services, [this] { togglePopover(); });
      toolbar.pack_start(*item, Gtk::PACK_SHRINK);
      items[id] = item;
    }
    pill = items["quvo.privacyPill"];
    column.pack_start(toolbar, Gtk::PACK_SHRINK);
    column.pack_start(page, Gtk::PACK_EXPAND_WIDGET);
    window.add(column);
    window.set_default_size(900, 300);
    window.show_all();
    // The page takes the focus once everything is shown, which is the state the keyboard tests
    // start from.
    page.grab_focus();
  }

  // What the main window does with the pill's action.
  void togglePopover() {
    // Counts calls, whether they open or close, so one click that fires twice shows up as 2.
    ++toggles;
    // The popover object is kept after it closes, so being visible, not merely existing, decides
    // which way to go.
    if (popover && popover->get_visible()) {
      popover->popdown();
      return;
    }
    // Each opening builds a new popover with new content; the assignment destroys the old one.
    popover = std::make_unique<Gtk::Popover>(*pill);
    popover->set_position(Gtk::POS_BOTTOM);
    Gtk::Popover* raw = popover.get();
    // The content lives inside the popover, so the plain pointer in its close action stays valid
    // for as long as the content does. Capturing the owning member instead would reach whichever
    // popover is current.
    Gtk::Widget* content = ToolbarItems::makePopoverContent(services, [raw] { raw->popdown(); });
    popover->add(*content);
    // Showing the popover does not show a child that is still hidden.
    content->show();
    // However the popover closes, the keyboard goes back to the page.
    popover->signal_closed().connect([this] { page.grab_focus(); });
    popover->popup();
  }

  void click(Gtk::Widget& widget) {
    // Aims at the middle of the widget: one of 40 by 30 is clicked at 20, 15.
    realClick(widget, widget.get_allocated_width() / 2, widget.get_allocated_height() / 2);
  }
};

TEST_F(ToolbarViews, ThePageKeepsTheKeyboardAfterToolbarClicks) {
  // A second account gives the strip an avatar besides the first one, and that is the avatar
  // clicked below.
  accounts.add("Work");
  settle();
  Host host{services};
  // The test stops if the page never had the focus, since keeping it could not be shown then.
  ASSERT_TRUE(test::waitFor(
      "the window shown, its page focused", [&] { return host.window.get_mapped() && host.page.is_focus(); },
      test::focusSeen));
  auto* strip = dynamic_cast<NumbersStrip*>(host.items["quvo.numbers"]);
  auto* categories = dynamic_cast<CategoryBar*>(host.items["quvo.categories"]);
  auto* actions = dynamic_cast<ActionBar*>(host.items["quvo.actions"]);
  ASSERT_TRUE(strip && categories && actions);
  ASSERT_EQ(strip->avatars().size(), 2u);

  struct Click {
    const char* label;
    Gtk::Widget* widget;
    // Tells from the stores or the recorded commands that the click has taken effect.
    std::function<bool()> arrived;
  };
  const BlurCategorySet before = prefs.categories();
  // The order of the rows matters because they count commands together: the avatar leaves the
  // first, the category adds none, cover makes 2 and chat tools 3.
  const std::vector<Click> clicks = {
      {"avatar", strip->avatars()[1], [&] { return !commands.calls.empty(); }},
      {"category", &categories->toggle(BlurCategory::typing), [&] { return prefs.categories() != before; }},
      {"cover", &actions->cover(), [&] { return commands.calls.size() == 2; }},
      {"chat tools", &actions->chatTools(), [&] { return commands.calls.size() == 3; }},
  };
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.label);
    host.click(*c.widget);
    ASSERT_TRUE(spinUntil(c.arrived)) << "the click did not arrive";
    // Runs whatever the click left queued, so a focus change that comes late is still seen by the
    // checks below.
    settle();
    EXPECT_TRUE(host.page.is_focus());
    EXPECT_EQ(host.window.get_focus(), &host.page);
  }
  EXPECT_EQ(commands.calls.front(), "selectNumber " + accounts.all()[1].id);
  // The id is passed as a copy, because removing the account can destroy the entry the original
  // belongs to.
  accounts.remove(std::string(accounts.all()[1].id));
  settle();
}

TEST_F(ToolbarViews, ThePillOpensThePopoverAndASecondClickClosesItWithoutReopening) {
  Host host{services};
  ASSERT_TRUE(test::waitFor(
      "the window shown, its page focused", [&] { return host.window.get_mapped() && host.page.is_focus(); },
      test::focusSeen));
  host.click(*host.pill);
  ASSERT_TRUE(spinUntil([&] { return host.popover && host.popover->get_visible(); }));
  EXPECT_EQ(host.toggles, 1);

  // A GTK popover closes by itself on a press outside it. If the same click then reached the
  // pill's action, the toggle would find the popover hidden and open a new one. The test accepts
  // either way of closing, but not a reopening.
  host.click(*host.pill);
  ASSERT_TRUE(spinUntil([&] { return !host.popover->get_visible(); }));
  // A reopening could come a moment after the closing, so the loop keeps running for a while
  // before the second look.
  test::spinFor(0.3);
  EXPECT_FALSE(host.popover->get_visible()) << "the second click opened the popover again";
  EXPECT_TRUE(host.page.is_focus());

  // And it opens again with the next click.
  host.click(*host.pill);
  ASSERT_TRUE(spinUntil([&] { return host.popover && host.popover->get_visible(); }));
}

// ---- Showing writes nothing -------------------------------------------------------------------

// The settings file as it stands once every change so far is written.
std::string fileText(Defaults& defaults) {
  // Changes may still wait in memory, so they are written out first; otherwise the comparison
  // would use an older file.
  defaults.flush();
  // Binary mode keeps the bytes as they are. A file that can't be opened gives an empty text,
  // which the caller checks for.
  std::ifstream in(defaults.file(), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::map<std::string, DefaultsValue> storeValues(const Defaults& defaults) {
  std::map<std::string, DefaultsValue> values;
  // The keys come from the store itself, so each has a value to dereference.
  for (const auto& key : defaults.keys()) values[key] = *defaults.object(key);
  return values;
}

TEST_F(ToolbarViews, ShowingEveryViewAndThePopoverWritesNoSetting) {
  // Values the controls cannot show as they are: out of the slider's range, odd counts.
  prefs.blurStrength = 57.25;
  prefs.idleSeconds = std::int64_t{7};
  prefs.hiddenChatHashes = std::vector<std::string>{"a", "b"};
  BlurCategorySet custom = {BlurCategory::typing, BlurCategory::names};
  prefs.categories = custom;
  prefs.language = std::string("en");  // stored before, as the loop below stores it
  accounts.add("Second");
  state.unreadByAccount = std::map<std::string, int>{{"main", 4}};
  settle();
  Defaults& defaults = stores.defaults;
  // Two records are taken: the file text shows any change at all, and the values name the key that
  // changed.
  const std::string fileBefore = fileText(defaults);
  const auto valuesBefore = storeValues(defaults);
  ASSERT_FALSE(fileBefore.empty());

  // Counting announcements also catches a setting that is changed and then put back, which
  // comparing the files could miss.
  int announced = 0;
  sigc::connection a = prefs.signalWillChange().connect([&] { ++announced; });
  sigc::connection b = accounts.signalWillChange().connect([&] { ++announced; });
  for (const char* language : {"en", "ar"}) {
    // The language is part of what is shown; switch it outside the watch.
    a.block();
    // Only the watch on preferences is blocked for this write; the one on accounts stays active.
    prefs.language = std::string(language);
    a.unblock();
    // The file now holds the new language, so each round needs its own text to compare with.
    const std::string languageFile = fileText(defaults);
    {
      // The inner scope destroys the window and popover before the file is read again, so anything
      // written while they close is counted too.
      Host host{services};
      spinUntil([&] { return host.window.get_mapped(); });
      host.togglePopover();
      spinUntil([&] { return host.popover->get_visible(); });
      settle();
      // Every refresh path runs again with the same values.
      state.clear = false;
      state.hiddenChatsRevealed = true;
      settle();
      // The second call finds the popover visible and closes it.
      host.togglePopover();
      settle();
    }
    settle();
    EXPECT_EQ(fileText(defaults), languageFile) << language;
  }
  // The preferences and accounts outlive the local counter, so the handlers that refer to it are
  // removed before it goes away.
  a.disconnect();
  b.disconnect();
  EXPECT_EQ(announced, 0) << "a view wrote a setting while being shown";
  // With the language back to its first value, the file must match the text taken at the start,
  // byte for byte.
  prefs.language = std::string("en");
  EXPECT_EQ(prefs.blurStrength(), 57.25);
  EXPECT_EQ(prefs.categories(), custom);
  auto valuesAfter = storeValues(defaults);
  // The sizes are compared before the loop, because looking up a missing key there would add it
  // and hide the difference.
  EXPECT_EQ(valuesAfter.size(), valuesBefore.size());
  for (const auto& [key, value] : valuesBefore) EXPECT_TRUE(valuesAfter[key] == value) << key;
  EXPECT_EQ(fileText(defaults), fileBefore);

  state.hiddenChatsRevealed = false;
  state.unreadByAccount = std::map<std::string, int>{};
  accounts.remove(std::string(accounts.all()[1].id));
  prefs.hiddenChatHashes = std::vector<std::string>{};
  prefs.blurStrength = 8.0;
  prefs.idleSeconds = std::int64_t{90};
}

// ---- Mirrored under Arabic ----------------------------------------------------------------------

TEST_F(ToolbarViews, ViewsAreMirroredUnderArabic) {
  // The language is set before the views are built, so they must pick the right direction from the
  // start and not merely on a change.
  prefs.language = std::string("ar");
  settle();
  CategoryBar bar(prefs, state, stores.clock);
  PrivacyPill pill(prefs, state, stores.clock, [] {});
  EXPECT_EQ(bar.get_direction(), Gtk::TEXT_DIR_RTL);
  EXPECT_EQ(bar.toggle(BlurCategory::names).get_direction(), Gtk::TEXT_DIR_RTL);
  EXPECT_EQ(pill.title().get_direction(), Gtk::TEXT_DIR_RTL);
  // Positions exist only after a layout, so the bar is placed in a shown window.
  Gtk::OffscreenWindow window;
  window.add(bar);
  window.show_all();
  settle();
  // The first category sits on the right.
  EXPECT_GT(bar.toggle(BlurCategory::names).get_allocation().get_x(),
            bar.toggle(BlurCategory::typing).get_allocation().get_x());
  // The expected title is looked up in the same language table, so a new translation needs no
  // change here.
  EXPECT_EQ(pill.title().get_text(), title(PrivacyPreset::strict));
  window.remove();
}

// ---- Pictures for a person to judge -------------------------------------------------------------

TEST_F(ToolbarViews, RendersTheToolbarForReview) {
  accounts.add("Work");
  accounts.add("Family");
  // Three different unread values are drawn side by side: a small number, a negative one and one
  // with three digits.
  state.unreadByAccount = std::map<std::string, int>{{"main", 3}, {accounts.all()[1].id, -1}, {accounts.all()[2].id, 120}};
  settle();
  auto settings = Gtk::Settings::get_default();
  // Two themes, two languages and privacy on or off make 8 rows, each saved in normal and triple
  // size, so 16 pictures.
  for (bool dark : {false, true}) {
    settings->property_gtk_application_prefer_dark_theme() = dark;
    for (const char* language : {"en", "ar"}) {
      prefs.language = std::string(language);
      for (bool privacy : {true, false}) {
        prefs.privacyEnabled = privacy;
        settle();
        Gtk::Box row(Gtk::ORIENTATION_HORIZONTAL, 8);
        row.set_border_width(10);
        for (const char* id : {"quvo.numbers", "quvo.categories", "quvo.actions", "quvo.privacyPill"}) {
          row.pack_start(*ToolbarItems::makeItem(id, services, [] {}), Gtk::PACK_SHRINK);
        }
        // The row is the test's own box, so its direction has to be set here for the order of the
        // items to be mirrored.
        row.set_direction(ToolbarItems::interfaceDirection(prefs));
        // The name keeps each combination in its own file, for example toolbar-ar-off-dark.
        const std::string name = std::string("toolbar-") + language + (privacy ? "-on" : "-off") + (dark ? "-dark" : "");
        auto picture = render(row, name);
        ASSERT_TRUE(picture);
        // A rough lower limit that catches a collapsed row; the look itself is left to the person
        // who opens the pictures.
        EXPECT_GT(picture->get_width(), 300);
      }
    }
  }
  // The GTK settings object is shared by the whole process, so a dark theme left on would carry
  // over into later tests.
  settings->property_gtk_application_prefer_dark_theme() = false;
  prefs.language = std::string("en");
  prefs.privacyEnabled = true;
  state.unreadByAccount = std::map<std::string, int>{};
  while (accounts.all().size() > 1) accounts.remove(std::string(accounts.all().back().id));
  settle();
}

}  // namespace
}  // namespace quvo
