#pragma once

#include <array>

namespace quvo {

// The interface's brand greens, used by the cover, settings and toolbar views.
namespace Theme {

// A colour in the sRGB space with its opacity, each from 0 to 1.
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  bool operator==(const Color&) const = default;
};

// A point in a view's unit square. `x` counts from the leading edge, so the same
// gradient mirrors in a right-to-left (Arabic) layout; `inLayout` gives the point
// counted from the left.
struct UnitPoint {
  double x = 0;
  double y = 0;

  bool operator==(const UnitPoint&) const = default;
  UnitPoint inLayout(bool rightToLeft) const { return rightToLeft ? UnitPoint{1 - x, y} : *this; }
};

struct LinearGradient {
  std::array<Color, 2> stops;
  UnitPoint start;
  UnitPoint end;

  bool operator==(const LinearGradient&) const = default;
};

// The palette green "#00A884".
const Color& green();
const Color& greenBright();
// `greenBright` to `green`, from the top-leading to the bottom-trailing corner.
const LinearGradient& gradient();

}  // namespace Theme

}  // namespace quvo
