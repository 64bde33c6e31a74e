#include "model/HexColor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quvo::HexColor {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Relative luminance of one sRGB component after removing the transfer curve.
double linear(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

int channel(double fraction) {
  // NaN has no sensible byte; black is the least surprising stand-in.
  if (std::isnan(fraction)) return 0;
  return static_cast<int>(std::round(std::clamp(fraction * 255.0, 0.0, 255.0)));
}

}  // namespace

std::optional<RgbColor> hex(std::string_view text) {
  // Only spaces and tabs are trimmed: an accepted text goes to the page unchanged, and
  // those are harmless around a CSS value where other white space may not be.
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);

  std::string digits(text);
  if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
  if (digits.size() != 6) return std::nullopt;

  unsigned value = 0;
  for (char c : digits) {
    const int d = hexDigit(c);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(d);
  }
  return RgbColor{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0};
}

std::string textOn(std::string_view text) {
  const auto color = hex(text);
  if (!color) return "#E9EDEF";
  const double luminance =
      0.2126 * linear(color->red) + 0.7152 * linear(color->green) + 0.0722 * linear(color->blue);
  return luminance > 0.4 ? "#111B21" : "#F1F4F6";
}

double luminance(const RgbColor& color) {
  auto component = [](double c) { return linear(std::clamp(std::isnan(c) ? 0.0 : c, 0.0, 1.0)); };
  return 0.2126 * component(color.red) + 0.7152 * component(color.green) + 0.0722 * component(color.blue);
}

double contrast(const RgbColor& a, const RgbColor& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

RgbColor blend(const RgbColor& over, double opacity, const RgbColor& under) {
  const double a = std::clamp(opacity, 0.0, 1.0);
  return {over.red * a + under.red * (1 - a), over.green * a + under.green * (1 - a),
          over.blue * a + under.blue * (1 - a)};
}

RgbColor readableOn(const RgbColor& background, const RgbColor& preferred, double ratio) {
  // Black or white reach at least 4.58 on any colour, so more cannot be promised.
  ratio = std::min(ratio, 4.58);
  if (contrast(preferred, background) >= ratio) return preferred;
  const RgbColor black{0, 0, 0};
  const RgbColor white{1, 1, 1};
  const RgbColor toward = contrast(black, background) >= contrast(white, background) ? black : white;
  // The least mix that reaches the ratio, found by halving: the preferred colour fails,
  // the far end passes, and every mix between them passes exactly from one point on.
  double low = 0;
  double high = 1;
  for (int i = 0; i < 24; ++i) {
    const double mid = (low + high) / 2;
    if (contrast(blend(toward, mid, preferred), background) >= ratio) {
      high = mid;
    } else {
      low = mid;
    }
  }
  return blend(toward, high, preferred);
}

RgbColor letterOn(const RgbColor& background) {
  const RgbColor black{0, 0, 0};
  const RgbColor white{1, 1, 1};
  return contrast(black, background) >= contrast(white, background) ? black : white;
}

std::string hexString(const RgbColor& color) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", channel(color.red), channel(color.green), channel(color.blue));
  return buffer;
}

}  // namespace quvo::HexColor
