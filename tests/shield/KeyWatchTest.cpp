// Keys reaching Quvo's windows, as GTK hands them to the windows; the password dialog's
// keys never reach the watch.
#include "shield/KeyWatch.h"

#include "shield/PasswordDialog.h"
#include "support/ui/Input.h"
#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>

#include <gtkmm/entry.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <vector>

namespace quvo {
namespace {

using K = KeyEvent::Kind;
constexpr unsigned kCtrl = KeyEvent::control;
constexpr unsigned kShift = KeyEvent::shift;
constexpr unsigned kAlt = KeyEvent::alt;
constexpr unsigned kSuper = KeyEvent::super;

TEST(KeyWatchTranslate, ModifierKeysReportWhatIsHeldAfterThem) {
  struct Case {
    bool press;
    unsigned keyval, state;
    bool isModifier;
    std::optional<KeyEvent> expected;
  };
  const std::vector<Case> cases = {
      {true, GDK_KEY_Control_L, 0, true, KeyEvent{K::modifiersChanged, kCtrl}},
      {false, GDK_KEY_Control_L, GDK_CONTROL_MASK, true, KeyEvent{K::modifiersChanged, 0}},
      {true, GDK_KEY_Shift_R, GDK_CONTROL_MASK, true, KeyEvent{K::modifiersChanged, kCtrl | kShift}},
      {true, GDK_KEY_Alt_L, 0, true, KeyEvent{K::modifiersChanged, kAlt}},
      {true, GDK_KEY_Super_L, 0, true, KeyEvent{K::modifiersChanged, kSuper}},
      {false, GDK_KEY_Alt_L, GDK_MOD1_MASK | GDK_CONTROL_MASK, true, KeyEvent{K::modifiersChanged, kCtrl}},
      // Lock keys and AltGr change nothing that counts.
      {true, GDK_KEY_Caps_Lock, GDK_CONTROL_MASK, true, KeyEvent{K::modifiersChanged, kCtrl}},
      {true, GDK_KEY_ISO_Level3_Shift, 0, true, KeyEvent{K::modifiersChanged, 0}},
      {true, GDK_KEY_c, GDK_CONTROL_MASK | GDK_LOCK_MASK | GDK_MOD2_MASK, false, KeyEvent{K::keyDown, kCtrl}},
      {true, GDK_KEY_a, 0, false, KeyEvent{K::keyDown, 0}},
      {false, GDK_KEY_a, 0, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(gdk_keyval_name(c.keyval));
    EXPECT_EQ(GtkKeyWatch::translate(c.press, c.keyval, c.state, c.isModifier), c.expected);
  }
}

class KeyWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensureGtk();
    Gtk::Main::init_gtkmm_internals();
    m_watch.signalKey().connect([this](const KeyEvent& e) { m_seen.push_back(e); });
  }
  // Hands GTK a key event for `window`, as the X server would (with its time and key code
  // when given).
  static void send(Gtk::Window& window, bool press, unsigned keyval, unsigned state, bool isModifier,
                   guint32 time = GDK_CURRENT_TIME, guint16 keycode = 0) {
    GdkEvent* event = gdk_event_new(press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
    event->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.is_modifier = isModifier;
    event->key.time = time;
    event->key.hardware_keycode = keycode;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }

  GtkKeyWatch m_watch;
  std::vector<KeyEvent> m_seen;
};

TEST_F(KeyWatchTest, EachKeyOfAWindowCountsOnce) {
  Gtk::Window window;
  Gtk::Entry entry;
  window.add(entry);
  window.show_all();
  entry.grab_focus();
  ASSERT_TRUE(test::spinUntil([&] { return window.get_realized(); }));
  send(window, true, GDK_KEY_Control_L, 0, true);
  send(window, true, GDK_KEY_c, GDK_CONTROL_MASK, false);
  send(window, false, GDK_KEY_c, GDK_CONTROL_MASK, false);
  send(window, false, GDK_KEY_Control_L, GDK_CONTROL_MASK, true);
  EXPECT_EQ(m_seen, (std::vector<KeyEvent>{{K::modifiersChanged, kCtrl},
                                           {K::keyDown, kCtrl},
                                           {K::modifiersChanged, 0}}))
      << "the focused entry gets the same events after the window; they count once";
}

// The web view hands a key the page did not use back to its window, through the toolkit
// again: after the release when the page was slow. The copy must not count as a new press
// (a Ctrl held again, with no release to follow).
TEST_F(KeyWatchTest, AKeyHandedBackAfterItsReleaseCountsOnce) {
  Gtk::Window window;
  window.show();
  ASSERT_TRUE(test::spinUntil([&] { return window.get_realized(); }));
  send(window, true, GDK_KEY_Control_L, 0, true, 1000, 37);
  send(window, false, GDK_KEY_Control_L, GDK_CONTROL_MASK, true, 1090, 37);
  send(window, true, GDK_KEY_Control_L, 0, true, 1000, 37);  // the page's copy, late
  // Two keys at the same moment are two keys, and a press after the release is a new one.
  send(window, true, GDK_KEY_Shift_L, 0, true, 1200, 50);
  send(window, true, GDK_KEY_Control_L, GDK_SHIFT_MASK, true, 1200, 37);
  EXPECT_EQ(m_seen, (std::vector<KeyEvent>{{K::modifiersChanged, kCtrl},
                                           {K::modifiersChanged, 0},
                                           {K::modifiersChanged, kShift},
                                           {K::modifiersChanged, kShift | kCtrl}}));
}

// A key held while the keyboard goes elsewhere may be let go where Quvo never sees it: the
// watch says when that can be, and the keyboard itself says what is held.
TEST_F(KeyWatchTest, ItTellsWhenTheKeyboardGoesAndWhatTheKeyboardHolds) {
  int lost = 0;
  m_watch.signalKeyboardLost().connect([&] { ++lost; });
  Gtk::Window window;
  window.show();
  ASSERT_TRUE(test::spinUntil([&] { return window.get_mapped(); }));
  lost = 0;
  test::sendFocus(window, true);
  EXPECT_EQ(lost, 0);
  EXPECT_TRUE(m_watch.keyboardHere());
  test::sendFocus(window, false);
  EXPECT_EQ(lost, 1) << "the window lost the keyboard";
  EXPECT_FALSE(m_watch.keyboardHere());
  // A menu or a tooltip takes nothing; a dialog or the settings window does.
  Gtk::Window popup(Gtk::WINDOW_POPUP);
  popup.show();
  ASSERT_TRUE(test::spinUntil([&] { return popup.get_mapped(); }));
  EXPECT_EQ(lost, 1) << "a pop-up";
  Gtk::Window dialog;
  dialog.set_transient_for(window);
  dialog.show();
  EXPECT_TRUE(test::spinUntil([&] { return lost == 2; })) << "a new window of Quvo's";

  // Asked of the keyboard, through the X server, whichever window has the focus.
  test::xdotool({"keydown", "ctrl"});
  EXPECT_EQ(m_watch.heldModifiers(), std::optional<unsigned>(kCtrl));
  test::xdotool({"keydown", "shift"});
  EXPECT_EQ(m_watch.heldModifiers(), std::optional<unsigned>(kCtrl | kShift));
  test::xdotool({"keyup", "ctrl"});
  test::xdotool({"keyup", "shift"});
  EXPECT_EQ(m_watch.heldModifiers(), std::optional<unsigned>(0u));
}

TEST_F(KeyWatchTest, ThePasswordDialogsKeysAreNotWatched) {
  PasswordDialog dialog("unlock your chats", nullptr);
  ASSERT_TRUE(test::spinUntil([&] { return dialog.get_realized(); }));
  dialog.asking("Password: ", false);
  send(dialog, true, GDK_KEY_Control_L, 0, true);
  send(dialog, true, GDK_KEY_s, 0, false);
  send(dialog, false, GDK_KEY_Control_L, GDK_CONTROL_MASK, true);
  EXPECT_TRUE(m_seen.empty());
  EXPECT_EQ(dialog.entry().get_text(), "s") << "the dialog itself still gets its keys";
  EXPECT_EQ(dialog.promptText(), "Password");
}

}  // namespace
}  // namespace quvo
