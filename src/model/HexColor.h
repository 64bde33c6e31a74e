#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quvo {

// A colour as red, green and blue fractions in the sRGB space. Colour pickers in
// extended range may hand over components below 0 or above 1.
struct RgbColor {
  double red = 0;
  double green = 0;
  double blue = 0;

  bool operator==(const RgbColor&) const = default;
};

// Colour texts: "#" and six hexadecimal digits, as the appearance settings keep them.
namespace HexColor {

// Reads a colour text: blanks (spaces and tabs, not line breaks) around it are ignored,
// the "#" is optional and three digits stand for six ("abc" is "aabbcc"). Only the digits
// 0-9 and letters a-f in either case count; a sign or "0x" is no part of a colour. None
// when the text is not such a colour.
std::optional<RgbColor> hex(std::string_view text);

// The text colour that stays readable on the background colour `text`: dark on light
// backgrounds, light on dark ones, and the page's usual light grey when the background
// is not a colour.
std::string textOn(std::string_view text);

// The relative luminance of a colour, from 0 (black) to 1 (white), as WCAG 2 defines it.
double luminance(const RgbColor& color);
// The contrast ratio of two colours as WCAG 2 defines it, from 1 (the same) to 21 (black
// on white); text needs 4.5 to meet level AA.
double contrast(const RgbColor& a, const RgbColor& b);
// `over` laid at `opacity` (0 to 1) on the opaque `under`: the colour that shows.
RgbColor blend(const RgbColor& over, double opacity, const RgbColor& under);
// A colour for text on `background` with a contrast of at least `ratio` (up to 4.58, which
// black or white always reach): `preferred` when it has it, else `preferred` taken toward
// black or white, whichever gets there, only as far as needed.
RgbColor readableOn(const RgbColor& background, const RgbColor& preferred, double ratio = 4.5);

// Black or white, whichever reads better on the opaque `background`: the one picked by
// the background's luminance, which reaches at least 4.58 on any colour.
RgbColor letterOn(const RgbColor& background);

// The colour text of a picked colour, upper-case. Components outside 0...1 are clamped,
// so the result is always "#" and six digits.
std::string hexString(const RgbColor& color);

}  // namespace HexColor

}  // namespace quvo
