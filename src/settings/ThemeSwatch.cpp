/*
 * Draws a clickable theme tile with Cairo: a small preview above a caption that is cut with an
 * ellipsis when too long. The constructor wires the widgets and calls refresh for the first
 * caption. Later setSelected changes the state, restyles the caption and queues a redraw, and draw
 * reads m_preset and m_selected afresh on each pass.
 */
#include "settings/ThemeSwatch.h"

#include "model/HexColor.h"
#include "model/Theme.h"
#include "settings/GradientSwatch.h"
#include "settings/ToolbarItems.h"
#include "shield/BrandFont.h"
#include "shield/CoverArt.h"

namespace quvo {

namespace {

void source(const Cairo::RefPtr<Cairo::Context>& cr, std::string_view text) {
  // Text that does not parse as a colour falls back to the system green, so a shape is still
  // painted.
  const RgbColor c = HexColor::hex(text).value_or(GradientSwatch::systemGreen());
  cr->set_source_rgb(c.red, c.green, c.blue);
}

void capsule(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double width, double height) {
  // A radius of half the height makes the ends semicircles: the 22 by 10 bubbles get a radius of
  // 5.
  CoverArt::roundedRectangle(cr, x, y, width, height, height / 2);
}

}  // namespace

ThemeSwatch::ThemeSwatch(ThemePreset preset, std::function<void()> action) : m_preset(preset) {
  set_relief(Gtk::RELIEF_NONE);
  set_focus_on_click(false);
  get_style_context()->add_class("quvo-theme-swatch");
  m_preview.set_size_request(-1, 46);
  m_preview.set_hexpand(true);
  // Connected with false to run before the default draw handler; draw returns true, which ends the
  // emission there.
  m_preview.signal_draw().connect(sigc::mem_fun(*this, &ThemeSwatch::draw), false);
  m_title.set_ellipsize(Pango::ELLIPSIZE_END);
  m_face.pack_start(m_preview, Gtk::PACK_SHRINK);
  m_face.pack_start(m_title, Gtk::PACK_SHRINK);
  add(m_face);
  signal_clicked().connect([action = std::move(action)] { action(); });
  refresh();
}

void ThemeSwatch::setSelected(bool selected) {
  if (selected == m_selected) return;
  m_selected = selected;
  refresh();
  m_preview.queue_draw();
}

void ThemeSwatch::refresh() {
  ToolbarItems::setText(m_title, quvo::title(m_preset));
  const BrandFont::Font caption = BrandFont::brandStyle(BrandFont::TextStyle::caption);
  BrandFont::apply(m_title, m_selected ? caption.weighted(BrandFont::Weight::semibold) : caption);
}

bool ThemeSwatch::draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double width = m_preview.get_allocated_width();
  const double height = m_preview.get_allocated_height();
  const bool rtl = m_preview.get_direction() == Gtk::TEXT_DIR_RTL;
  const auto values = quvo::values(m_preset);

  CoverArt::roundedRectangle(cr, 0.5, 0.5, width - 1, height - 1, 10);
  if (m_preset == ThemePreset::whatsapp) {
    source(cr, "#0B141A");
    cr->fill_preserve();
  } else {
    GradientSwatch::paint(cr, GradientSwatch::fill(values ? values->gradient : std::string_view()), 0, 0, width, height,
                          rtl);
  }
  // fill_preserve leaves the tile's outline as the current path; without this reset the first
  // bubble's fill would cover the whole tile.
  cr->begin_new_path();

  // A received bubble, then a sent one, from the leading side.
  const double cx = width / 2;
  const double cy = height / 2;
  // The bubbles span cx - 24 to cx - 2 and cx + 2 to cx + 24, a centred pair with a gap of 4.
  // Right to left only swaps which of them is the received one.
  const double first = rtl ? cx + 2 : cx - 24;
  const double second = rtl ? cx - 24 : cx + 2;
  capsule(cr, first, cy - 5, 22, 10);
  source(cr, values ? values->bubbleIn : std::string_view("#202C33"));
  cr->fill();
  capsule(cr, second, cy - 5, 22, 10);
  source(cr, values ? values->bubbleOut : std::string_view("#005C4B"));
  cr->fill();

  // The accent dot, up and towards the trailing side.
  cr->arc(cx + (rtl ? -22 : 22), cy - 12, 4, 0, 2 * M_PI);
  source(cr, values ? values->accent : std::string_view("#00A884"));
  cr->fill();

  if (m_selected) {
    const Theme::Color& green = Theme::green();
    // The inset is half the line width, so the 2.5 stroke ends exactly at the widget's edge
    // instead of being clipped.
    CoverArt::roundedRectangle(cr, 1.25, 1.25, width - 2.5, height - 2.5, 10);
    cr->set_source_rgb(green.red, green.green, green.blue);
    cr->set_line_width(2.5);
  } else {
    // A faint tint of the text colour keeps the border in step with the desktop theme.
    const Gdk::RGBA fg = m_preview.get_style_context()->get_color(m_preview.get_state_flags());
    CoverArt::roundedRectangle(cr, 0.5, 0.5, width - 1, height - 1, 10);
    cr->set_source_rgba(fg.get_red(), fg.get_green(), fg.get_blue(), 0.12);
    cr->set_line_width(1);
  }
  cr->stroke();
  return true;
}

}  // namespace quvo
