#pragma once

#include "model/HexColor.h"

#include <gdkmm/pixbuf.h>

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

}  // namespace NumberImages

}  // namespace quvo
