// The pointer against a real window on the test's X server, moved with xdotool; and the
// guardian's pointer-away cover driven by it, on the real main loop.
#include "shield/PointerWatch.h"

#include "shield/Guardian.h"
#include "support/TestHome.h"
#include "support/ui/Input.h"
#include "support/ui/MainLoop.h"
#include "support/ui/Seen.h"

#include "StandIns.h"
#include "XInputLock.h"

#include <gtest/gtest.h>

#include <gtkmm/main.h>
#include <gtkmm/window.h>

namespace quvo {
namespace {

using test::xdotool;

// Puts the X pointer at chosen screen points and checks what GdkPointerWatch answers: whether it
// is over the app's windows, whether a button is held, and whether signalMoved tells real movement
// from crossings that windows cause. The fixture pins a window at a known place, so the points
// follow from kLeft, kTop and kSize. News from the X server comes through the main loop, so the
// tests mostly spin until the watch agrees. The last test makes the watch a Guardian's pointer
// source and reads the outcome from AppState.
void moveTo(int x, int y) { xdotool({"mousemove", std::to_string(x), std::to_string(y)}); }

class PointerWatchTest : public ::testing::Test {
 protected:
  static constexpr int kLeft = 40;
  static constexpr int kTop = 60;
  static constexpr int kSize = 200;

  void SetUp() override {
    test::ensureGtk();
    Gtk::Main::init_gtkmm_internals();
    m_window = std::make_unique<Gtk::Window>();
    // Without decorations the frame is the window itself, so no title bar or border shifts the
    // edges the cases below are measured from.
    m_window->set_decorated(false);
    m_window->set_default_size(kSize, kSize);
    m_window->move(kLeft, kTop);
    m_window->show_all();
    // The window manager may place the window some time after it is shown, so the test waits for
    // the real frame. The mapped check comes first because get_window() is null until the window
    // is realized.
    ASSERT_TRUE(test::spinUntil([&] {
      GdkRectangle frame{};
      if (!m_window->get_mapped()) return false;
      gdk_window_get_frame_extents(m_window->get_window()->gobj(), &frame);
      return frame.x == kLeft && frame.y == kTop && frame.width == kSize;
    })) << "the window never came to its place";
  }

  // Declared before the window, so the lock is taken before the window exists and let go after it
  // is destroyed.
  test::XInputLock m_input;
  std::unique_ptr<Gtk::Window> m_window;
};

TEST_F(PointerWatchTest, OverTheWindowWithItsMarginAndNowhereElse) {
  GdkPointerWatch watch;
  int moved = 0;
  watch.signalMoved().connect([&] { ++moved; });
  struct Case {
    int x, y;
    bool over;
  };
  // The window covers x 40 to 239 and y 60 to 259. With the margin of 2, x = 241 and x = 38 still
  // count as over it, while x = 243 and x = 37 do not; likewise y = 57 and y = 265 are off.
  const std::vector<Case> cases = {
      {kLeft + 100, kTop + 100, true},
      {kLeft + kSize + 1, kTop + 100, true},  // inside the 2-pixel margin
      {kLeft - 2, kTop + 100, true},
      {kLeft + kSize + 3, kTop + 100, false},
      {kLeft - 3, kTop + 100, false},
      {kLeft + 100, kTop + kSize + 5, false},
      {kLeft + 100, kTop - 3, false},
      {900, 700, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    moveTo(c.x, c.y);
    EXPECT_TRUE(test::waitFor(
        c.over ? "the pointer over the window" : "the pointer off the window",
        [&] { return watch.isOverApp() == c.over; }, test::pointerSeen));
  }
  EXPECT_TRUE(test::spinUntil([&] { return moved > 0; })) << "entering and leaving the window is reported";

  moveTo(kLeft + 100, kTop + 100);
  ASSERT_TRUE(test::waitFor("the pointer over the window", [&] { return watch.isOverApp(); }, test::pointerSeen));
  // The pointer stays in the middle of the window, so the answer can change here just because the
  // window went.
  m_window->hide();
  EXPECT_TRUE(test::waitFor("a hidden window not to count", [&] { return !watch.isOverApp(); }, test::pointerSeen));
}

// A cover rising over the chats under a pointer at rest, and going again, brings crossing
// events at the same spot. Taken for the user's return, they dropped the idle cover they
// came from, over and over.
TEST_F(PointerWatchTest, AWindowComingAndGoingUnderTheRestingPointerIsNoMovement) {
  GdkPointerWatch watch;
  int moved = 0;
  watch.signalMoved().connect([&] { ++moved; });
  moveTo(kLeft + 100, kTop + 100);
  ASSERT_TRUE(test::waitFor(
      "the pointer's move over the window", [&] { return moved > 0 && watch.isOverApp(); }, test::pointerSeen));
  test::settle();

  // The two enter counters prove that crossings really took place. Without them, a count of no
  // movement could mean that nothing had happened at all.
  int windowEntered = 0;
  m_window->add_events(Gdk::ENTER_NOTIFY_MASK);
  m_window->signal_enter_notify_event().connect([&](GdkEventCrossing*) {
    ++windowEntered;
    return false;
  });
  Gtk::Window cover;
  cover.set_decorated(false);
  cover.set_default_size(kSize, kSize);
  // Same place and size as the window, so the resting pointer at (140, 160) lies inside both.
  cover.move(kLeft, kTop);
  cover.add_events(Gdk::ENTER_NOTIFY_MASK);
  int coverEntered = 0;
  cover.signal_enter_notify_event().connect([&](GdkEventCrossing*) {
    ++coverEntered;
    return false;
  });
  // Drops the count from the deliberate move above; from here on it has to stay at 0.
  moved = 0;
  cover.show_all();
  ASSERT_TRUE(test::spinUntil([&] { return coverEntered > 0; })) << "no crossing into the new window";
  cover.hide();
  ASSERT_TRUE(test::spinUntil([&] { return windowEntered > 0; })) << "no crossing back";
  test::settle();
  EXPECT_EQ(moved, 0) << "windows coming and going under a still pointer are no movement";

  // The web view makes up motion, without a time or a position, to refresh its hover
  // state; the crossings after it are at the pointer's old spot again.
  for (GdkEventType type : {GDK_MOTION_NOTIFY, GDK_LEAVE_NOTIFY}) {
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free() releases the event's window, so the event needs a reference of its own;
    // otherwise it would give up one that m_window relies on.
    event->any.window = GDK_WINDOW(g_object_ref(m_window->get_window()->gobj()));
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  cover.show_all();
  // The count still holds the crossing from the cover's first showing, so a new one takes it above
  // 1.
  ASSERT_TRUE(test::spinUntil([&] { return coverEntered > 1; })) << "no crossing into the new window";
  test::settle();
  EXPECT_EQ(moved, 0) << "motion and crossings made up by the toolkit are no movement";
  cover.hide();

  // Shows that the watch still reports real movement after the made-up events, and was not merely
  // silent.
  moveTo(900, 700);
  EXPECT_TRUE(test::spinUntil([&] { return moved > 0; })) << "the pointer leaving still is";
}

TEST_F(PointerWatchTest, HeldButtonsAreSeen) {
  GdkPointerWatch watch;
  moveTo(kLeft + 20, kTop + 20);
  xdotool({"mousedown", "1"});
  EXPECT_TRUE(test::spinUntil([&] { return watch.buttonsHeld(); }));
  // The button stays down while the pointer goes off the window, as in a drag, so the next check
  // needs no waiting.
  moveTo(900, 700);
  EXPECT_TRUE(watch.buttonsHeld()) << "also outside the window";
  // The checks before this are EXPECTs, so the button is released even when one fails and does not
  // stay down on the X server.
  xdotool({"mouseup", "1"});
  EXPECT_TRUE(test::spinUntil([&] { return !watch.buttonsHeld(); }));
}

TEST_F(PointerWatchTest, ThePointerLeavingTheWindowRaisesTheCover) {
  std::filesystem::remove_all(test::testHome() / "pointer");
  Defaults defaults(test::testHome() / "pointer");
  Preferences prefs(defaults, {"en"});
  MainLoopClock clock;
  AppState state(prefs, clock);
  // With the idle cover and the idle lock off, the pointer leaving is what is left to raise a
  // cover here.
  prefs.shieldOnMouseExit = true;
  prefs.shieldOnIdle = false;
  prefs.lockAfterIdle = false;
  test::EventLog log;
  test::StandInHost host(log);
  test::StandInPrompter prompter(log);
  Auth::Gate auth(prompter);
  Guardian::Sources sources;
  sources.activity = std::make_unique<test::StandInActivity>();
  sources.pointer = std::make_unique<GdkPointerWatch>();
  Guardian guardian(prefs, state, clock, auth, std::move(sources));
  guardian.setHost(&host);
  guardian.start();
  auto away = [&] { return state.softReasons().count(SoftReason::mouseAway) != 0; };
  auto seen = [&] { return test::coverSeen(state); };
  // The guardian owns its own watch, so a second one tells the test when the pointer has arrived.
  GdkPointerWatch probe;

  moveTo(kLeft + 100, kTop + 100);
  ASSERT_TRUE(test::waitFor("the pointer over the window", [&] { return probe.isOverApp(); }, test::pointerSeen));
  // Leaves time for a cover raised by mistake to show up before its absence is checked.
  test::spinFor(0.6);
  EXPECT_FALSE(away()) << seen();

  moveTo(700, 600);
  EXPECT_TRUE(test::waitFor("the pointer-away cover", away, seen));
  moveTo(kLeft + 100, kTop + 100);
  EXPECT_TRUE(test::waitFor("the pointer-away cover to go", [&] { return !away(); }, seen));
}

}  // namespace
}  // namespace quvo
