// Menus of the process opening and closing on the test's X server.
#include "shield/MenuWatch.h"

#include "support/ui/MainLoop.h"

#include "XInputLock.h"

#include <gtest/gtest.h>

#include <gtkmm/main.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/window.h>

#include <string>
#include <vector>

namespace quvo {
namespace {

// Pops up real GTK menus over a mapped window and checks what GtkMenuWatch makes of them: one
// "opened" when the first menu shows and one "closed" when the last is gone, even if several
// overlapped. SetUp connects both signals to m_log before a test opens a menu, so the log holds
// the full order of events. The tests then spin the main loop until anyOpen() changes and compare
// the log.
class MenuWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensureGtk();
    Gtk::Main::init_gtkmm_internals();
    m_window = std::make_unique<Gtk::Window>();
    m_window->set_default_size(200, 200);
    m_window->show_all();
    ASSERT_TRUE(test::spinUntil([&] { return m_window->get_mapped(); }));
    m_watch.signalOpened().connect([this] { m_log.push_back("opened"); });
    m_watch.signalClosed().connect([this] { m_log.push_back("closed"); });
  }
  std::unique_ptr<Gtk::Menu> makeMenu() {
    auto menu = std::make_unique<Gtk::Menu>();
    auto* item = Gtk::manage(new Gtk::MenuItem("Cover"));
    menu->append(*item);
    menu->show_all();
    menu->attach_to_widget(*m_window);
    return menu;
  }
  void popup(Gtk::Menu& menu) {
    menu.popup_at_widget(m_window.get(), Gdk::GRAVITY_CENTER, Gdk::GRAVITY_NORTH_WEST, nullptr);
  }

  // An open menu grabs the pointer and keyboard of the whole X server.
  test::XInputLock m_input;
  std::unique_ptr<Gtk::Window> m_window;
  GtkMenuWatch m_watch;
  std::vector<std::string> m_log;
};

TEST_F(MenuWatchTest, OpenUntilTheLastMenuCloses) {
  auto first = makeMenu();
  auto second = makeMenu();
  popup(*first);
  ASSERT_TRUE(test::spinUntil([&] { return m_watch.anyOpen(); }));
  popup(*second);
  ASSERT_TRUE(test::spinUntil([&] { return second->get_mapped(); }));
  first->popdown();
  // Gives the main loop time to handle the first menu's closing while the second is still up. A
  // "closed" sent too early would then stand in the log as an extra entry.
  test::spinFor(0.05);
  second->popdown();
  ASSERT_TRUE(test::spinUntil([&] { return !m_watch.anyOpen(); }));
  EXPECT_EQ(m_log, (std::vector<std::string>{"opened", "closed"}));
}

TEST_F(MenuWatchTest, AMenuDestroyedWhileOpenStillEnds) {
  auto menu = makeMenu();
  popup(*menu);
  ASSERT_TRUE(test::spinUntil([&] { return m_watch.anyOpen(); }));
  // Destroyed without a popdown() first, so the watch has to notice the end from the menu's
  // destruction.
  menu.reset();
  EXPECT_TRUE(test::spinUntil([&] { return !m_watch.anyOpen(); }));
  EXPECT_EQ(m_log, (std::vector<std::string>{"opened", "closed"}));
}

TEST_F(MenuWatchTest, OtherWidgetsShowingAreNotMenus) {
  Gtk::Window other;
  other.show_all();
  // Waiting for the window to map gives the watch its chance to mistake it for a menu.
  ASSERT_TRUE(test::spinUntil([&] { return other.get_mapped(); }));
  EXPECT_FALSE(m_watch.anyOpen());
  EXPECT_TRUE(m_log.empty());
}

}  // namespace
}  // namespace quvo
