#pragma once

#include "model/HexColor.h"

#include <gdkmm/pixbuf.h>

namespace Gtk {
class Widget;
}

#include <string_view>

namespace quvo {

// Images of a number's colour, for menus and rows that show which number is which.
namespace NumberImages {

// Stands in for a number colour that is no colour text.
inline constexpr RgbColor kSystemGreen{0.180, 0.761, 0.494};  // #2EC27E

// The colour a number is drawn in: its colour text read by HexColor::hex, or the system
// green when the text is not a colour.
RgbColor colour(std::string_view hex);

// A dot of the number's colour: an image `size` points square (times `scale` pixels per
// point), transparent but for a filled circle inset by one point on every side, in the
// colour at full opacity. Not a template image: menus show it in its own colour. A pixbuf
// is also a GIcon, so menu models take it as an item icon.
Glib::RefPtr<Gdk::Pixbuf> dot(std::string_view hex, int size, int scale = 1);

// How a number's round avatar is painted: the circle as it shows (the number's colour at
// `opacity` on `background`, made opaque) and its letter in a colour with a contrast of at
// least 4.5 to the circle (WCAG AA for text). The letter is `preferred` where that reaches
// it, else the nearest darker or lighter shade of it.
struct AvatarLook {
  RgbColor fill;
  RgbColor letter;
};
AvatarLook avatarLook(const RgbColor& colour, double opacity, const RgbColor& background, const RgbColor& preferred);

// What `widget` is drawn on: the theme's window background, with the theme's foreground
// laid over it at `foregroundTint` (the toolbar's capsule), white when the theme says none.
RgbColor backgroundOf(Gtk::Widget& widget, double foregroundTint = 0);

}  // namespace NumberImages

}  // namespace quvo
