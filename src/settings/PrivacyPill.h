#pragma once

#include "settings/ToolbarItems.h"

#include <gtkmm.h>

#include <functional>
#include <string>

namespace quvo {

class AppState;
class Preferences;

// The toolbar pill that shows at a glance whether the blur works and with which preset,
// and opens the quick controls. It decides nothing about the popover: a click runs the
// action the window gave it.
class PrivacyPill : public Gtk::Button {
 public:
  static constexpr int kWidth = 112;
  static constexpr int kHeight = 26;

  PrivacyPill(Preferences& prefs, AppState& state, Clock& clock, std::function<void()> action);

  // The title for the current state: "Showing all" while the blur is lifted by hand,
  // otherwise the active preset's name or "Custom" (translated).
  std::string currentTitle() const;

  // The parts, for the window and for tests.
  const Gtk::Image& symbol() const { return m_symbol; }
  const Gtk::Label& title() const { return m_title; }
  const Gtk::Image& chevron() const { return m_chevron; }
  bool showsBlurring() const { return m_blurring; }

  void refresh();

 protected:
  void on_clicked() override;
  // A fixed 112 x 26 capsule: a long title is cut, the pill never grows.
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;

 private:
  Preferences& m_prefs;
  AppState& m_state;
  Clock& m_clock;
  std::function<void()> m_action;
  bool m_blurring = false;
  bool m_built = false;

  Gtk::Box m_row{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Image m_symbol;
  Gtk::Label m_title;
  Gtk::Box m_spacer;
  Gtk::Image m_chevron;
  ToolbarItems::Refresher m_refresher{[this] { refresh(); }};
};

}  // namespace quvo
