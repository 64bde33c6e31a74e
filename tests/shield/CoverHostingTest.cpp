// The cover in the window: where clicks, the keyboard, keys and drags go under each cover.
// Clicks and drags are real pointer input through the X server (xdotool), so the overlay's
// input regions are what is tested, not a shortcut around them.

#include "CoverTestSupport.h"
#include "XInputLock.h"

#include "shield/CoverSolidShield.h"

namespace quvo {
namespace {

using test::CoverStores;
using test::CoverWindow;
using test::EventLog;
using test::FakeHost;
using test::FakePage;
using test::spinUntil;
using test::xdotool;
using K = Cover::Kind;
using R = SoftReason;

struct CoverCase {
  const char* name;
  std::function<void(AppState&)> set;
  bool clicksPass;
  bool takesFocus;
  bool swallowsKeys;
  bool clickReveals;
};

const std::vector<CoverCase>& coverCases() {
  static const std::vector<CoverCase> cases = {
      {"none", [](AppState&) {}, true, false, false, false},
      {"soft(manual)", [](AppState& s) { s.softReasons = {R::manual}; }, false, true, true, true},
      {"soft(idle)", [](AppState& s) { s.softReasons = {R::idle}; }, false, false, true, true},
      {"soft(inactive)", [](AppState& s) { s.softReasons = {R::inactive}; }, false, false, true, true},
      {"soft(mouseAway)", [](AppState& s) { s.softReasons = {R::mouseAway}; }, false, false, true, true},
      {"panic", [](AppState& s) { s.panic = true; }, false, true, false, false},
      {"locked", [](AppState& s) { s.locked = true; }, false, true, false, false},
      {"dnd", [](AppState& s) { s.dnd = true; }, false, false, false, false},
      {"loading", [](AppState& s) { s.load = LoadState::loading(); }, false, false, false, false},
      {"offline", [](AppState& s) { s.load = LoadState::offline("No route to host"); }, false, false, false, false},
  };
  return cases;
}

class CoverHostingTest : public ::testing::Test {
 protected:
  // Clicks and drags go through the X server's shared pointer: one test program at a time.
  test::XInputLock m_input;
  void SetUp() override {
    test::useLanguage(*stores.prefs, "en");
    host.prefs = stores.prefs.get();
    w = std::make_unique<CoverWindow>(stores);
    w->cover.setHost(&host);
  }
  void reset() {
    auto& s = *stores.state;
    s.locked = false;
    s.panic = false;
    s.dnd = false;
    s.softReasons = {};
    s.load = LoadState::ready();
  }
  void use(const CoverCase& c) {
    reset();
    c.set(*stores.state);
    w->settle();
  }
  FakePage& page() { return *w->fake; }

  CoverStores stores;
  FakeHost host;
  std::unique_ptr<CoverWindow> w;
};

TEST_F(CoverHostingTest, ClicksReachThePageOnlyWithoutACoverAndASoftCoverRevealsOnClick) {
  EventLog log;
  for (const auto& c : coverCases()) {
    use(c);
    EXPECT_EQ(w->cover.passesClicks(), c.clicksPass) << c.name;
    // What lets clicks through while a lifted cover still fades out.
    EXPECT_EQ(w->overlay.get_overlay_pass_through(w->cover), c.clicksPass) << c.name;
    const int pressesBefore = page().presses;
    const int revealsBefore = host.reveals;
    // Away from the column of every screen, where nothing but the screen itself lies.
    test::clickAt(*w, log, 60, 60);
    EXPECT_EQ(page().presses - pressesBefore, c.clicksPass ? 1 : 0) << c.name;
    EXPECT_EQ(host.reveals - revealsBefore, c.clickReveals ? 1 : 0) << c.name;
  }
}

TEST_F(CoverHostingTest, TheCoverTakesTheKeyboardOnlyForTheManualSoftCoverPanicAndLock) {
  for (const auto& c : coverCases()) {
    use(c);
    page().grab_focus();
    ASSERT_TRUE(page().has_focus());
    EXPECT_EQ(w->cover.acceptsFocus(), c.takesFocus) << c.name;
    w->cover.grab_focus();
    EXPECT_EQ(w->cover.has_focus(), c.takesFocus) << c.name << ": a refusing cover cannot be given the keyboard";
  }
  use(coverCases()[6]);  // locked
  w->cover.hide();
  EXPECT_FALSE(w->cover.acceptsFocus()) << "a hidden cover never takes the keyboard";
  w->cover.show();
  EXPECT_TRUE(w->cover.acceptsFocus());
}

TEST_F(CoverHostingTest, KeysReachingTheCoverAreSwallowedUnderEverySoftCover) {
  for (const auto& c : coverCases()) {
    use(c);
    EXPECT_EQ(w->cover.swallowsKeys(), c.swallowsKeys) << c.name;
    if (stores.state->cover().kind == K::none) {
      EXPECT_FALSE(w->cover.get_mapped()) << "without a cover there is nothing for a key to reach";
      continue;
    }
    // A key that reaches the cover, whoever holds the keyboard.
    GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
    key->key.window = GDK_WINDOW(g_object_ref(w->window.get_window()->gobj()));
    key->key.keyval = GDK_KEY_a;
    gdk_event_set_device(key, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    const bool handled = w->cover.event(key);
    gdk_event_free(key);
    EXPECT_EQ(handled, c.swallowsKeys) << c.name;
  }
}

TEST_F(CoverHostingTest, TypingGoesToWhoeverHoldsTheKeyboard) {
  // The manual soft cover holds it: typing reaches neither the page nor the window.
  use(coverCases()[1]);
  w->cover.grab_focus();
  int keys = page().keys;
  test::pressKey(w->window, GDK_KEY_a);
  test::pressKey(w->window, GDK_KEY_Return);
  EXPECT_EQ(page().keys, keys);
  EXPECT_EQ(host.reveals, 0) << "Return under a soft cover presses nothing";

  // An idle soft cover leaves the keyboard with the page, as the hint promises.
  use(coverCases()[2]);
  page().grab_focus();
  test::pressKey(w->window, GDK_KEY_a);
  EXPECT_EQ(page().keys, keys + 1);
}

TEST_F(CoverHostingTest, ReturnPressesTheUnlockButtonUnderPanicAndLock) {
  for (int i : {5, 6}) {
    use(coverCases()[static_cast<size_t>(i)]);
    w->cover.grab_focus();
    ASSERT_TRUE(w->cover.has_focus());
    const int before = host.reveals;
    test::pressKey(w->window, GDK_KEY_Return);
    // A button pressed from the keyboard shows itself pressed for a moment first.
    EXPECT_TRUE(spinUntil([&] { return host.reveals == before + 1; })) << coverCases()[static_cast<size_t>(i)].name;
  }
}

TEST_F(CoverHostingTest, DragEnterLiftsOnlyASoftCoverAndTheCoverNeverTakesTheDrop) {
  int lifted = 0;
  w->cover.onDragEnter = [&] {
    ++lifted;
    stores.state->softReasons = {};
  };
  for (const auto& c : coverCases()) {
    use(c);
    const int before = lifted;
    EXPECT_FALSE(w->cover.dragEntered()) << c.name << ": the drop is refused";
    // Every soft cover, and nothing else.
    EXPECT_EQ(lifted - before, c.swallowsKeys ? 1 : 0) << c.name;
  }
  w->cover.onDragEnter = nullptr;
  use(coverCases()[2]);
  EXPECT_FALSE(w->cover.dragEntered()) << "without a callback nothing happens";
}

// A real drag of a file from another window over the cover, through the X server.
class CoverDragTest : public CoverHostingTest {
 protected:
  void SetUp() override {
    CoverHostingTest::SetUp();
    // Made once GTK runs: the fixture itself is built before.
    parts = std::make_unique<Source>();
    auto& source = parts->window;
    auto& handle = parts->handle;
    source.set_default_size(120, 80);
    source.move(1100, 40);
    handle.add(parts->label);
    parts->label.set_text("file");
    handle.drag_source_set({Gtk::TargetEntry("text/uri-list")}, Gdk::BUTTON1_MASK, Gdk::ACTION_COPY);
    handle.signal_drag_data_get().connect([](const Glib::RefPtr<Gdk::DragContext>&, Gtk::SelectionData& data, guint, guint) {
      data.set_uris({"file:///tmp/holiday.jpg"});
    });
    handle.signal_drag_begin().connect([this](const Glib::RefPtr<Gdk::DragContext>&) { ++begun; });
    handle.signal_drag_end().connect([this](const Glib::RefPtr<Gdk::DragContext>&) { ++ended; });
    source.add(handle);
    source.show_all();
    ASSERT_TRUE(spinUntil([&] { return source.get_mapped(); }));
  }
  void TearDown() override { parts.reset(); }

  // Presses on the source, drags over the page area of the main window and lets go there.
  void dragOntoWindow() {
    int sx = 0, sy = 0;
    parts->window.get_window()->get_origin(sx, sy);
    const auto [tx, ty] = w->onScreen(300, 300);
    const int beganBefore = begun;
    const int endedBefore = ended;
    ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(sx + 40), std::to_string(sy + 30), "mousedown", "1"}));
    for (int step = 1; step <= 3 && begun == beganBefore; ++step) {
      ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(sx + 40 - 12 * step), std::to_string(sy + 30 + 6 * step)}));
      spinUntil([&] { return begun > beganBefore; }, 2);
    }
    ASSERT_TRUE(spinUntil([&] { return begun > beganBefore; })) << "the drag did not start";
    for (int step = 1; step <= 4; ++step) {
      ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(tx + 8 * step), std::to_string(ty + 4 * step)}));
      test::spinFor(0.05);
    }
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    ASSERT_TRUE(spinUntil([&] { return ended > endedBefore; })) << "the drag did not end";
    test::spinFor(0.1);
  }

  struct Source {
    Gtk::Window window;
    Gtk::EventBox handle;
    Gtk::Label label;
  };
  std::unique_ptr<Source> parts;
  int begun = 0;
  int ended = 0;
};

TEST_F(CoverDragTest, ADragOverASoftCoverLiftsItAndOnlyAnUncoveredPageTakesTheDrop) {
  int lifted = 0;
  w->cover.onDragEnter = [&] {
    ++lifted;
    if (!stores.state->softReasons().empty()) stores.state->softReasons = {};
  };

  use(coverCases()[6]);  // locked: nothing happens and the page gets nothing
  dragOntoWindow();
  EXPECT_EQ(lifted, 0);
  EXPECT_EQ(page().drops, 0);
  EXPECT_EQ(stores.state->cover().kind, K::locked);

  use(coverCases()[3]);  // soft(inactive): entering lifts the cover
  dragOntoWindow();
  EXPECT_EQ(lifted, 1) << "once per drag, not on every motion";
  EXPECT_EQ(stores.state->cover().kind, K::none);

  use(coverCases()[0]);  // none: the drop is the page's
  const int drops = page().drops;
  dragOntoWindow();
  EXPECT_EQ(page().drops, drops + 1) << "without a cover the page is the drop target";
  EXPECT_EQ(lifted, 1);
}

}  // namespace
}  // namespace quvo
