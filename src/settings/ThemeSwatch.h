#pragma once

#include "model/ThemePreset.h"

#include <gtkmm.h>

#include <functional>

namespace quvo {

// One tile of the Appearance pane's theme grid: a small picture of the preset (its
// wallpaper, a received and a sent bubble, the accent dot) over its name. Clicking runs
// the action; the chosen tile has a green border and a semibold name.
class ThemeSwatch : public Gtk::Button {
 public:
  ThemeSwatch(ThemePreset preset, std::function<void()> action);

  ThemePreset preset() const { return m_preset; }
  bool selected() const { return m_selected; }
  void setSelected(bool selected);
  // Puts the preset's name in the interface language in place.
  void refresh();

  Gtk::DrawingArea& preview() { return m_preview; }
  Gtk::Label& title() { return m_title; }

 private:
  bool draw(const Cairo::RefPtr<Cairo::Context>& cr);

  ThemePreset m_preset;
  bool m_selected = false;
  Gtk::Box m_face{Gtk::ORIENTATION_VERTICAL, 6};
  Gtk::DrawingArea m_preview;
  Gtk::Label m_title;
};

}  // namespace quvo
