#pragma once

#include "model/HexColor.h"

#include <cairomm/context.h>

#include <string_view>
#include <vector>

namespace quvo {

// The preview of a wallpaper gradient on the Appearance pane's chips and theme tiles: the
// gradient's colours at even stops, from the top-leading to the bottom-trailing corner.
namespace GradientSwatch {

struct Fill {
  std::vector<RgbColor> colors;

  bool operator==(const Fill&) const = default;
};

// The three colours of a gradient id ("aurora" ... "sunset"); an unknown id gives "#333"
// and "#111". A colour text that does not read gives the system green.
Fill fill(std::string_view id);

// The system green the pane falls back to where a colour text does not read.
RgbColor systemGreen();

// Fills the current path with `fill` over the box (x, y, width, height); the leading corner
// is on the right in a right-to-left layout.
void paint(const Cairo::RefPtr<Cairo::Context>& cr, const Fill& fill, double x, double y, double width, double height,
           bool rightToLeft);

}  // namespace GradientSwatch

}  // namespace quvo
