/*
 * Hands drawing to a stored painter function, passing it the allocated size, and widens the clip
 * after layout so the painter may go past its box.
 */
#include "shield/CoverGlyph.h"

#include "shield/CoverArt.h"

#include <gtkmm/stylecontext.h>

namespace quvo {

CoverGlyph::CoverGlyph(int width, int height, Painter painter, int overflow)
    : m_painter(std::move(painter)), m_overflow(overflow) {
  // Drawn into the parent's window: no input of its own.
  set_has_window(false);
  set_size_request(width, height);
}

CoverGlyph* CoverGlyph::symbol(const std::string& name, int size) {
  // Created without a painter first, because the painter captures the pointer to the glyph itself.
  // The caller has to manage or delete the result.
  auto* glyph = new CoverGlyph(size, size, nullptr);
  glyph->m_painter = [glyph, name, size](const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
    const Gdk::RGBA color = glyph->get_style_context()->get_color(glyph->get_state_flags());
    CoverArt::paintSymbol(cr, *glyph, name, (w - size) / 2, (h - size) / 2, size, color);
  };
  return glyph;
}

bool CoverGlyph::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (m_painter) m_painter(cr, get_allocated_width(), get_allocated_height());
  return true;
}

void CoverGlyph::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::DrawingArea::on_size_allocate(allocation);
  // The base call sets the clip to the allocation, so widening comes after it. A 78-pixel box with
  // an overflow of 34 gets a 146-pixel clip.
  if (m_overflow > 0) {
    Gtk::Allocation clip(allocation.get_x() - m_overflow, allocation.get_y() - m_overflow,
                         allocation.get_width() + 2 * m_overflow, allocation.get_height() + 2 * m_overflow);
    set_clip(clip);
  }
}

}  // namespace quvo
