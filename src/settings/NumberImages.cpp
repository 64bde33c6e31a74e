#include "settings/NumberImages.h"

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gdk/gdk.h>

#include <algorithm>
#include <cmath>

namespace quvo::NumberImages {

RgbColor colour(std::string_view hex) { return HexColor::hex(hex).value_or(kSystemGreen); }

Glib::RefPtr<Gdk::Pixbuf> dot(std::string_view hex, int size, int scale) {
  // A size or scale that makes no sense still gives an image (a blank pixel at worst).
  scale = std::clamp(scale, 1, 8);
  const int pixels = std::clamp(size, 1, 1024) * scale;
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, pixels, pixels);
  auto cr = Cairo::Context::create(surface);
  const double inset = scale;
  const double diameter = pixels - 2 * inset;
  if (diameter > 0) {
    const RgbColor c = colour(hex);
    cr->set_source_rgba(std::clamp(c.red, 0.0, 1.0), std::clamp(c.green, 0.0, 1.0), std::clamp(c.blue, 0.0, 1.0), 1.0);
    cr->arc(pixels / 2.0, pixels / 2.0, diameter / 2.0, 0, 2 * M_PI);
    cr->fill();
  }
  surface->flush();
  return Glib::wrap(gdk_pixbuf_get_from_surface(surface->cobj(), 0, 0, pixels, pixels));
}

}  // namespace quvo::NumberImages
