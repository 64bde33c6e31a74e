#pragma once

#include "model/BlurCategory.h"
#include "settings/ToolbarItems.h"

#include <gtkmm.h>

#include <string>
#include <vector>

namespace quvo {

class AppState;
class Preferences;

// One blur category's toggle in the category bar: green while the category is chosen,
// whether or not privacy is on (the whole bar dims instead).
class CategoryToggle : public Gtk::Button {
 public:
  // `clock` times the animation of a click's change.
  CategoryToggle(BlurCategory category, Preferences& prefs, Clock& clock);

  BlurCategory category() const { return m_category; }
  bool isOn() const { return m_on; }
  const Gtk::Image& symbol() const { return m_symbol; }

  // The tooltip for a state: "Blurring names — <detail> (Ctrl+1)" and the like.
  static std::string helpText(BlurCategory category, bool on, const std::string& language);

  void refresh();

 protected:
  void on_clicked() override;

 private:
  BlurCategory m_category;
  Preferences& m_prefs;
  Clock& m_clock;
  bool m_on = false;
  Gtk::Image m_symbol;
};

// The toolbar strip of blur-category toggles, all seven in display order.
class CategoryBar : public Gtk::Box {
 public:
  static constexpr double kDimmedOpacity = 0.55;

  CategoryBar(Preferences& prefs, AppState& state, Clock& clock);

  const std::vector<CategoryToggle*>& toggles() const { return m_toggles; }
  CategoryToggle& toggle(BlurCategory category) { return *m_toggles[static_cast<size_t>(category)]; }

  void refresh();

 private:
  Preferences& m_prefs;
  AppState& m_state;
  std::vector<CategoryToggle*> m_toggles;
  ToolbarItems::Refresher m_refresher{[this] { refresh(); }};
};

}  // namespace quvo
