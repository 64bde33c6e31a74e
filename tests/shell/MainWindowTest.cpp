// The main window's cover, keyboard and subtitle rules, with real pages under the test's
// X server.
#include "web/WebTestSupport.h"

#include "shell/MainWindowController.h"
#include "support/ui/Input.h"

#include <gdk/gdkx.h>
#include <nlohmann/json.hpp>

namespace quvo {
namespace {

using test::spinFor;
using test::spinUntil;

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::fixture();
    stores.state.load = LoadState::ready();
    first = test::makeController(stores);
    window = std::make_unique<MainWindowController>(stores.prefs, stores.state, stores.accounts, stores.clock, *first);
    window->window().show();
    spinFor(0.2);
  }
  void TearDown() override {
    window.reset();
    first.reset();
  }
  bool pageVisible(WebController& c) { return gtk_widget_get_visible(GTK_WIDGET(c.webView())); }

  test::FreshStores stores;
  std::unique_ptr<WebController> first;
  std::unique_ptr<MainWindowController> window;
};

TEST_F(MainWindowTest, EachCoverHidesWhatItMustAndTakesTheKeyboardWhenItShould) {
  struct Case {
    std::function<void(AppState&)> set;
    bool pageShown;
    bool coverTakesKeyboard;
  };
  const std::vector<Case> cases = {
      {[](AppState& s) { s.addSoft(SoftReason::manual); }, true, true},
      {[](AppState& s) { s.softReasons = {SoftReason::idle}; }, true, false},
      {[](AppState& s) { s.softReasons = {SoftReason::inactive}; }, true, false},
      {[](AppState& s) { s.softReasons = {}; s.panic = true; }, false, true},
      {[](AppState& s) { s.panic = false; s.locked = true; }, false, true},
      {[](AppState& s) { s.locked = false; s.dnd = true; }, true, false},
      {[](AppState& s) { s.dnd = false; s.load = LoadState::loading(); }, true, false},
      {[](AppState& s) { s.load = LoadState::offline("gone"); }, true, false},
  };
  AppState& s = stores.state;
  for (size_t i = 0; i < cases.size(); ++i) {
    cases[i].set(s);
    window->syncCover(false);
    spinFor(0.05);
    EXPECT_TRUE(window->coverShown()) << i;
    EXPECT_EQ(pageVisible(*first), cases[i].pageShown) << i;
    EXPECT_EQ(window->coverView().is_focus(), cases[i].coverTakesKeyboard) << i;
  }
  s.load = LoadState::ready();
  window->syncCover(false);
  EXPECT_TRUE(pageVisible(*first));
  EXPECT_TRUE(spinUntil([&] { return !window->coverShown(); }, 2)) << "the cover goes on the next turn";
}

TEST_F(MainWindowTest, ALiftedCoverIsHiddenAQuarterSecondLaterUnlessItComesBack) {
  AppState& s = stores.state;
  s.addSoft(SoftReason::idle);
  window->syncCover(true);
  s.clearSoft(false);
  window->syncCover(true);
  spinFor(0.1);
  EXPECT_TRUE(window->coverShown()) << "still fading";
  s.addSoft(SoftReason::idle);  // back before the hide came due
  window->syncCover(true);
  spinFor(0.4);
  EXPECT_TRUE(window->coverShown()) << "a cover that came back was hidden";
  s.clearSoft(false);
  window->syncCover(true);
  EXPECT_TRUE(spinUntil([&] { return !window->coverShown(); }, 2));
}

TEST_F(MainWindowTest, OnlyTheShownNumbersPageIsVisibleAndAddingTwiceKeepsOne) {
  auto second = test::makeController(stores);
  window->add(*second);
  window->add(*second);
  EXPECT_EQ(window->webs().size(), 2u);
  EXPECT_FALSE(pageVisible(*second)) << "a page added is hidden until shown";
  window->show(*second);
  EXPECT_TRUE(pageVisible(*second));
  EXPECT_FALSE(pageVisible(*first));
  window->remove(*second);
  EXPECT_EQ(window->webs().size(), 2u) << "the shown page is never removed";
  window->show(*first);
  window->remove(*second);
  EXPECT_EQ(window->webs().size(), 1u);
}

TEST_F(MainWindowTest, SubtitleNamesTheNumberAndItsUnreadCount) {
  AppState& s = stores.state;
  s.unread = 3;
  EXPECT_EQ(window->subtitle(), "3 unread");
  s.unread = -1;
  EXPECT_EQ(window->subtitle(), "");
  auto added = stores.accounts.add("Work");
  ASSERT_TRUE(added);
  EXPECT_EQ(window->subtitle(), stores.accounts.active().name) << "two numbers: the active one's name";
  s.unreadByAccount = {{"main", 5}};
  EXPECT_EQ(window->subtitle(), stores.accounts.active().name + " · 5 unread");
}

TEST_F(MainWindowTest, ClosingHidesWhileKeepRunningIsOn) {
  stores.prefs.keepRunning = true;
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(window->window().get_window()->gobj()));
  gtk_main_do_event(event);
  gdk_event_free(event);
  spinFor(0.1);
  EXPECT_FALSE(window->window().get_visible());
}


// A reveal on hover ends when the pointer leaves the page, with the pointer moved for real
// through the X server: a window put over the hovered row (the engine alone would keep the
// row shown under it), and another window taking the focus. Another row shows once the
// pointer moves over it.
TEST_F(MainWindowTest, ARevealEndsWhenAWindowComesOverThePageOrTheFocusGoes) {
  using nlohmann::json;
  stores.prefs.hoverDelay = 0;
  stores.prefs.animations = false;
  first->engine().sync();
  ASSERT_TRUE(test::loadAndWait(*first));
  auto page = [&](const std::string& code) {
    const PageAnswer answer = test::evaluate(*first, "JSON.stringify(" + code + ")", nullptr);
    return answer.isText() ? json::parse(answer.text, nullptr, false) : json();
  };
  ASSERT_TRUE(spinUntil([&] { return page("!!window.fixture && window.fixture.ready") == true; }, 30));
  auto filter = [&](const char* name) { return page("window.fixture.rowFilter(" + json(name).dump() + ")"); };
  // Where a chat's row is on the screen.
  auto onScreen = [&](const char* name) {
    const json point = page("window.fixture.rowPoint(" + json(name).dump() + ")");
    EXPECT_TRUE(point.is_object()) << name;
    int x = 0, y = 0, ox = 0, oy = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(first->webView()), GTK_WIDGET(window->window().gobj()),
                                     point.value("x", 0), point.value("y", 0), &x, &y);
    gdk_window_get_origin(window->window().get_window()->gobj(), &ox, &oy);
    return std::make_pair(ox + x, oy + y);
  };
  auto moveTo = [](std::pair<int, int> at) {
    test::xdotool({"mousemove", std::to_string(at.first), std::to_string(at.second)});
  };

  // The X server's focus is put on the main window, so that it does not follow the pointer
  // to the other window: the pointer leaving is all that happens there.
  const auto xid = gdk_x11_window_get_xid(window->window().get_window()->gobj());
  test::xdotool({"windowfocus", "--sync", std::to_string(xid)});
  ASSERT_TRUE(spinUntil([&] { return window->window().is_active(); }, 10));
  const auto bob = onScreen("Bob Stone");
  moveTo(bob);
  ASSERT_TRUE(spinUntil([&] { return filter("Bob Stone") == "none"; }, 60)) << "seen: " << filter("Bob Stone");

  // A window that takes no focus comes up where the pointer rests.
  Gtk::Window over;
  over.set_decorated(false);
  over.set_accept_focus(false);
  over.set_focus_on_map(false);
  over.set_default_size(240, 160);
  over.move(bob.first - 120, bob.second - 80);
  over.show();
  EXPECT_TRUE(spinUntil([&] { return filter("Bob Stone") == "blur(8px)"; }, 60)) << "seen: " << filter("Bob Stone");
  EXPECT_TRUE(window->window().is_active()) << "the main window kept the focus";
  spinFor(0.5);
  EXPECT_EQ(filter("Bob Stone"), "blur(8px)") << "nothing shows it again under the other window";
  // Gone again, with the pointer where it was: still blurred until the pointer moves.
  over.hide();
  spinFor(0.5);
  EXPECT_EQ(filter("Bob Stone"), "blur(8px)");

  const auto carol = onScreen("Carol Diaz");
  moveTo(carol);
  ASSERT_TRUE(spinUntil([&] { return filter("Carol Diaz") == "none"; }, 60)) << "seen: " << filter("Carol Diaz");
  // Another window takes the focus, away from the pointer, which stays on the row.
  Gtk::Window other;
  other.set_decorated(false);
  other.set_default_size(40, 40);
  other.move(carol.first + 200, carol.second + 200);
  other.show();
  ASSERT_TRUE(spinUntil([&] { return other.get_mapped(); }, 10));
  gdk_display_sync(gdk_display_get_default());  // mapped on the server too, so that it can take the focus
  test::xdotool({"windowfocus", "--sync", std::to_string(gdk_x11_window_get_xid(other.get_window()->gobj()))});
  ASSERT_TRUE(spinUntil([&] { return !window->window().is_active(); }, 10)) << "the main window lost the focus";
  EXPECT_TRUE(spinUntil([&] { return filter("Carol Diaz") == "blur(8px)"; }, 60)) << "seen: " << filter("Carol Diaz");
}

// The floating eye: shown by default and under no cover, exactly its own box over the page,
// a click is a click and a drag moves it and is kept.
TEST_F(MainWindowTest, TheEyeIsShownByDefaultTakesOnlyItsBoxAndKeepsWhereItIsDragged) {
  AppState& s = stores.state;
  FloatingEyeButton& eye = window->eye();
  EXPECT_TRUE(window->eyeShown()) << "on by default";
  ASSERT_TRUE(spinUntil([&] { return eye.get_allocated_width() > 1; }, 2));
  // Only its 44 × 44 box takes the pointer: the slot's own window, over the page, is no
  // larger, so everything around it belongs to the page.
  Gtk::Widget* container = eye.get_parent()->get_parent();
  auto boxInContainer = [&] {
    int x = 0, y = 0;
    eye.translate_coordinates(*container, 0, 0, x, y);
    return Gdk::Rectangle(x, y, eye.get_allocated_width(), eye.get_allocated_height());
  };
  Gdk::Rectangle box = boxInContainer();
  EXPECT_EQ(box.get_width(), FloatingEyeButton::kSize);
  EXPECT_EQ(box.get_height(), FloatingEyeButton::kSize);
  GdkWindow* slotWindow = gtk_widget_get_window(GTK_WIDGET(eye.get_parent()->gobj()));
  ASSERT_NE(slotWindow, gtk_widget_get_window(GTK_WIDGET(container->gobj()))) << "the slot has a window of its own";
  EXPECT_EQ(gdk_window_get_width(slotWindow), FloatingEyeButton::kSize);
  EXPECT_EQ(gdk_window_get_height(slotWindow), FloatingEyeButton::kSize);
  // The fresh place: the right edge, 42 % of the free height down.
  const int width = container->get_allocated_width(), height = container->get_allocated_height();
  EXPECT_EQ(box.get_x(), width - FloatingEyeButton::kSize - FloatingEyeButton::kMargin);
  EXPECT_NEAR(box.get_y(), FloatingEyeButton::kMargin + (height - 64) * 0.42, 1);

  // Hidden under every cover.
  const std::vector<std::function<void(AppState&)>> covers = {
      [](AppState& a) { a.addSoft(SoftReason::manual); }, [](AppState& a) { a.softReasons = {}; a.panic = true; },
      [](AppState& a) { a.panic = false; a.locked = true; }, [](AppState& a) { a.locked = false; a.dnd = true; },
      [](AppState& a) { a.dnd = false; a.load = LoadState::offline("gone"); }};
  for (size_t i = 0; i < covers.size(); ++i) {
    covers[i](s);
    window->syncCover(false);
    EXPECT_FALSE(window->eyeShown()) << i;
  }
  s.load = LoadState::ready();
  window->syncCover(false);
  EXPECT_TRUE(window->eyeShown());

  // A press and release that moves less than the threshold is a click, not a move.
  int clicks = 0;
  std::optional<FloatingEyeButton::Fraction> moved;
  eye.onClick = [&] { ++clicks; };
  eye.onMoved = [&](FloatingEyeButton::Fraction f) {
    moved = f;
    stores.prefs.floatingEyeX = f.x;
    stores.prefs.floatingEyeY = f.y;
  };
  const double cx = box.get_x() + 20, cy = box.get_y() + 20;
  eye.press(cx, cy, false);
  eye.drag(cx + 3, cy);
  eye.release(cx + 3, cy);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(moved);
  // A drag far beyond the window keeps the margin and stores where it ended.
  eye.press(cx, cy, false);
  eye.drag(cx - 5000, cy - 5000);
  eye.release(cx - 5000, cy - 5000);
  EXPECT_EQ(clicks, 1) << "a drag is no click";
  ASSERT_TRUE(moved);
  EXPECT_NEAR(moved->x, 0, 1e-9);
  EXPECT_NEAR(moved->y, 0, 1e-9);
  EXPECT_DOUBLE_EQ(stores.prefs.floatingEyeX(), 0);
  ASSERT_TRUE(spinUntil([&] { return boxInContainer().get_x() == FloatingEyeButton::kMargin; }, 2));
  EXPECT_EQ(boxInContainer().get_y(), FloatingEyeButton::kMargin);
  // Control-click opens the menu and neither clicks nor drags.
  int menus = 0;
  eye.onMenu = [&] { ++menus; };
  eye.press(15, 15, true);
  eye.release(15, 15);
  EXPECT_EQ(menus, 1);
  EXPECT_EQ(clicks, 1);

  // A click toggles the blur: the eye turns clear when everything is shown.
  EXPECT_FALSE(eye.clear);
  s.clear = true;
  window->syncEye();
  EXPECT_TRUE(eye.clear);
  EXPECT_FALSE(eye.chatMode);
  EXPECT_EQ(eye.label(), "Blur everything again");
}

}  // namespace
}  // namespace quvo
