/*
 * Gives widgets pointer, keyboard and focus input in two ways. The send functions and realClick
 * build GDK events and hand them to GTK inside this process, so the handlers have run when the
 * call returns. The functions starting with x run xdotool, which has the X server produce the
 * input; those events come in through the main loop, so a test must let it run before looking at
 * the result. A widget or window passed in must already be realized, because its GDK window is
 * used.
 */
#include "support/ui/Input.h"

#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
// After gtkmm: Xlib's macros would break its headers.
#include <gdk/gdkx.h>

#include <utility>

namespace quvo::test {

namespace {
GdkDevice* seatPointer() { return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())); }
}  // namespace

void sendPointerMotion(GtkWidget* widget, double x, double y) {
  GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
  // The event owns a reference to its window and gdk_event_free drops it, so one is added here.
  // The other event builders below do the same.
  event->motion.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  event->motion.send_event = TRUE;
  event->motion.x = x;
  event->motion.y = y;
  event->motion.time = GDK_CURRENT_TIME;
  gdk_event_set_device(event, seatPointer());
  // Goes straight to this widget, with no search for what lies under the point; x and y are passed
  // on as they are, relative to the widget's GDK window.
  gtk_widget_event(widget, event);
  gdk_event_free(event);
}

void sendPointerButton(GtkWidget* widget, GdkEventType type, double x, double y, unsigned button) {
  // Sends just the one event of the given type: a full click takes a press and a release call.
  GdkEvent* event = gdk_event_new(type);
  event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  event->button.send_event = TRUE;
  event->button.x = x;
  event->button.y = y;
  event->button.button = button;
  event->button.time = GDK_CURRENT_TIME;
  gdk_event_set_device(event, seatPointer());
  gtk_widget_event(widget, event);
  gdk_event_free(event);
}

void realClick(Gtk::Widget& widget, int dx, int dy) {
  Gtk::Widget* top = widget.get_toplevel();
  int x = 0;
  int y = 0;
  // From here on the point is relative to the top-level window, where the search for the target
  // starts.
  widget.translate_coordinates(*top, dx, dy, x, y);
  GdkWindow* target = top->get_window()->gobj();
  // Walks down to the deepest visible window under the point, keeping x and y relative to target.
  // For example, (130, 45) falls in a child at (100, 40) of size 50 by 20, so the search goes on
  // inside that child at (30, 5). It ends when no child contains the point.
  for (;;) {
    GdkWindow* hit = nullptr;
    // Children come topmost first.
    for (GList* l = gdk_window_peek_children(target); l && !hit; l = l->next) {
      GdkWindow* child = GDK_WINDOW(l->data);
      if (!gdk_window_is_visible(child)) continue;
      int cx = 0;
      int cy = 0;
      int cw = 0;
      int ch = 0;
      gdk_window_get_geometry(child, &cx, &cy, &cw, &ch);
      if (x >= cx && y >= cy && x < cx + cw && y < cy + ch) {
        hit = child;
        x -= cx;
        y -= cy;
      }
    }
    if (!hit) break;
    target = hit;
  }
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(target)));
  int rx = 0;
  int ry = 0;
  gdk_window_get_root_coords(target, x, y, &rx, &ry);
  const auto time = static_cast<guint32>(g_get_monotonic_time() / 1000);

  // Widgets such as GtkButton learn from crossing events whether the pointer is inside, and take a
  // release as a click only while it is. So an enter event goes first.
  GdkEvent* enter = gdk_event_new(GDK_ENTER_NOTIFY);
  enter->crossing.window = GDK_WINDOW(g_object_ref(target));
  enter->crossing.time = time;
  enter->crossing.x = x;
  enter->crossing.y = y;
  enter->crossing.x_root = rx;
  enter->crossing.y_root = ry;
  enter->crossing.mode = GDK_CROSSING_NORMAL;
  enter->crossing.detail = GDK_NOTIFY_ANCESTOR;
  gdk_event_set_device(enter, pointer);
  gtk_main_do_event(enter);
  gdk_event_free(enter);
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(target));
    // The release is dated 60 ms after the press, though both are delivered without a pause.
    event->button.time = time + (type == GDK_BUTTON_RELEASE ? 60 : 0);
    event->button.x = x;
    event->button.y = y;
    event->button.x_root = rx;
    event->button.y_root = ry;
    event->button.button = 1;
    // The state tells which buttons were down just before the event: none for the press, button 1
    // for the release.
    event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
    gdk_event_set_device(event, pointer);
    gdk_event_set_source_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

void xdotool(const std::vector<std::string>& args) {
  // What GTK asked of the X server (a window mapped, moved or raised) is done before the
  // program acts on it.
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
  std::vector<char*> argv;
  std::string program = "xdotool";
  argv.push_back(program.data());
  // The argument array needs writable text, so the arguments are copied. The copy must outlive the
  // run and must not change once its pointers are taken.
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  gint status = 0;
  GError* error = nullptr;
  // Blocks until xdotool has ended, and the main loop does not run meanwhile: the input it caused
  // is still waiting to be handled on return.
  const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                                &status, &error);
  EXPECT_TRUE(ran) << (error ? error->message : "");
  if (error) g_error_free(error);
  // If the program never started, status says nothing about it.
  if (!ran) return;
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "xdotool failed";
}

namespace {

// The screen point of (dx, dy) in `widget`.
std::pair<int, int> screenPoint(Gtk::Widget& widget, int dx, int dy) {
  // Adds the top-level window's place on the screen to the point's place within it. For a widget
  // at (20, 30) in a window at (100, 200), the point (5, 5) gives (125, 235).
  Gtk::Widget* top = widget.get_toplevel();
  int x = 0;
  int y = 0;
  widget.translate_coordinates(*top, dx, dy, x, y);
  int ox = 0;
  int oy = 0;
  top->get_window()->get_origin(ox, oy);
  return {ox + x, oy + y};
}

}  // namespace

void xPointerTo(Gtk::Widget& widget, int dx, int dy) {
  const auto [x, y] = screenPoint(widget, dx, dy);
  // One xdotool run per gesture: its requests reach the server in order. (Its --sync
  // waits for a move that does not come when the pointer is there already.)
  xdotool({"mousemove", std::to_string(x), std::to_string(y)});
}

void xClick(Gtk::Widget& widget, int dx, int dy) {
  const auto [x, y] = screenPoint(widget, dx, dy);
  xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

void xWheel(Gtk::Widget& widget, int dx, int dy, bool down) {
  const auto [x, y] = screenPoint(widget, dx, dy);
  // Buttons 4 and 5 are the wheel's notches up and down.
  xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", down ? "5" : "4"});
}

void xFocus(Gtk::Window& window) {
  // The X server refuses the focus to a window that is not viewable, so this is waited for first.
  auto viewable = [&] { return window.get_window() && gdk_window_is_viewable(window.get_window()->gobj()); };
  ASSERT_TRUE(spinUntil(viewable, 60)) << "the window is not on screen";
  const auto xid = gdk_x11_window_get_xid(window.get_window()->gobj());
  xdotool({"windowfocus", "--sync", std::to_string(xid)});
  // xdotool waits only for the X server's side. The window becomes active once GTK has handled the
  // focus event, which needs the main loop.
  EXPECT_TRUE(spinUntil([&] { return window.is_active(); }, 60)) << "the window never got the keyboard focus";
}

void xKeys(const std::vector<std::string>& keys) {
  // The keys go to whichever window has the focus, so xFocus comes first. Modifiers held down at
  // the time are lifted while the keys are sent.
  std::vector<std::string> args = {"key", "--clearmodifiers"};
  args.insert(args.end(), keys.begin(), keys.end());
  xdotool(args);
}

void xType(const std::string& text) { xdotool({"type", "--delay", "20", text}); }

namespace {

void sendKey(Gtk::Window& window, bool press, unsigned keyval, unsigned state) {
  GdkEvent* event = gdk_event_new(press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
  event->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
  event->key.keyval = keyval;
  event->key.state = state;
  event->key.time = GDK_CURRENT_TIME;
  // The modifier keys' values form one run from Shift_L to Hyper_R: Control_L lies in it, a letter
  // does not.
  event->key.is_modifier = keyval >= GDK_KEY_Shift_L && keyval <= GDK_KEY_Hyper_R;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  // Takes the first key that yields this value in the current keymap. With no such key the keycode
  // stays 0 and the event carries only the value.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &count) &&
      count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

}  // namespace

// The state is sent as given: an earlier press of Control does not add its mask to a later key, so
// the caller passes the mask itself.
void sendKeyPress(Gtk::Window& window, unsigned keyval, unsigned state) { sendKey(window, true, keyval, state); }

void sendKeyRelease(Gtk::Window& window, unsigned keyval, unsigned state) { sendKey(window, false, keyval, state); }

// Tells only GTK that the focus came or went; the X server's own focus stays where it is.
void sendFocus(Gtk::Window& window, bool in) {
  GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
  event->focus_change.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
  event->focus_change.in = in;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

}  // namespace quvo::test
