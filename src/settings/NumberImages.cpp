#include "settings/NumberImages.h"

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gdk/gdk.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/widget.h>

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

AvatarLook avatarLook(const RgbColor& colour, double opacity, const RgbColor& background, const RgbColor& preferred) {
  // A little over the 4.5 of WCAG AA, so that rounding to the screen's colours never takes
  // the letter below it.
  constexpr double kLetterContrast = 4.6;
  AvatarLook look;
  look.fill = HexColor::blend(colour, opacity, background);
  look.letter = HexColor::readableOn(look.fill, preferred, kLetterContrast);
  return look;
}

RgbColor backgroundOf(Gtk::Widget& widget, double foregroundTint) {
  auto style = widget.get_style_context();
  Gdk::RGBA bg;
  RgbColor base{1, 1, 1};
  if (style->lookup_color("theme_bg_color", bg)) base = {bg.get_red(), bg.get_green(), bg.get_blue()};
  if (foregroundTint <= 0) return base;
  Gdk::RGBA fg;
  if (!style->lookup_color("theme_fg_color", fg)) return base;
  return HexColor::blend({fg.get_red(), fg.get_green(), fg.get_blue()}, foregroundTint, base);
}

}  // namespace quvo::NumberImages
