#pragma once

#include "model/CommandTable.h"
#include "model/BlurCategory.h"
#include "settings/ToolbarItems.h"

#include <gtkmm.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace quvo {

class AppState;
class Preferences;
template <typename T>
class Setting;

// One blur category as a large tile of the quick controls: lit with the brand gradient
// while the category is blurred and privacy is on.
class CategoryTile : public Gtk::Button {
 public:
  // `clock` times the animation of a click's change.
  CategoryTile(BlurCategory category, Preferences& prefs, Clock& clock);

  BlurCategory category() const { return m_category; }
  bool isOn() const { return m_on; }
  const Gtk::Image& symbol() const { return m_symbol; }
  const Gtk::Label& title() const { return m_title; }
  const Gtk::Label& hint() const { return m_hint; }
  // 1 at rest, up to 1.03 while the pointer is over the tile.
  double scale() const { return 1.0 + 0.03 * m_hover; }

  void refresh();

 protected:
  void on_clicked() override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void hoverTo(double target);
  bool onTick(const Glib::RefPtr<Gdk::FrameClock>& clock);

  BlurCategory m_category;
  Preferences& m_prefs;
  Clock& m_clock;
  bool m_on = false;
  double m_hover = 0;
  double m_hoverFrom = 0;
  double m_hoverTarget = 0;
  gint64 m_hoverStart = 0;
  guint m_tick = 0;

  Gtk::Overlay m_overlay;
  Gtk::Box m_column{Gtk::ORIENTATION_VERTICAL, 6};
  Gtk::Image m_symbol;
  Gtk::Label m_title;
  Gtk::Label m_hint;
};

// A setting row of the quick controls: symbol, title and a small switch. A click anywhere
// on the row flips the setting, not only on the switch.
class SettingRow : public Gtk::EventBox {
 public:
  SettingRow(const char* symbol, Setting<bool>& setting);

  void setTitle(const std::string& title);
  const Gtk::Label& title() const { return m_title; }
  Gtk::Switch& toggle() { return m_switch; }
  Setting<bool>& setting() { return m_setting; }

  // What a click on the row does: writes the opposite of the stored value.
  void flip();
  void refresh();
  // For a setting that does nothing on this system: the row shows it off and out of reach,
  // and writes nothing (the stored value is kept for where it works).
  void makeUnavailable();

 protected:
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;

 private:
  bool fromSwitch(GdkEventButton* event);

  Setting<bool>& m_setting;
  bool m_syncing = false;
  bool m_unavailable = false;
  bool m_pressed = false;
  Gtk::Box m_row{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Image m_symbol;
  Gtk::Label m_title;
  Gtk::Box m_spacer;
  Gtk::Switch m_switch;
};

// The quick-controls popover's content: the blur switch with its status line, the
// presets, the seven category tiles, blur strength, revealing, peek, the automatic covers,
// the hidden-chat commands and the window actions. Every control writes its setting at
// once; showing the view writes nothing.
class QuickControlsView : public Gtk::Box {
 public:
  static constexpr int kWidth = 372;

  enum class Row { revealOnHover, floatingEye, shieldOnDeactivate, shieldOnMouseExit, shieldOnIdle, hideFromCapture };

  // `close` closes the popover; every action calls it first.
  QuickControlsView(Preferences& prefs, AppState& state, Clock& clock, CommandTable& commands,
                    std::function<void()> close);

  // The header's status line for the current state (translated).
  static std::string statusLine(const Preferences& prefs, const AppState& state);
  // The blur strength as shown: its whole part and " px".
  static std::string strengthText(double blurStrength);

  // The parts, for tests.
  Gtk::Image& headerSymbol() { return m_badgeSymbol; }
  Gtk::Box& headerBadge() { return m_badge; }
  Gtk::Label& status() { return m_status; }
  Gtk::Switch& blurSwitch() { return m_blurSwitch; }
  Gtk::ToggleButton& presetButton(PrivacyPreset preset) { return m_presetButtons[static_cast<size_t>(preset)]; }
  CategoryTile& tile(BlurCategory category) { return *m_tiles[static_cast<size_t>(category)]; }
  Gtk::Scale& strength() { return m_strength; }
  Gtk::Label& strengthValue() { return m_strengthValue; }
  SettingRow& row(Row which) { return *m_rows[static_cast<size_t>(which)]; }
  Gtk::ComboBoxText& peek() { return m_peek; }
  Gtk::Button& hideChat() { return *m_hideChat; }
  Gtk::Button& showHidden() { return *m_showHidden; }
  Gtk::Label& showHiddenLabel() { return *m_showHiddenLabel; }
  Gtk::Image& showHiddenSymbol() { return *m_showHiddenSymbol; }
  Gtk::Button& chatTools() { return *m_chatTools; }
  Gtk::Label& note() { return m_note; }
  Gtk::Button& coverWindow() { return *m_cover; }
  Gtk::Button& lock() { return *m_lock; }
  Gtk::Button& settings() { return *m_settings; }
  Gtk::Button& language() { return m_language; }

  void refresh();

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;

 private:
  void buildHeader();
  void buildPresets();
  void buildTiles();
  void buildStrength();
  void buildRevealing();
  void buildAutoHide();
  void buildHiddenChats();
  void buildFooter();
  Gtk::Button* actionButton(const char* symbol, const std::string& text, Gtk::Image** image = nullptr,
                            Gtk::Label** label = nullptr);
  Gtk::Label* sectionTitle(const std::string& text);
  void addSeparator();

  void writeBlurSwitch(bool on);
  void presetToggled(PrivacyPreset preset);
  // Closes the popover, then gives the command. The view may be gone once the popover
  // closed, so nothing of it is used after.
  void act(Command command);

  Preferences& m_prefs;
  AppState& m_state;
  Clock& m_clock;
  CommandTable& m_commands;
  std::function<void()> m_close;
  bool m_syncing = false;

  Gtk::Box m_header{Gtk::ORIENTATION_HORIZONTAL, 10};
  Gtk::Box m_badge;
  Gtk::Image m_badgeSymbol;
  Gtk::Box m_titles{Gtk::ORIENTATION_VERTICAL, 1};
  Gtk::Label m_title;
  Gtk::Label m_status;
  Gtk::Switch m_blurSwitch;

  Gtk::Box m_presets{Gtk::ORIENTATION_HORIZONTAL, 0};
  std::array<Gtk::ToggleButton, 4> m_presetButtons;

  Gtk::Grid m_grid;
  std::vector<CategoryTile*> m_tiles;

  Gtk::Box m_strengthBox{Gtk::ORIENTATION_VERTICAL, 4};
  Gtk::Label m_strengthValue;
  Gtk::Scale m_strength;

  std::array<SettingRow*, 6> m_rows{};
  Gtk::ComboBoxText m_peek;

  Gtk::Button* m_hideChat = nullptr;
  Gtk::Button* m_showHidden = nullptr;
  Gtk::Label* m_showHiddenLabel = nullptr;
  Gtk::Image* m_showHiddenSymbol = nullptr;
  Gtk::Button* m_chatTools = nullptr;
  Gtk::Label m_note;

  Gtk::Button* m_cover = nullptr;
  Gtk::Button* m_lock = nullptr;
  Gtk::Button* m_settings = nullptr;
  Gtk::Button m_language;
  Gtk::Label m_languageLabel;

  ToolbarItems::Refresher m_refresher{[this] { refresh(); }};
};

}  // namespace quvo
