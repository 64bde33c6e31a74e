// Whether one of Quvo's windows has the focus. Focus changes are handed to GTK directly
// (the windows sit off screen), so the other test programs on the same X server, moving
// the pointer and the focus, cannot disturb these.
#include "shield/AppActivity.h"

#include "support/ManualClock.h"
#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>

#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <vector>

namespace quvo {
namespace {

class AppActivityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensureGtk();
    Gtk::Main::init_gtkmm_internals();
    m_main = std::make_unique<Gtk::Window>();
    m_dialog = std::make_unique<Gtk::Window>();
    for (auto* w : {m_main.get(), m_dialog.get()}) {
      w->set_default_size(100, 100);
      w->move(-4000, -4000);
      w->show_all();
    }
    ASSERT_TRUE(test::spinUntil([&] { return m_main->get_realized() && m_dialog->get_realized(); }));
  }
  static void focus(Gtk::Window& window, bool in) {
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    event->focus_change.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
    event->focus_change.in = in;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }

  std::unique_ptr<Gtk::Window> m_main;
  std::unique_ptr<Gtk::Window> m_dialog;
};

// On a clock the test moves: how long the main loop takes between two events is the
// machine's, not the test's.
TEST_F(AppActivityTest, FocusMovingBetweenQuvosWindowsIsNotLeaving) {
  test::ManualClock clock;
  GtkAppActivity activity(clock);
  std::vector<bool> changes;
  activity.signalChanged().connect([&](bool active) { changes.push_back(active); });
  EXPECT_FALSE(activity.isActive());

  focus(*m_main, true);
  clock.advance(GtkAppActivity::kSettleSeconds);
  ASSERT_TRUE(activity.isActive());
  // X may deliver the old window's focus-out and the new one's focus-in on separate
  // main-loop turns.
  focus(*m_main, false);
  test::settle();
  clock.advance(GtkAppActivity::kSettleSeconds / 5);
  focus(*m_dialog, true);
  clock.advance(GtkAppActivity::kSettleSeconds);
  EXPECT_TRUE(activity.isActive());
  focus(*m_dialog, false);
  clock.advance(GtkAppActivity::kSettleSeconds);
  EXPECT_FALSE(activity.isActive());
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace quvo
