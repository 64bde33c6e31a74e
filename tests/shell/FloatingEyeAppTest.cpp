// The floating eye and the rail's eye in a launched application on the stand-in page, under
// the test's own X server, with real pointer input through it (XTest, by xdotool): what a
// user's click and drag do, and where the eye sits on a fresh installation.
#include "web/WebTestSupport.h"

#include "model/L.h"
#include "shell/AppDelegate.h"
#include "shell/LaunchedApp.h"
#include "shell/MainWindowController.h"
#include "shell/Pages.h"
#include "support/ui/Input.h"

#include <gdk/gdk.h>

namespace quvo {
namespace {

using Json = nlohmann::json;
using test::spinUntil;
using test::xdotool;

class FloatingEyeAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::fixture();
    launched.trustFixture();
  }
  void TearDown() override { launched.delegate.reset(); }

  AppDelegate& launch() {
    AppDelegate& d = launched.launch("app.quvo.FloatingEyeAppTest" + std::to_string(++s_count), true);
    d.mainWindow()->window().show();
    return d;
  }
  WebController& page() { return launched.delegate->pages().active(); }
  MainWindowController& window() { return *launched.delegate->mainWindow(); }
  FloatingEyeButton& eye() { return window().eye(); }
  Preferences& prefs() { return launched.stores.prefs; }
  AppState& state() { return launched.stores.state; }

  // The stand-in page at `query`, loaded with Quvo's layer in it and its eye report heard.
  bool showPage(const std::string& query, bool rightToLeft) {
    // The start address first, so that the application's own first load is not still to come.
    if (!spinUntil([&] { return test::evaluate(page(), "!!window.fixture && fixture.ready", nullptr).boolean; })) {
      ADD_FAILURE() << "the start page never loaded";
      return false;
    }
    webkit_web_view_load_uri(page().webView(), (test::fixture().url() + query).c_str());
    const bool shown = spinUntil(
        [&] {
          return test::evaluate(page(), "location.search === " + Json(query).dump() + " && !!window.fixture && fixture.ready",
                                nullptr)
                     .boolean &&
                 test::evaluate(page(), "!!window.__quvoR7").boolean && state().pageRightToLeft() == rightToLeft;
        },
        30);
    if (!shown) {
      ADD_FAILURE() << "the page at " << query << " is not shown: "
                    << test::evaluate(page(), "location.href + ' ' + (window.fixture && fixture.ready)", nullptr).text
                    << ", page tools " << test::evaluate(page(), "!!window.__quvoR7").boolean << ", right to left "
                    << state().pageRightToLeft();
    }
    return shown;
  }
  // The eye's box on the screen, once it is there.
  std::optional<Gdk::Rectangle> eyeOnScreen() {
    GdkWindow* input = nullptr;
    if (!spinUntil([&] {
          if (!window().eyeShown() || !eye().get_mapped()) return false;
          input = eye().get_window() ? eye().get_window()->gobj() : nullptr;
          return input && gdk_window_is_viewable(input);
        })) {
      return std::nullopt;
    }
    Gdk::Rectangle box = eye().boxInWindow();
    int tx = 0, ty = 0;
    window().window().get_window()->get_origin(tx, ty);
    return Gdk::Rectangle(box.get_x() + tx, box.get_y() + ty, box.get_width(), box.get_height());
  }
  // Where a point of the web view is on the screen.
  std::pair<int, int> viewOnScreen(double x, double y) {
    GtkWidget* view = GTK_WIDGET(page().webView());
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(view), &ox, &oy);
    if (!gtk_widget_get_has_window(view)) {
      GtkAllocation a;
      gtk_widget_get_allocation(view, &a);
      ox += a.x;
      oy += a.y;
    }
    return {ox + static_cast<int>(x), oy + static_cast<int>(y)};
  }

  static inline int s_count = 0;
  test::LaunchedApp launched;
};

// A click shows everything (with the tip, once) and a second one blurs again; a drag moves
// the eye exactly as far as the pointer went, and is kept.
TEST_F(FloatingEyeAppTest, AClickTogglesTheBlurAndADragMovesTheEyeAsFarAsThePointer) {
  launch();
  ASSERT_TRUE(showPage("?rows=40", false));
  ASSERT_TRUE(prefs().privacyEnabled());
  ASSERT_FALSE(state().clear());
  auto box = eyeOnScreen();
  ASSERT_TRUE(box) << "the eye never came on screen";
  const int cx = box->get_x() + box->get_width() / 2, cy = box->get_y() + box->get_height() / 2;

  xdotool({"mousemove", "--sync", std::to_string(cx), std::to_string(cy), "click", "1"});
  ASSERT_TRUE(spinUntil([&] { return state().clear(); })) << "the first click did not show everything";
  EXPECT_TRUE(prefs().floatingEyeTipShown());
  ASSERT_TRUE(state().toast());
  EXPECT_EQ(state().toast()->text, L::t("Showing everything — click the eye again to blur. Drag it to move it."));
  ASSERT_TRUE(spinUntil([&] { return eye().clear; })) << "the eye did not turn to its shown look";

  xdotool({"click", "1"});
  ASSERT_TRUE(spinUntil([&] { return !state().clear(); })) << "the second click did not blur again";

  // The eye starts at the right edge: dragged 200 px to the left and 120 px down.
  const double xBefore = prefs().floatingEyeX();
  xdotool({"mousedown", "1"});
  for (int step = 1; step <= 4; ++step) {
    xdotool({"mousemove", "--sync", std::to_string(cx - 50 * step), std::to_string(cy + 30 * step)});
    test::spinFor(0.05);
  }
  xdotool({"mouseup", "1"});
  ASSERT_TRUE(spinUntil([&] { return prefs().floatingEyeX() != xBefore; })) << "the drag was not kept";
  EXPECT_FALSE(state().clear()) << "a drag is no click";
  ASSERT_TRUE(spinUntil([&] {
    auto now = eyeOnScreen();
    return now && now->get_x() == box->get_x() - 200 && now->get_y() == box->get_y() + 120;
  })) << "the eye moved to " << eyeOnScreen()->get_x() << "," << eyeOnScreen()->get_y() << " from " << box->get_x()
          << "," << box->get_y();
  EXPECT_GT(prefs().floatingEyeX(), 0.0);
  EXPECT_LT(prefs().floatingEyeX(), 1.0);
}

// A fresh eye sits over the conversation, clear of every control of the page, whichever way
// the page reads: on a right-to-left page the rail is at the right edge.
TEST_F(FloatingEyeAppTest, TheFreshPlaceCoversNoControlOfThePageInEitherDirection) {
  launch();
  for (const bool rtl : {false, true}) {
    SCOPED_TRACE(rtl ? "right to left" : "left to right");
    ASSERT_TRUE(showPage(rtl ? "?chat=0&lang=ar" : "?chat=0", rtl));
    ASSERT_TRUE(spinUntil([&] { return eye().rightToLeft == rtl; }));
    auto box = eyeOnScreen();
    ASSERT_TRUE(box);
    test::spinFor(0.2);
    box = eyeOnScreen();
    GtkWidget* view = GTK_WIDGET(page().webView());
    const auto [vx, vy] = viewOnScreen(0, 0);
    const int width = gtk_widget_get_allocated_width(view);
    // The eye is at the edge of the page's end side.
    if (rtl) {
      EXPECT_LT(box->get_x() - vx, width / 2);
    } else {
      EXPECT_GT(box->get_x() - vx, width / 2);
    }
    // What lies under the round eye, sampled across it, is the conversation and nothing a
    // user could press.
    Json points = Json::array();
    for (int dy = -18; dy <= 18; dy += 6) {
      for (int dx = -18; dx <= 18; dx += 6) {
        if (dx * dx + dy * dy > 20 * 20) continue;
        points.push_back({box->get_x() + 22 + dx - vx, box->get_y() + 22 + dy - vy});
      }
    }
    const std::string probe =
        "JSON.stringify(" + points.dump() +
        ".map(function(p){var e=document.elementFromPoint(p[0],p[1]);if(!e)return 'nothing';"
        "if(e.closest('button,[role=button],a,input,textarea,[contenteditable=true],header,footer,#side,#quvo-rail,"
        "#quvo-r7-bar'))return 'control '+e.tagName;"
        "return e.closest('[data-testid=conversation-panel-messages]')?'conversation':'other '+e.tagName;})"
        ".filter(function(w){return w!=='conversation'}))";
    EXPECT_EQ(test::evaluate(page(), probe, nullptr).text, "[]");
  }
}

// With privacy off and the floating eye off, the rail's own eye is what the user has: a
// real click on it switches the blur on and says so.
TEST_F(FloatingEyeAppTest, TheRailsEyeWithPrivacyOffSwitchesTheBlurOn) {
  prefs().floatingEye = false;
  prefs().privacyEnabled = false;
  launch();
  ASSERT_TRUE(showPage("?rows=40", false));
  ASSERT_TRUE(spinUntil([&] { return state().railEyeShown() && !window().eyeShown(); }));
  const std::string rect =
      "(function(){var b=document.getElementById('quvo-tool-quvo');if(!b||!b.getClientRects().length)return null;"
      "var r=b.getBoundingClientRect();return JSON.stringify([r.left+r.width/2,r.top+r.height/2]);})()";
  Json centre;
  ASSERT_TRUE(spinUntil([&] {
    const auto answer = test::evaluate(page(), rect);
    if (!answer.isText()) return false;
    centre = Json::parse(answer.text);
    return true;
  })) << "the rail's eye is not on the page";
  const auto [x, y] = viewOnScreen(centre[0].get<double>(), centre[1].get<double>());
  xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
  ASSERT_TRUE(spinUntil([&] { return prefs().privacyEnabled(); })) << "the blur stayed off";
  EXPECT_FALSE(state().clear());
  ASSERT_TRUE(state().toast());
  EXPECT_EQ(state().toast()->text, L::t("Blur is on"));
}

}  // namespace
}  // namespace quvo
