// The main window's cover, keyboard and subtitle rules, with real pages under the test's
// X server.
#include "web/WebTestSupport.h"

#include "model/L.h"
#include "shell/MainWindowController.h"
#include "support/TestDesktop.h"
#include "support/VisibleText.h"
#include "support/ui/Input.h"
#include "support/ui/Seen.h"
#include "tools/PdfViewer.h"

#include <gdk/gdkx.h>
#include <nlohmann/json.hpp>

namespace quvo {
namespace {

using test::spinFor;
using test::spinUntil;

class MainWindowTest : public ::testing::Test {
 protected:
  explicit MainWindowTest(Clock& clock = Clock::shared()) : stores(clock) {}
  void SetUp() override {
    test::fixture();
    stores.state.load = LoadState::ready();
    first = makeController();
    window = std::make_unique<MainWindowController>(stores.prefs, stores.state, stores.accounts, stores.clock, *first,
                                                    desktop.services);
    window->window().show();
    ASSERT_TRUE(spinUntil([&] { return window->window().get_mapped(); }));
  }
  void TearDown() override {
    window.reset();
    first.reset();
  }
  bool pageVisible(WebController& c) { return gtk_widget_get_visible(GTK_WIDGET(c.webView())); }
  std::unique_ptr<WebController> makeController() {
    return test::makeController(stores, desktop.services.panels, desktop.services.opener);
  }

  test::FreshStores stores;
  test::TestDesktop desktop;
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
  EXPECT_TRUE(test::waitFor(
      "the cover to go on the next turn", [&] { return !window->coverShown(); },
      [&] { return test::coverSeen(stores.state); }));
}

// The window on a clock the test moves.
class MainWindowTimedTest : public test::ManualTime, public MainWindowTest {
 protected:
  MainWindowTimedTest() : MainWindowTest(manualClock) {}
};

TEST_F(MainWindowTimedTest, ALiftedCoverIsHiddenAQuarterSecondLaterUnlessItComesBack) {
  AppState& s = stores.state;
  s.addSoft(SoftReason::idle);
  window->syncCover(true);
  s.clearSoft(false);
  window->syncCover(true);
  manualClock.advance(0.1);
  spinFor(0.1);
  EXPECT_TRUE(window->coverShown()) << "still fading";
  s.addSoft(SoftReason::idle);  // back before the hide came due
  window->syncCover(true);
  manualClock.advance(0.4);
  spinFor(0.1);
  EXPECT_TRUE(window->coverShown()) << "a cover that came back was hidden";
  s.clearSoft(false);
  window->syncCover(true);
  manualClock.advance(0.25);
  EXPECT_TRUE(test::waitFor(
      "the cover to go", [&] { return !window->coverShown(); }, [&] { return test::coverSeen(stores.state); }));
}

TEST_F(MainWindowTest, OnlyTheShownNumbersPageIsVisibleAndAddingTwiceKeepsOne) {
  auto second = makeController();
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
  EXPECT_EQ(test::visibleText(window->subtitle()), "3 unread");
  s.unread = -1;
  EXPECT_EQ(test::visibleText(window->subtitle()), "");
  auto added = stores.accounts.add("Work");
  ASSERT_TRUE(added);
  EXPECT_EQ(test::visibleText(window->subtitle()), stores.accounts.active().name) << "two numbers: the active one's name";
  s.unreadByAccount = {{"main", 5}};
  EXPECT_EQ(test::visibleText(window->subtitle()), stores.accounts.active().name + " · 5 unread");
}

TEST_F(MainWindowTest, ClosingHidesWhileKeepRunningIsOn) {
  stores.prefs.keepRunning = true;
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(window->window().get_window()->gobj()));
  gtk_main_do_event(event);
  gdk_event_free(event);
  EXPECT_TRUE(spinUntil([&] { return !window->window().get_visible(); }));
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
  ASSERT_TRUE(spinUntil([&] { return eye.get_allocated_width() > 1; }));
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
  // The pointer in the window's coordinates, as the eye reads it.
  const Gdk::Rectangle onWindow = eye.boxInWindow();
  EXPECT_EQ(onWindow.get_width(), FloatingEyeButton::kSize);
  const double cx = onWindow.get_x() + 20, cy = onWindow.get_y() + 20;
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
  ASSERT_TRUE(spinUntil([&] { return boxInContainer().get_x() == FloatingEyeButton::kMargin; }));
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

// The tooltip GTK shows now, or "" when none is up.
std::string shownTooltip() {
  std::string text;
  GList* tops = gtk_window_list_toplevels();
  for (GList* t = tops; t; t = t->next) {
    GtkWidget* top = GTK_WIDGET(t->data);
    if (!GTK_IS_WINDOW(top) || !gtk_widget_get_visible(top) ||
        gtk_window_get_type_hint(GTK_WINDOW(top)) != GDK_WINDOW_TYPE_HINT_TOOLTIP) {
      continue;
    }
    std::vector<GtkWidget*> todo{top};
    while (!todo.empty() && text.empty()) {
      GtkWidget* w = todo.back();
      todo.pop_back();
      if (GTK_IS_LABEL(w) && gtk_widget_get_visible(w)) text = gtk_label_get_text(GTK_LABEL(w));
      if (GTK_IS_CONTAINER(w)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList* c = children; c; c = c->next) todo.push_back(GTK_WIDGET(c->data));
        g_list_free(children);
      }
    }
  }
  g_list_free(tops);
  return text;
}

// The centre of a widget on the screen.
std::pair<int, int> onScreen(Gtk::Widget& widget) {
  Gtk::Widget* top = widget.get_toplevel();
  int x = 0, y = 0, ox = 0, oy = 0;
  widget.translate_coordinates(*top, widget.get_allocated_width() / 2, widget.get_allocated_height() / 2, x, y);
  top->get_window()->get_origin(ox, oy);
  return {ox + x, oy + y};
}

Gtk::Button* buttonWithTip(Gtk::Widget& root, const std::string& tip) {
  if (auto* b = dynamic_cast<Gtk::Button*>(&root); b && b->get_tooltip_text() == tip) return b;
  if (auto* c = dynamic_cast<Gtk::Container*>(&root)) {
    for (Gtk::Widget* child : c->get_children()) {
      if (Gtk::Button* found = buttonWithTip(*child, tip)) return found;
    }
  }
  return nullptr;
}

void pointTo(int x, int y) { test::xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)}); }

// The layers over the page show their own tooltips, with the real pointer over them: the
// page's last tooltip (the title of what the pointer was over in the page) never shows over
// the PDF viewer's buttons or the eye.
TEST_F(MainWindowTest, TheLayersOverThePageShowTheirOwnTooltips) {
  ASSERT_TRUE(test::loadAndWait(*first));
  const std::string rect =
      "(function(){var b=document.querySelector('[data-navbar-item]');if(!b)return null;"
      "var r=b.getBoundingClientRect();return JSON.stringify([r.left+r.width/2,r.top+r.height/2]);})()";
  nlohmann::json button;
  ASSERT_TRUE(spinUntil([&] {
    auto answer = test::evaluate(*first, rect, nullptr);
    if (!answer.isText()) return false;
    button = nlohmann::json::parse(answer.text);
    return true;
  }));
  int vx = 0, vy = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(first->webView())), &vx, &vy);
  pointTo(vx + button[0].get<int>(), vy + button[1].get<int>());
  // The button's title, or its icon's (an svg title is a tooltip too).
  ASSERT_TRUE(spinUntil([&] { return !shownTooltip().empty(); })) << "the page's own tooltip never showed";
  const std::string pageTip = shownTooltip();

  window->pdfWait(*first);
  ASSERT_NE(window->pdf(), nullptr);
  ASSERT_TRUE(spinUntil([&] { return window->pdf()->get_mapped(); }));
  // The save button's tooltip names the folder the copy goes to, as it is when it shows.
  const std::vector<std::pair<Gtk::Button*, std::string>> tips = {
      {buttonWithTip(*window->pdf(), L::t("Close (Esc)")), L::t("Close (Esc)")},
      {&window->pdf()->saveButton(), L::fill(L::t("Save to {}"), {"Quvo R7"})},
      {buttonWithTip(*window->pdf(), L::t("Show in Folder")), L::t("Show in Folder")},
  };
  for (const auto& [b, tip] : tips) {
    ASSERT_NE(b, nullptr) << tip;
    // Where the bar has laid it out.
    ASSERT_TRUE(spinUntil([&] {
      int x = 0, y = 0;
      return b->get_mapped() && b->get_allocated_width() >= 32 && window->pdf()->get_allocated_width() > 200 &&
             b->translate_coordinates(*b->get_toplevel(), 0, 0, x, y) && x > 0 && y > 0;
    }));
    const auto [x, y] = onScreen(*b);
    pointTo(x, y);
    EXPECT_TRUE(spinUntil([&] { return shownTooltip() == tip; }))
        << tip << " showed: " << shownTooltip() << " (the page's was " << pageTip << ")";
  }
  window->closePdf();
  ASSERT_TRUE(spinUntil([&] { return window->pdf() == nullptr; }));

  ASSERT_TRUE(window->eyeShown());
  const auto [ex, ey] = onScreen(window->eye());
  pointTo(ex, ey);
  EXPECT_TRUE(spinUntil([&] { return shownTooltip() == window->eye().tip(); })) << shownTooltip();
}

}  // namespace
}  // namespace quvo
