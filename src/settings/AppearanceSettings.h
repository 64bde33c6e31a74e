#pragma once

#include "model/HexColor.h"
#include "model/ThemePreset.h"
#include "settings/PaneForm.h"
#include "web/PagePanels.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace quvo {

class Clock;
class Preferences;
class ThemeSwatch;

// A colour picker (without opacity) over one of the colour-text settings. It shows the
// stored colour, or `fallback` when the text is not a colour; a colour the user picks is
// stored as "#RRGGBB" and marks the look as the user's own (theme "custom"). Its title is
// shown as written, in every language.
class ColorRow : public LabelledRow {
 public:
  ColorRow(const std::string& title, Setting<std::string>& setting, RgbColor fallback, Preferences& prefs);

  Gtk::ColorButton& button() { return m_button; }
  // The colour shown.
  RgbColor shown() const;
  // Picks a colour as the user would in the colour chooser.
  void pick(const RgbColor& color);

  void refresh() override;

 private:
  void store(const RgbColor& color);

  Setting<std::string>& m_setting;
  RgbColor m_fallback;
  Preferences& m_prefs;
  Gtk::ColorButton m_button;
};

// One chip of the wallpaper gradients: a rounded preview with a green border when chosen.
class GradientChip : public Gtk::Button {
 public:
  explicit GradientChip(std::string id);
  const std::string& id() const { return m_id; }
  bool chosen() const { return m_chosen; }
  void setChosen(bool chosen);

 private:
  bool draw(const Cairo::RefPtr<Cairo::Context>& cr);

  std::string m_id;
  bool m_chosen = false;
  Gtk::DrawingArea m_face;
};

// The settings window's Appearance pane: theme presets, the accent colour, the chat
// wallpaper (the web client's own, a colour, a gradient or a picture) and its dimming, the
// bubble colours, the chat font and the text and interface size, and a way back to the web
// client's own look. It only writes settings; the page layer and the page zoom follow them.
class AppearanceSettings : public PaneForm {
 public:
  // The picture chooser opens through `panels`, which must outlive the pane.
  AppearanceSettings(Preferences& prefs, Clock& clock, PagePanels& panels);

  // Asks for a picture (a chooser that shows pictures only) and imports it as the
  // wallpaper. A cancelled chooser changes nothing.
  void choosePicture();
  // Imports the picture in `file` as the wallpaper: on success the wallpaper becomes
  // "image" with a new stamp (the page takes the new picture although the file name stays);
  // on failure the settings stay and the pane says the picture could not be read.
  void importPicture(const std::filesystem::path& file);
  bool importFailed() const { return m_importFailed; }

  // What the dimming and size rows show: the whole part of `dim` x 100, and `zoom` x 100 to
  // the nearest whole number, each with "%" (a value that is not a finite number shows
  // "—").
  static std::string dimText(double dim);
  static std::string sizeText(double zoom);

  // The parts, for tests.
  ThemeSwatch& tile(ThemePreset preset);
  Gtk::Label& themeFooter();
  SwitchRow& accentSwitch() { return *m_accentSwitch; }
  ColorRow& accentPicker() { return *m_accent; }
  PickerRow& wallpaper() { return *m_wallpaper; }
  ColorRow& solidPicker() { return *m_solid; }
  Gtk::Grid& gradientGrid() { return m_gradients; }
  GradientChip& gradientChip(size_t index) { return *m_chips.at(index); }
  Gtk::Box& pictureRow() { return m_pictureRow; }
  Gtk::Button& choosePictureButton() { return m_choose; }
  Gtk::Label& pictureSet() { return m_pictureSet; }
  Gtk::Label& importError() { return m_importError; }
  SliderRow& dim() { return *m_dim; }
  SwitchRow& myMessagesSwitch() { return *m_outSwitch; }
  ColorRow& myMessages() { return *m_out; }
  SwitchRow& receivedSwitch() { return *m_inSwitch; }
  ColorRow& received() { return *m_in; }
  PickerRow& font() { return *m_font; }
  Gtk::Entry& fontName() { return m_fontName; }
  SliderRow& size() { return *m_size; }
  Gtk::Button& restore() { return m_restore; }

 private:
  SwitchRow& colorSwitch(PaneSection& section, const char* title, Setting<std::string>& setting,
                         const char* defaultHex);
  void refreshRows();
  Gtk::Window* window();

  Preferences& m_prefs;
  Clock& m_clock;
  PagePanels& m_panels;
  bool m_importFailed = false;
  PagePanels::Handle m_panel;

  PaneSection* m_themeSection = nullptr;
  Gtk::Grid m_tiles;
  std::vector<ThemeSwatch*> m_swatches;
  SwitchRow* m_accentSwitch = nullptr;
  ColorRow* m_accent = nullptr;
  PickerRow* m_wallpaper = nullptr;
  ColorRow* m_solid = nullptr;
  Gtk::Grid m_gradients;
  std::vector<GradientChip*> m_chips;
  Gtk::Box m_pictureRow{Gtk::ORIENTATION_HORIZONTAL, 10};
  Gtk::Button m_choose;
  Gtk::Label m_pictureSet;
  Gtk::Label m_importError;
  SliderRow* m_dim = nullptr;
  SwitchRow* m_outSwitch = nullptr;
  ColorRow* m_out = nullptr;
  SwitchRow* m_inSwitch = nullptr;
  ColorRow* m_in = nullptr;
  PickerRow* m_font = nullptr;
  Gtk::Box m_fontNameRow{Gtk::ORIENTATION_HORIZONTAL, 0};
  Gtk::Entry m_fontName;
  bool m_syncingName = false;
  SliderRow* m_size = nullptr;
  Gtk::Box m_restoreRow{Gtk::ORIENTATION_HORIZONTAL, 0};
  Gtk::Button m_restore;
};

}  // namespace quvo
