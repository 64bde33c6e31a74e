// What a bystander sees: a real web page with large marker text under each cover, in
// English and in Arabic (right to left). Every picture is saved as a test artefact, and
// the marker must be unreadable under every cover.

#include "CoverTestSupport.h"

#include "shield/CoverSplashScreen.h"

#include <gtkmm/revealer.h>
#include <webkit2/webkit2.h>

namespace quvo {
namespace {

using test::CoverStores;
using test::CoverWindow;
using test::FakeHost;
using test::spinUntil;
using R = SoftReason;

// A page shaped like a chat client: a list of chats with names and previews, an open
// conversation with bubbles, and the marker in large type at the top of the list.
const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8"><style>
  html, body { margin: 0; height: 100%; font-family: sans-serif; background: #efeae2; }
  .list { position: absolute; left: 0; top: 0; bottom: 0; width: 560px; background: #fff; }
  .marker { font: bold 64px sans-serif; color: #111; margin: 28px 36px 16px; letter-spacing: 2px; }
  .row { display: flex; align-items: center; padding: 10px 24px; border-top: 1px solid #e9edef; }
  .avatar { width: 44px; height: 44px; border-radius: 50%; margin-right: 14px; }
  .name { font: 600 16px sans-serif; color: #111b21; }
  .preview { font: 14px sans-serif; color: #667781; margin-top: 3px; }
  .chat { position: absolute; left: 560px; right: 0; top: 0; bottom: 0; padding: 20px; }
  .bubble { max-width: 260px; padding: 8px 12px; border-radius: 8px; margin: 8px 0; font: 14px sans-serif; }
  .in { background: #fff; } .out { background: #d9fdd3; margin-left: auto; }
</style></head><body>
<div class="list">
  <div class="marker">SECRET 4821</div>
  <div class="row"><div class="avatar" style="background:#f783ac"></div><div><div class="name">Maya Haddad</div><div class="preview">The contract is signed, see you at 9</div></div></div>
  <div class="row"><div class="avatar" style="background:#4dabf7"></div><div><div class="name">Omar (Bank)</div><div class="preview">Your code is 908 114, do not share it</div></div></div>
  <div class="row"><div class="avatar" style="background:#ffa94d"></div><div><div class="name">Family</div><div class="preview">Dad: dinner on Friday?</div></div></div>
  <div class="row"><div class="avatar" style="background:#69db7c"></div><div><div class="name">Dr. Sami</div><div class="preview">Your results came back fine</div></div></div>
  <div class="row"><div class="avatar" style="background:#b197fc"></div><div><div class="name">Lina</div><div class="preview">Call me when you can</div></div></div>
</div>
<div class="chat">
  <div class="bubble in">Did you send the transfer?</div>
  <div class="bubble out">Yes, 2,400 this morning</div>
  <div class="bubble in">Thanks! The password for the share is tulip-77</div>
  <div class="bubble out">Got it</div>
</div>
</body></html>)";

// Where the marker is on the page (window coordinates; the page fills the window).
constexpr int kMarkerX = 30, kMarkerY = 22, kMarkerW = 470, kMarkerH = 90;

class CoverPictureTest : public ::testing::Test {
 protected:
  void SetUp() override { test::ensureGtkmm(); }

  // Opens the window on the page in the language, and waits until the page's marker is
  // on the screen.
  void open(const std::string& language) {
    stores = std::make_unique<CoverStores>("picture-" + language);
    test::useLanguage(*stores->prefs, language);
    host.prefs = stores->prefs.get();
    // The page is the web client's own: left to right whatever the interface language.
    web = WEBKIT_WEB_VIEW(webkit_web_view_new());
    page = Glib::wrap(GTK_WIDGET(web));
    page->set_direction(Gtk::TEXT_DIR_LTR);
    bool loaded = false;
    const gulong id = g_signal_connect(web, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer flag) {
                                         if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                                       }),
                                       &loaded);
    webkit_web_view_load_html(web, kPage, "file:///");
    w = std::make_unique<CoverWindow>(*stores, page);
    w->cover.setHost(&host);
    // Unhooked before the check: `loaded` goes with this frame, the view stays.
    const bool came = spinUntil([&] { return loaded; });
    g_signal_handler_disconnect(web, id);
    ASSERT_TRUE(came) << "the page did not load";
    ASSERT_TRUE(spinUntil(
        [&] {
          w->waitForPaint();
          baseline = test::sharpness(test::capture(w->window), kMarkerX, kMarkerY, kMarkerW, kMarkerH);
          return baseline.p98 > 100;
        }))
        << "the marker never showed on the page";
  }

  void TearDown() override {
    w.reset();
    Gtk::Widget::set_default_direction(Gtk::TEXT_DIR_LTR);
  }

  void reset() {
    auto& s = *stores->state;
    s.locked = false;
    s.panic = false;
    s.dnd = false;
    s.softReasons = {};
    s.unread = 0;
    s.load = LoadState::ready();
  }

  // Pictures the window, keeps the picture, and checks the marker cannot be read.
  void shoot(const std::string& name, bool covered = true) {
    w->settle();
    auto picture = test::capture(w->window);
    const auto path = test::savePicture(picture, name);
    const auto s = test::sharpness(picture, kMarkerX, kMarkerY, kMarkerW, kMarkerH);
    if (covered) {
      EXPECT_LT(s.mean, baseline.mean * 0.08) << name << ": the marker shows through (" << path << ")";
      EXPECT_LT(s.p98, 6) << name << ": sharp edges where the marker is (" << path << ")";
    } else {
      EXPECT_GT(s.mean, baseline.mean * 0.9) << name << ": the page is not shown as it is";
    }
  }

  void shootEveryCover(const std::string& dir) {
    auto& s = *stores->state;
    shoot("none-" + dir, false);
    for (R reason : {R::manual, R::idle, R::inactive, R::mouseAway}) {
      reset();
      s.softReasons = {reason};
      shoot("soft-" + std::string(toString(reason)) + "-" + dir);
    }
    reset();
    s.panic = true;
    shoot("panic-" + dir);
    reset();
    s.locked = true;
    shoot("locked-" + dir);
    s.unread = 3;
    shoot("locked-unread-" + dir);
    reset();
    stores->prefs->dndUntil = stores->clock.now() + 2 * 3600;
    s.dnd = true;
    shoot("dnd-" + dir);
    reset();
    s.load = LoadState::loading();
    shoot("loading-" + dir);
    stores->clock.advance(CoverSplashScreen::kSlowSeconds);
    auto* revealer = w->cover.coverView().screen()->get_children().empty()
                         ? nullptr
                         : dynamic_cast<Gtk::Revealer*>(
                               test::findWidget(*w->cover.coverView().screen(), "reload")->get_ancestor(GTK_TYPE_REVEALER));
    ASSERT_NE(revealer, nullptr);
    spinUntil([&] { return revealer->get_child_revealed(); });
    shoot("loading-slow-" + dir);
    reset();
    s.load = LoadState::offline("The Internet connection appears to be offline.");
    shoot("offline-" + dir);
    // A soft cover over the page again after the others: it is pictured afresh.
    reset();
    s.softReasons = {R::inactive};
    s.showToast("Saved to Downloads", "arrow.down.circle.fill", std::string("/tmp/chat.pdf"));
    shoot("soft-with-toast-" + dir);
    reset();
    shoot("toast-over-page-" + dir, false);
  }

  CoverPictureTest() = default;
  std::unique_ptr<CoverStores> stores;
  FakeHost host;
  WebKitWebView* web = nullptr;
  Gtk::Widget* page = nullptr;
  std::unique_ptr<CoverWindow> w;
  test::Sharpness baseline;
};

TEST_F(CoverPictureTest, EveryCoverHidesTheMarkerLeftToRight) {
  open("en");
  shootEveryCover("ltr");
}

TEST_F(CoverPictureTest, EveryCoverHidesTheMarkerRightToLeft) {
  open("ar");
  ASSERT_EQ(w->cover.get_direction(), Gtk::TEXT_DIR_RTL);
  shootEveryCover("rtl");
}

}  // namespace
}  // namespace quvo
