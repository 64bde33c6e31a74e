#pragma once

#include <gtkmm/drawingarea.h>

#include <functional>
#include <string>

namespace quvo {

// A small picture drawn by code: a symbol, a badge, the application icon. It has no
// window of its own, so clicks on it belong to the screen around it, and it may paint
// `overflow` pixels beyond its box on every side (shadows and glows do not push the
// layout apart).
class CoverGlyph : public Gtk::DrawingArea {
 public:
  using Painter = std::function<void(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height)>;

  CoverGlyph(int width, int height, Painter painter, int overflow = 0);

  void setPainter(Painter painter) { m_painter = std::move(painter); }

  // A symbol in the colour of the widget's text (so it follows its button's state).
  static CoverGlyph* symbol(const std::string& name, int size);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  Painter m_painter;
  int m_overflow;
};

}  // namespace quvo
