/*
 * Gives the cover screens their common frame: an event box that paints a backdrop, draws a centred
 * column over it and keeps clicks and scrolling from going further. A derived screen fills the
 * column in its constructor with the label and button builders and may name a default button,
 * which on_map() makes the window's default. The controller is looked up through the shared
 * context at the time of each call.
 */
#include "shield/CoverScreen.h"

#include "shield/CoverArt.h"
#include "shield/CoverGlyph.h"
#include "shield/CoverHost.h"

#include <gtkmm/stylecontext.h>

namespace quvo {

CoverScreen::CoverScreen(CoverContext& context) : m_context(context), m_column(Gtk::ORIENTATION_VERTICAL) {
  // An input-only window: the screen catches every click in its box but draws itself
  // into the cover's window.
  set_visible_window(false);
  // Keeps the event window below the children, so the buttons in the column get their clicks
  // before the screen does.
  set_above_child(false);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK);
  set_hexpand(true);
  set_vexpand(true);
  m_column.set_halign(Gtk::ALIGN_CENTER);
  m_column.set_valign(Gtk::ALIGN_CENTER);
  add(m_column);
}

CoverScreen::~CoverScreen() = default;

void CoverScreen::setContentOpacity(double opacity) { m_column.set_opacity(opacity); }

void CoverScreen::paintBackdrop(const Cairo::RefPtr<Cairo::Context>& cr, double, double) {
  CoverArt::setSource(cr, CoverArt::windowBackground(*this));
  cr->paint();
}

bool CoverScreen::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // Saving and restoring keeps a backdrop's transforms, source and clip from leaking into the
  // drawing of the column, which the base call paints on top.
  cr->save();
  paintBackdrop(cr, get_allocated_width(), get_allocated_height());
  cr->restore();
  return Gtk::EventBox::on_draw(cr);
}

// Returning true ends the event here; otherwise it would go on to the parent widgets.
bool CoverScreen::on_button_press_event(GdkEventButton*) { return true; }
bool CoverScreen::on_button_release_event(GdkEventButton*) { return true; }
bool CoverScreen::on_scroll_event(GdkEventScroll*) { return true; }

void CoverScreen::on_map() {
  Gtk::EventBox::on_map();
  // Done at map time because a default can be grabbed only inside a window, and the constructor
  // runs before the screen is in one. get_toplevel() returns the topmost ancestor even when that
  // is no window, hence the last test.
  if (m_default && m_default->get_toplevel() && m_default->get_toplevel()->get_is_toplevel()) {
    m_default->grab_default();
  }
}

Gtk::Label& CoverScreen::makeLabel(const std::string& text, const BrandFont::Font& font, const char* styleClass) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_text(text);
  label->set_use_markup(false);
  label->set_justify(Gtk::JUSTIFY_CENTER);
  label->set_line_wrap(true);
  // Breaks between words, and inside a word where it is too long for the line.
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label->set_max_width_chars(64);
  label->set_halign(Gtk::ALIGN_CENTER);
  BrandFont::apply(*label, font);
  if (styleClass) label->get_style_context()->add_class(styleClass);
  return *label;
}

Gtk::Label& CoverScreen::addLabel(const std::string& text, const BrandFont::Font& font, const char* styleClass) {
  auto& label = makeLabel(text, font, styleClass);
  m_column.pack_start(label, Gtk::PACK_SHRINK);
  return label;
}

Gtk::Button& CoverScreen::makeButton(const std::string& text, const std::string& symbol, bool prominent,
                                      const char* name, int minWidth) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_name(name);
  // A click on a cover button must not take the keyboard from the page beneath.
  button->set_focus_on_click(false);
  button->get_style_context()->add_class(prominent ? "quvo-prominent" : "quvo-plain");
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 7);
  row->set_halign(Gtk::ALIGN_CENTER);
  // With an empty symbol the row holds the text alone, without a gap before it.
  if (!symbol.empty()) {
    auto* glyph = CoverGlyph::symbol(symbol, 16);
    glyph->set_valign(Gtk::ALIGN_CENTER);
    row->pack_start(*Gtk::manage(glyph), Gtk::PACK_SHRINK);
  }
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_name("label");
  label->set_text(text);
  BrandFont::apply(*label, BrandFont::brand(13, BrandFont::Weight::semibold));
  row->pack_start(*label, Gtk::PACK_SHRINK);
  button->add(*row);
  if (minWidth > 0) button->set_size_request(minWidth, -1);
  button->set_halign(Gtk::ALIGN_CENTER);
  return *button;
}

void CoverScreen::setDefaultButton(Gtk::Button& button) {
  m_default = &button;
  // GTK requires this flag before grab_default(), which on_map() calls later.
  button.set_can_default(true);
}

CoverHost* CoverScreen::host() const { return m_context.host ? m_context.host() : nullptr; }

}  // namespace quvo
