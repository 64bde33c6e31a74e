#pragma once

#include "model/Theme.h"

#include <cairomm/context.h>
#include <gdkmm/rgba.h>

#include <functional>
#include <string>
#include <string_view>

namespace Gtk {
class Widget;
}

namespace quvo {

// Drawing shared by the cover screens and the toast: the style sheet, symbols, the
// application icon, colours of the desktop theme and soft shadows.
namespace CoverArt {

// Loads the style sheet of the cover and the toast into the display once. A missing
// sheet is a broken build: it is logged and the views fall back to the theme's look.
void install();

// The theme's window background and text colours, as the widget sees them.
Gdk::RGBA windowBackground(Gtk::Widget& widget);
Gdk::RGBA foreground(Gtk::Widget& widget);
Gdk::RGBA rgba(const Theme::Color& color, double alpha = 1);
// The system indigo of Do Not Disturb.
Gdk::RGBA indigo();
void setSource(const Cairo::RefPtr<Cairo::Context>& cr, const Gdk::RGBA& color, double alpha = 1);

// A radial glow from the middle of the top edge, fading to nothing over 650 pixels.
void paintTopGlow(const Cairo::RefPtr<Cairo::Context>& cr, double width, const Gdk::RGBA& color, double alpha);

// A rounded rectangle as the current path; the radius is at most half the shorter side.
void roundedRectangle(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r);

// The symbols are named as the rest of the program names them (for example
// "eye.slash.fill"). Quvo ships its own drawing for the symbols of the covers and the
// common toasts; the rest map to icons of the desktop's icon theme, and a name that maps to
// nothing is tried as an icon name itself, then shown as an information sign.
//
// Paints the symbol, tinted in the colour, fitted into the square at (x, y) of `size`
// logical pixels.
void paintSymbol(const Cairo::RefPtr<Cairo::Context>& cr, Gtk::Widget& widget, std::string_view symbol, double x,
                 double y, double size, const Gdk::RGBA& color);
// The icon theme name that stands in for a symbol without a drawing of Quvo's own.
std::string themeIconName(std::string_view symbol);
// Whether Quvo ships its own drawing of the symbol.
bool hasOwnSymbol(std::string_view symbol);

// The application's icon in the square at (x, y).
void paintAppIcon(const Cairo::RefPtr<Cairo::Context>& cr, Gtk::Widget& widget, double x, double y, double size);

// A soft shadow of the shape `trace` lays out (a path in user space within the box x, y,
// w, h), blurred by `radius`, moved by (dx, dy), in the colour.
void paintShadow(const Cairo::RefPtr<Cairo::Context>& cr, const std::function<void(const Cairo::RefPtr<Cairo::Context>&)>& trace,
                 double x, double y, double w, double h, double radius, double dx, double dy, const Gdk::RGBA& color);

// A blur of an image surface in place (three box passes, close to a Gaussian).
void blurSurface(const Cairo::RefPtr<Cairo::ImageSurface>& surface, int radius);

}  // namespace CoverArt

}  // namespace quvo
