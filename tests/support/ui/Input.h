#pragma once

#include <string>
#include <vector>

namespace Gtk {
class Widget;
}

namespace quvo::test {

// A pointer click at a point of a widget, delivered in process the way GDK delivers one:
// to the deepest visible window under the point, with the seat's pointer as its device,
// after the pointer entered that window. (Clicks through the X server would reach
// whatever window of a test running alongside lies on top.)
void realClick(Gtk::Widget& widget, int dx, int dy);

// Runs xdotool with these arguments on the test's display; a failure to run it, or a
// failure it reports, fails the test.
void xdotool(const std::vector<std::string>& args);

}  // namespace quvo::test
