/*
 * Draws the pieces the covers are made of with Cairo: glows, rounded rectangles, symbols, the app
 * icon and shadows, and installs their style sheet. A symbol is looked up in the bundled resources
 * first and in the icon theme second, then used as a mask so that it takes the caller's colour.
 * Pictures are rendered at the target's device scale and measured back in logical units. Shadows
 * are blurred masks built from a path the caller traces. Bundled pictures, including failed loads,
 * are kept in a cache shared by the symbols and the app icon.
 */
#include "shield/CoverArt.h"

#include "platform/Log.h"
#include "platform/Resources.h"

#include <gdkmm/pixbuf.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/widget.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace quvo::CoverArt {

namespace {

constexpr const char* kStyleSheet = "shield/cover.css";
constexpr const char* kAppIcon = "shield/app-icon.svg";

// Symbols named by the program that the icon theme draws well enough.
const std::map<std::string_view, std::string_view>& themeNames() {
  static const std::map<std::string_view, std::string_view> names = {
      {"touchid", "auth-fingerprint-symbolic"},
      {"clock.badge.checkmark", "alarm-symbolic"},
      {"doc.on.clipboard.fill", "edit-copy-symbolic"},
      {"doc.richtext.fill", "x-office-document-symbolic"},
      {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
      {"person.2", "system-users-symbolic"},
      {"person.2.fill", "system-users-symbolic"},
      {"person.crop.circle.fill", "avatar-default-symbolic"},
      {"person.crop.circle.badge.minus", "avatar-default-symbolic"},
      {"person.badge.plus", "contact-new-symbolic"},
      {"trash", "user-trash-symbolic"},
      {"plus", "list-add-symbolic"},
      {"minus.circle", "list-remove-symbolic"},
      {"play.circle", "media-playback-start-symbolic"},
      {"ellipsis.circle", "view-more-symbolic"},
      {"ellipsis.bubble", "view-more-symbolic"},
      {"chevron.down", "pan-down-symbolic"},
      {"moon", "weather-clear-night-symbolic"},
      {"lock.fill", "changes-prevent-symbolic"},
  };
  return names;
}

constexpr std::string_view kFallbackIcon = "dialog-information-symbolic";

// Symbol names are plain words joined by dots; anything else never names a resource.
bool plainName(std::string_view name) {
  // Checked before a name is put into a resource path: "person.2.fill" passes, while "a/b" fails
  // on the slash and ".moon" on its leading dot.
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
  }) && name.find("..") == std::string_view::npos && name.front() != '.';
}

std::string ownResource(std::string_view symbol) { return "shield/symbols/" + std::string(symbol) + ".svg"; }

// Pictures loaded from the bundle, by resource name and pixel size. The few symbols the
// views use come back on every frame of an animation.
Glib::RefPtr<Gdk::Pixbuf> bundledPicture(const std::string& name, int pixels) {
  // A null picture is stored too, so a missing or broken resource is tried, and a failure logged,
  // once per size until the cache is emptied.
  static std::map<std::pair<std::string, int>, Glib::RefPtr<Gdk::Pixbuf>> cache;
  const auto key = std::make_pair(name, pixels);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  Glib::RefPtr<Gdk::Pixbuf> picture;
  if (Resources::exists(name)) {
    try {
      picture = Gdk::Pixbuf::create_from_resource(Resources::path(name), pixels, pixels, true);
    } catch (const Glib::Error& e) {
      Log::line("Quvo: cannot draw " + name + ": " + e.what());
    }
  }
  // Sizes that change during an animation add entries, so the cache is emptied when it holds more
  // than 256. The picture just loaded has its own reference and goes in afterwards.
  if (cache.size() > 256) cache.clear();
  cache[key] = picture;
  return picture;
}

// Tries names from the most to the least specific. For "trash" these are "user-trash-symbolic",
// "trash", "trash-symbolic" and last the fallback icon. A name the theme lacks, or whose icon
// fails to load, gives way to the next; null comes back when none loads.
Glib::RefPtr<Gdk::Pixbuf> themePicture(Gtk::Widget& widget, std::string_view symbol, int pixels) {
  auto theme = Gtk::IconTheme::get_for_screen(widget.get_screen());
  if (!theme) return {};
  std::vector<std::string> candidates;
  if (auto it = themeNames().find(symbol); it != themeNames().end()) candidates.emplace_back(it->second);
  if (plainName(symbol)) {
    candidates.emplace_back(symbol);
    candidates.push_back(std::string(symbol) + "-symbolic");
  }
  candidates.emplace_back(kFallbackIcon);
  for (const auto& name : candidates) {
    if (!theme->has_icon(name)) continue;
    try {
      auto info = theme->lookup_icon(name, pixels, Gtk::ICON_LOOKUP_FORCE_SIZE);
      if (!info) continue;
      if (auto picture = info.load_icon()) return picture;
    } catch (const Glib::Error&) {
    }
  }
  return {};
}

// Rounds up, so a scale of 1.5 renders pictures at 2 and they are shrunk rather than stretched.
// The result is at least 1, which lets callers divide by it.
int deviceScale(const Cairo::RefPtr<Cairo::Context>& cr) {
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(cairo_get_target(cr->cobj()), &sx, &sy);
  return std::max(1, static_cast<int>(std::ceil(std::max(sx, sy))));
}

// Paints the picture's shape (its opacity) in the colour, fitted into the square.
void maskPicture(const Cairo::RefPtr<Cairo::Context>& cr, const Glib::RefPtr<Gdk::Pixbuf>& picture, int scale,
                 double x, double y, double size, const Gdk::RGBA& color) {
  // The surface carries the scale: a picture 32 pixels wide at scale 2 measures 16 units, the
  // width worked out below for centring.
  cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(picture->gobj(), scale, nullptr);
  if (!surface) return;
  const double w = picture->get_width() / static_cast<double>(scale);
  const double h = picture->get_height() / static_cast<double>(scale);
  cr->save();
  setSource(cr, color);
  // Centres a picture that is not square: one of 16 by 10 units in a square of 16 moves down by 3.
  cairo_mask_surface(cr->cobj(), surface, x + (size - w) / 2, y + (size - h) / 2);
  cr->restore();
  cairo_surface_destroy(surface);
}

// Averages over 2 * radius + 1 neighbours with a running sum, so the cost per element does not
// grow with the radius. Indexes past an end repeat the end value. With radius 1, {0, 0, 9, 0, 0}
// becomes {0, 3, 3, 3, 0}. The scratch line must be as long as the line; the swap leaves the
// result in the line.
void boxPass(std::vector<double>& line, std::vector<double>& scratch, int radius) {
  const int n = static_cast<int>(line.size());
  if (n == 0 || radius <= 0) return;
  const double norm = 1.0 / (2 * radius + 1);
  double sum = 0;
  auto at = [&](int i) { return line[static_cast<size_t>(std::clamp(i, 0, n - 1))]; };
  for (int i = -radius; i <= radius; ++i) sum += at(i);
  for (int i = 0; i < n; ++i) {
    scratch[static_cast<size_t>(i)] = sum * norm;
    sum += at(i + radius + 1) - at(i - radius);
  }
  line.swap(scratch);
}

}  // namespace

void install() {
  static bool done = false;
  if (done) return;
  auto screen = Gdk::Screen::get_default();
  if (!screen) return;
  // Set only once there is a screen, so a call made too early can be repeated. A missing or broken
  // sheet is not tried again.
  done = true;
  const auto sheet = Resources::read(kStyleSheet);
  if (!sheet) {
    Log::line(std::string("Quvo: the resource ") + kStyleSheet + " is missing; the covers use the theme's look");
    return;
  }
  const auto& g = Theme::green();
  char define[96];
  // Whole numbers print the same in every locale, whereas a decimal comma would break the CSS. The
  // definition goes ahead of the sheet, which can then use the colour by name.
  std::snprintf(define, sizeof define, "@define-color quvo_green rgb(%d,%d,%d);\n", int(std::lround(g.red * 255)),
                int(std::lround(g.green * 255)), int(std::lround(g.blue * 255)));
  auto provider = Gtk::CssProvider::create();
  try {
    provider->load_from_data(std::string(define) + *sheet);
  } catch (const Glib::Error& e) {
    Log::line(std::string("Quvo: the cover style sheet does not load: ") + e.what());
    return;
  }
  Gtk::StyleContext::add_provider_for_screen(screen, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

Gdk::RGBA windowBackground(Gtk::Widget& widget) {
  Gdk::RGBA color;
  auto style = widget.get_style_context();
  if (!style->lookup_color("theme_bg_color", color)) color.set_rgba(0.965, 0.961, 0.957, 1);
  // Forces the colour opaque, even when the theme's background is translucent.
  color.set_alpha(1);
  return color;
}

Gdk::RGBA foreground(Gtk::Widget& widget) {
  Gdk::RGBA color;
  auto style = widget.get_style_context();
  if (!style->lookup_color("theme_fg_color", color)) color = style->get_color(Gtk::STATE_FLAG_NORMAL);
  return color;
}

// The two opacities multiply: a colour at 0.5 with alpha 0.5 comes out at 0.25.
Gdk::RGBA rgba(const Theme::Color& color, double alpha) {
  Gdk::RGBA out;
  out.set_rgba(color.red, color.green, color.blue, color.alpha * alpha);
  return out;
}

Gdk::RGBA indigo() {
  Gdk::RGBA out;
  out.set_rgba(0x58 / 255.0, 0x56 / 255.0, 0xD6 / 255.0, 1);
  return out;
}

void setSource(const Cairo::RefPtr<Cairo::Context>& cr, const Gdk::RGBA& color, double alpha) {
  cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), color.get_alpha() * alpha);
}

// The glow is centred on the middle of the top edge and fades to nothing 650 units away. The alpha
// given here replaces the colour's own. Painting covers the whole clip, but past the last stop the
// gradient stays transparent.
void paintTopGlow(const Cairo::RefPtr<Cairo::Context>& cr, double width, const Gdk::RGBA& color, double alpha) {
  auto glow = Cairo::RadialGradient::create(width / 2, 0, 0, width / 2, 0, 650);
  glow->add_color_stop_rgba(0, color.get_red(), color.get_green(), color.get_blue(), alpha);
  glow->add_color_stop_rgba(1, color.get_red(), color.get_green(), color.get_blue(), 0);
  cr->set_source(glow);
  cr->paint();
}

void roundedRectangle(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r) {
  // Keeps opposite corners from overlapping: a 40 by 10 rectangle with radius 8 gets radius 5, and
  // its short ends become half circles.
  r = std::min({r, w / 2, h / 2});
  // Without a new sub-path, Cairo would draw a line from the current point to the first arc.
  cr->begin_new_sub_path();
  cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
  cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
  cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
  cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cr->close_path();
}

bool hasOwnSymbol(std::string_view symbol) { return plainName(symbol) && Resources::exists(ownResource(symbol)); }

// Gives the preferred name without asking whether the theme has it: "plus" gives
// "list-add-symbolic", an unmapped plain name gives itself, and anything else the fallback.
std::string themeIconName(std::string_view symbol) {
  if (auto it = themeNames().find(symbol); it != themeNames().end()) return std::string(it->second);
  return plainName(symbol) ? std::string(symbol) : std::string(kFallbackIcon);
}

void paintSymbol(const Cairo::RefPtr<Cairo::Context>& cr, Gtk::Widget& widget, std::string_view symbol, double x,
                 double y, double size, const Gdk::RGBA& color) {
  const int scale = deviceScale(cr);
  // The size in device pixels, at least one: 16 units at scale 2 load a picture of 32 pixels.
  const int pixels = std::max(1, static_cast<int>(std::lround(size * scale)));
  Glib::RefPtr<Gdk::Pixbuf> picture;
  if (hasOwnSymbol(symbol)) picture = bundledPicture(ownResource(symbol), pixels);
  // Also reached when the program's own symbol exists but fails to load. If the theme has nothing
  // either, nothing is drawn.
  if (!picture) picture = themePicture(widget, symbol, pixels);
  if (picture) maskPicture(cr, picture, scale, x, y, size, color);
}

void paintAppIcon(const Cairo::RefPtr<Cairo::Context>& cr, Gtk::Widget&, double x, double y, double size) {
  const int scale = deviceScale(cr);
  auto picture = bundledPicture(kAppIcon, std::max(1, static_cast<int>(std::lround(size * scale))));
  if (!picture) return;
  cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(picture->gobj(), scale, nullptr);
  if (!surface) return;
  cr->save();
  // Used as a source, not as a mask, so the icon keeps its own colours. Its top left corner sits
  // at x, y without centring.
  cairo_set_source_surface(cr->cobj(), surface, x, y);
  cr->paint();
  cr->restore();
  cairo_surface_destroy(surface);
}

// Blurs in place, rows first and then columns, which gives the same spread as a square window at
// far less cost. The radius counts the surface's raw pixels, whatever its device scale.
void blurSurface(const Cairo::RefPtr<Cairo::ImageSurface>& surface, int radius) {
  if (!surface || radius <= 0) return;
  surface->flush();
  const int w = surface->get_width();
  const int h = surface->get_height();
  const int stride = surface->get_stride();
  // Anything but A8 is handled as four bytes per pixel, so callers must pass A8 or a 32-bit
  // format. The channels are blurred independently.
  const int channels = surface->get_format() == Cairo::FORMAT_A8 ? 1 : 4;
  unsigned char* data = surface->get_data();
  if (!data || w <= 0 || h <= 0) return;
  std::vector<double> line;
  std::vector<double> scratch;
  for (int c = 0; c < channels; ++c) {
    line.resize(static_cast<size_t>(w));
    scratch.resize(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
      // Rows are reached through the stride, since Cairo may pad them beyond the width.
      unsigned char* row = data + static_cast<ptrdiff_t>(y) * stride;
      for (int x = 0; x < w; ++x) line[static_cast<size_t>(x)] = row[x * channels + c];
      for (int pass = 0; pass < 3; ++pass) boxPass(line, scratch, radius);
      // Rounded once, after the three passes, so that the error does not build up between them. An
      // average of bytes stays within 0 to 255.
      for (int x = 0; x < w; ++x) row[x * channels + c] = static_cast<unsigned char>(std::lround(line[static_cast<size_t>(x)]));
    }
    // The buffers now hold a column; both must have its length before boxPass swaps them.
    line.resize(static_cast<size_t>(h));
    scratch.resize(static_cast<size_t>(h));
    for (int x = 0; x < w; ++x) {
      for (int y = 0; y < h; ++y) line[static_cast<size_t>(y)] = data[static_cast<ptrdiff_t>(y) * stride + x * channels + c];
      for (int pass = 0; pass < 3; ++pass) boxPass(line, scratch, radius);
      for (int y = 0; y < h; ++y) {
        data[static_cast<ptrdiff_t>(y) * stride + x * channels + c] =
            static_cast<unsigned char>(std::lround(line[static_cast<size_t>(y)]));
      }
    }
  }
  // Tells Cairo that the pixels were changed behind its back, as flush() above finished its
  // pending drawing before they were read.
  surface->mark_dirty();
}

void paintShadow(const Cairo::RefPtr<Cairo::Context>& cr, const std::function<void(const Cairo::RefPtr<Cairo::Context>&)>& trace,
                 double x, double y, double w, double h, double radius, double dx, double dy, const Gdk::RGBA& color) {
  const int scale = deviceScale(cr);
  // Room for the blur to run out. With radius 10 at scale 2 the box radius is 10 pixels, so three
  // passes reach 30 pixels, or 15 units, and the pad is 17. A smaller pad would cut the shadow off
  // in a straight edge.
  const double pad = std::ceil(radius * 1.5) + 2;
  const int sw = static_cast<int>(std::ceil((w + 2 * pad) * scale));
  const int sh = static_cast<int>(std::ceil((h + 2 * pad) * scale));
  if (sw <= 0 || sh <= 0) return;
  auto mask = Cairo::ImageSurface::create(Cairo::FORMAT_A8, sw, sh);
  {
    auto mcr = Cairo::Context::create(mask);
    mcr->scale(scale, scale);
    // Moves x, y to the inside corner of the pad, so the callback traces its path in the same
    // coordinates it uses on the real target. It should leave a path and not fill it.
    mcr->translate(pad - x, pad - y);
    trace(mcr);
    mcr->set_source_rgba(0, 0, 0, 1);
    mcr->fill();
  }
  // Three box passes of radius b spread like a Gaussian of sigma sqrt(b(b+1)); a shadow's
  // radius is about twice its sigma.
  blurSurface(mask, std::max(1, static_cast<int>(std::lround(radius * scale / 2.0 - 0.5))));
  // Set after the blur, which works in pixels: from here the mask measures in logical units, and
  // the offsets below need no scaling.
  cairo_surface_set_device_scale(mask->cobj(), scale, scale);
  cr->save();
  setSource(cr, color);
  // Taking the pad off again puts the mask over the shape, and dx and dy then shift the shadow.
  // The mask carries opacity only; the colour comes from the source.
  cairo_mask_surface(cr->cobj(), mask->cobj(), x - pad + dx, y - pad + dy);
  cr->restore();
}

}  // namespace quvo::CoverArt
