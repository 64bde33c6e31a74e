#pragma once

#include <gdk/gdk.h>

#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace Gtk {
class Widget;
class Window;
}

namespace quvo::test {

// A pointer click at a point of a widget, delivered in process the way GDK delivers one:
// to the deepest visible window under the point, with the seat's pointer as its device,
// after the pointer entered that window. (Clicks through the X server would reach
// whatever window of a test running alongside lies on top.)
void realClick(Gtk::Widget& widget, int dx, int dy);

// Pointer events handed straight to a widget as sent events, with the seat's pointer as
// their device: a move to a point of the widget, and a button press or release there.
void sendPointerMotion(GtkWidget* widget, double x, double y);
void sendPointerButton(GtkWidget* widget, GdkEventType type, double x, double y, unsigned button);

// Runs xdotool with these arguments on the test's display; a failure to run it, or a
// failure it reports, fails the test.
void xdotool(const std::vector<std::string>& args);

// Real input through the X server (XTest, by xdotool), as a person's mouse and keyboard
// give it: each test program has an X server of its own, so nothing else moves the pointer
// or takes the focus meanwhile. Points are given in a widget's own coordinates.
//
// The pointer moved to that point of the widget.
void xPointerTo(Gtk::Widget& widget, int dx, int dy);
// A click of the first button there.
void xClick(Gtk::Widget& widget, int dx, int dy);
// One notch of the mouse wheel there, down (towards the end of a page) or up.
void xWheel(Gtk::Widget& widget, int dx, int dy, bool down);
// The window given the X server's keyboard focus, and its `is-active` awaited.
void xFocus(Gtk::Window& window);
// Keys pressed and let go in turn, by their X names: "Escape", "ctrl+w", "shift+Tab".
void xKeys(const std::vector<std::string>& keys);
// Text typed key by key.
void xType(const std::string& text);

// A key press handed to GTK for `window` as the X server would send it, with the hardware
// key code of the current keymap, so code that reads the key's place sees a real key.
// `state` holds GDK modifier masks. In process: the press reaches that window whichever
// window has the X server's focus.
void sendKeyPress(Gtk::Window& window, unsigned keyval, unsigned state = 0);
// The same key coming up.
void sendKeyRelease(Gtk::Window& window, unsigned keyval, unsigned state = 0);
// The window gaining or losing the keyboard focus, handed to GTK directly (other test
// programs on the same X server move the real focus).
void sendFocus(Gtk::Window& window, bool in);

}  // namespace quvo::test
