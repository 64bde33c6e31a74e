/*
 * Turns a gradient id into a list of colours and paints such a list as a diagonal gradient. The
 * lookup reads colour texts from a small table, and the painting works with whatever number of
 * colours it is given, so the two share only the Fill passed between them.
 */
#include "settings/GradientSwatch.h"

#include <array>
#include <cmath>

namespace quvo::GradientSwatch {

namespace {

struct Row {
  std::string_view id;
  std::array<const char*, 3> colors;
};

// The colours of the wallpaper gradients' CSS, at even stops for the small previews.
constexpr std::array<Row, 7> kRows = {{
    {"aurora", {"#0b3d3a", "#0a2a43", "#1d1240"}},
    {"midnight", {"#141a33", "#0b1020", "#05070f"}},
    {"ocean", {"#06323f", "#0b3d4f", "#062a3a"}},
    {"rose", {"#3a1022", "#2a0f1c", "#160812"}},
    {"forest", {"#10301e", "#0b1f14", "#06120b"}},
    {"graphite", {"#25282c", "#16181b", "#0d0e10"}},
    {"sunset", {"#4a1d0f", "#3b1530", "#1a1030"}},
}};

RgbColor colorOf(const char* text) { return HexColor::hex(text).value_or(systemGreen()); }

}  // namespace

RgbColor systemGreen() { return {52 / 255.0, 199 / 255.0, 89 / 255.0}; }

Fill fill(std::string_view id) {
  for (const Row& row : kRows) {
    if (row.id == id) return {{colorOf(row.colors[0]), colorOf(row.colors[1]), colorOf(row.colors[2])}};
  }
  return {{colorOf("#333"), colorOf("#111")}};
}

void paint(const Cairo::RefPtr<Cairo::Context>& cr, const Fill& fill, double x, double y, double width, double height,
           bool rightToLeft) {
  // Only the horizontal ends swap: with x 10 and width 40, the gradient runs from 10 to 50, or
  // from 50 to 10 right to left.
  const double startX = rightToLeft ? x + width : x;
  const double endX = rightToLeft ? x : x + width;
  auto gradient = Cairo::LinearGradient::create(startX, y, endX, y + height);
  const size_t n = fill.colors.size();
  for (size_t i = 0; i < n; ++i) {
    // Three colours land at 0, 0.5 and 1, two at 0 and 1. A single colour gets 0, which avoids
    // dividing zero by zero.
    const double stop = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0;
    gradient->add_color_stop_rgb(stop, fill.colors[i].red, fill.colors[i].green, fill.colors[i].blue);
  }
  cr->set_source(gradient);
  // Keeps the path, so the caller can still stroke or clip with it; the gradient also stays set as
  // the context's source.
  cr->fill_preserve();
}

}  // namespace quvo::GradientSwatch
