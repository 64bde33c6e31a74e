// The main window's cover, keyboard and subtitle rules, with real pages under the test's
// X server.
#include "web/WebTestSupport.h"

#include "shell/MainWindowController.h"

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

}  // namespace
}  // namespace quvo
