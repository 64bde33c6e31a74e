#pragma once

#include "model/BlurCategory.h"
#include "settings/PaneForm.h"

#include <array>
#include <string>

namespace quvo {

class Preferences;

// The settings window's Privacy pane: the blur switch and preset, the seven blur
// categories, blur strength and animations, revealing (hover, its delay, peek, the floating
// eye) and the user's own CSS. The CSS editor keeps its text while the window lives; only
// "Apply" stores it and only "Revert" takes the stored one back.
class PrivacySettings : public PaneForm {
 public:
  explicit PrivacySettings(Preferences& prefs);

  // The parts, for tests.
  SwitchRow& blurSwitch() { return *m_blur; }
  PickerRow& preset() { return *m_preset; }
  SwitchRow& category(BlurCategory category) { return *m_categories.at(static_cast<size_t>(category)); }
  SliderRow& strength() { return *m_strength; }
  SwitchRow& animations() { return *m_animations; }
  SwitchRow& revealOnHover() { return *m_hover; }
  SliderRow& hoverDelay() { return *m_hoverDelay; }
  PickerRow& peek() { return *m_peek; }
  SwitchRow& floatingEye() { return *m_eye; }
  Gtk::TextView& cssEditor() { return m_css; }
  Gtk::Button& revert() { return m_revert; }
  Gtk::Button& apply() { return m_apply; }
  // The editor's text.
  std::string css() const;

 private:
  void buildCss();
  void updateCssButtons();

  Preferences& m_prefs;
  SwitchRow* m_blur = nullptr;
  PickerRow* m_preset = nullptr;
  std::array<SwitchRow*, 7> m_categories{};
  SliderRow* m_strength = nullptr;
  SwitchRow* m_animations = nullptr;
  SwitchRow* m_hover = nullptr;
  SliderRow* m_hoverDelay = nullptr;
  PickerRow* m_peek = nullptr;
  SwitchRow* m_eye = nullptr;
  Gtk::ScrolledWindow m_cssScroll;
  Gtk::TextView m_css;
  Gtk::Box m_cssButtons{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Button m_revert;
  Gtk::Button m_apply;
};

}  // namespace quvo
