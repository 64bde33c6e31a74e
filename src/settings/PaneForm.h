#pragma once

#include "model/L.h"
#include "model/Observable.h"
#include "settings/ToolbarItems.h"
#include "shield/BrandFont.h"

#include <gtkmm.h>

#include <charconv>
#include <concepts>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace quvo {

class Preferences;
template <typename T>
class Setting;

// The look and behaviour every settings pane shares: one scrollable grouped form of
// sections, each with a header, a framed list of rows and an optional footer in the
// caption style. Rows are bound to settings: they show the stored value, write it when the
// user moves the control, and redraw when the value changes from elsewhere. Showing or
// redrawing a pane never writes a value back; a stored value outside a control's range is
// shown at the bound and stays stored as it is until the user moves the control.
//
// The form behaves as a scrolled GTK form should: the wheel scrolls the form and moves a
// slider, picker or spin button only while that control has the keyboard focus; the rows
// never take the focus themselves, so a click lands in the control or editor under the
// pointer; and a text editor in a row wraps or scrolls inside, so the form never grows.
//
// Texts are given in English and shown through L::t; the form redraws them whenever the
// settings change, a change of language included, so the live relabelling leaves it alone
// (it is marked self-translating). The direction is right to left exactly when the stored
// language is "ar", read once when the form is made.

// One row of a section. Rows keep their texts in English and put the current language's
// text in place on every refresh.
class PaneRow : public Gtk::Box {
 public:
  PaneRow();

  // The row is sensitive only while `condition` holds; asked on every refresh. Several
  // conditions must all hold.
  PaneRow& enableWhen(std::function<bool()> condition);
  bool enabled() const;

  // Puts the values and the current language's texts in place; writes nothing.
  virtual void refresh();

  // Shows `english` through L::t in the label from now on (each refresh).
  void bindText(Gtk::Label& label, std::string english);
  void bindTooltip(Gtk::Widget& widget, std::string english);
  // Shows a text worked out anew on each refresh (already in the interface language).
  void bindText(Gtk::Label& label, std::function<std::string()> text);

 protected:
  // True while the row puts a value into its control, so the control's change signal
  // does not write it back.
  bool m_syncing = false;

 private:
  struct Text {
    Gtk::Label* label;
    Gtk::Widget* tooltipOf;
    std::function<std::string()> text;
  };
  std::vector<std::function<bool()>> m_conditions;
  std::vector<Text> m_texts;
};

// A switch with its title and an optional second line in the caption style. An empty
// title or subtitle is left to the pane (bindText with a worked-out text).
class SwitchRow : public PaneRow {
 public:
  using Read = std::function<bool()>;
  using Write = std::function<void(bool)>;

  SwitchRow(std::string title, std::string subtitle, Read read, Write write);
  SwitchRow(std::string title, std::string subtitle, Setting<bool>& setting);

  Gtk::Switch& toggle() { return m_switch; }
  Gtk::Label& title() { return m_title; }
  Gtk::Label& subtitle() { return m_subtitle; }
  // The box in front of the titles (a symbol goes there) and the one after them (a hint).
  Gtk::Box& leading() { return m_leading; }
  Gtk::Box& trailing() { return m_trailing; }

  void refresh() override;

 private:
  Read m_read;
  Write m_write;
  Gtk::Box m_leading{Gtk::ORIENTATION_HORIZONTAL, 0};
  Gtk::Box m_titles{Gtk::ORIENTATION_VERTICAL, 1};
  Gtk::Label m_title;
  Gtk::Label m_subtitle;
  Gtk::Box m_trailing{Gtk::ORIENTATION_HORIZONTAL, 0};
  Gtk::Switch m_switch;
};

// A title and, after it, any widget (a row of controls, a button, a status text).
class LabelledRow : public PaneRow {
 public:
  explicit LabelledRow(std::string title);
  // Puts `widget` into the row's content (it is packed, not owned).
  LabelledRow& hold(Gtk::Widget& widget, bool expand = false);

  Gtk::Label& title() { return m_title; }
  Gtk::Box& content() { return m_content; }

 private:
  Gtk::Label m_title;
  Gtk::Box m_content{Gtk::ORIENTATION_HORIZONTAL, 8};
};

// A slider with its value text after it. `step` 0 is continuous; otherwise a move lands
// on a multiple of the step.
class SliderRow : public LabelledRow {
 public:
  using Read = std::function<double()>;
  using Write = std::function<void(double)>;
  // The value text for the stored value, already translated.
  using ValueText = std::function<std::string(double stored)>;

  struct Range {
    double low;
    double high;
    double step = 0;
  };

  SliderRow(std::string title, Range range, Read read, Write write, ValueText valueText, int valueWidth);

  Gtk::Scale& slider() { return m_scale; }
  Gtk::Label& valueText() { return m_value; }
  const Range& range() const { return m_range; }

  // Where a value the user chose lands: on the step, within the range.
  double snapped(double value) const;
  // What the value text shows by default: the English `format` through L::t with the
  // stored value's whole part in place of "{}" ("{} px" shows 8.9 as "8 px").
  static ValueText wholeNumber(std::string format);

  void refresh() override;

 private:
  Range m_range;
  Read m_read;
  Write m_write;
  ValueText m_valueText;
  Gtk::Scale m_scale;
  Gtk::Label m_value;
};

// A choice of a few values: a drop-down list, or a row of joined buttons ("segmented").
// `read` gives the index of the chosen entry, none when no entry matches (no button lit,
// the list empty); `write` is given the index the user picked.
class PickerRow : public LabelledRow {
 public:
  enum class Style { menu, segmented };
  struct Choice {
    std::string text;
    bool literal = false;  // shown as written, not through L::t (user data, sound names)
  };
  using Read = std::function<std::optional<int>()>;
  using Write = std::function<void(int)>;

  PickerRow(std::string title, Style style, std::vector<Choice> choices, Read read, Write write);

  Style style() const { return m_style; }
  // Which entry shows as chosen; none when none does.
  std::optional<int> shown() const;
  // Picks an entry as the user would.
  void pick(int index);
  Gtk::ComboBoxText& menu() { return m_menu; }
  Gtk::ToggleButton& segment(int index) { return *m_segments.at(static_cast<size_t>(index)); }
  int size() const { return static_cast<int>(m_choices.size()); }

  void refresh() override;

 private:
  Style m_style;
  std::vector<Choice> m_choices;
  Read m_read;
  Write m_write;
  Gtk::ComboBoxText m_menu;
  std::vector<std::string> m_menuTexts;
  Gtk::Box m_segmentBox{Gtk::ORIENTATION_HORIZONTAL, 0};
  std::vector<Gtk::ToggleButton*> m_segments;
};

// The framed list of a section. Its rows never take the focus themselves (a click in a row's
// control or editor must put the focus there, not on the row); Tab, Shift+Tab and the up
// and down keys go from control to control across the rows instead, skipping rows that
// hold none.
class PaneList : public Gtk::ListBox {
 protected:
  bool on_focus(Gtk::DirectionType direction) override;
};

// A section of the form: header, framed rows, footer.
class PaneSection : public Gtk::Box {
 public:
  // Empty texts leave the header or the footer out.
  PaneSection(std::string header, std::string footer);

  // Makes a row in place at the end of the section; the section owns it.
  template <typename Row, typename... Args>
  Row& add(Args&&... args) {
    auto* row = Gtk::make_managed<Row>(std::forward<Args>(args)...);
    append(*row);
    m_rows.push_back(row);
    return *row;
  }
  // Any other widget as a row of its own (an editor, a row of buttons); the section owns it.
  Gtk::Widget& addWidget(Gtk::Widget& widget);
  // A footer worked out anew on each refresh (already in the interface language), for one
  // that carries a value; it takes the place of the fixed footer.
  void bindFooter(std::function<std::string()> text);

  Gtk::Label& header() { return m_header; }
  Gtk::Label& footer() { return m_footer; }
  const std::vector<PaneRow*>& rows() const { return m_rows; }

  void refresh();

 private:
  void append(Gtk::Widget& widget);

  std::string m_headerText;
  std::string m_footerText;
  std::function<std::string()> m_footerBound;
  Gtk::Label m_header;
  Gtk::Frame m_frame;
  PaneList m_list;
  Gtk::Label m_footer;
  std::vector<PaneRow*> m_rows;
};

// The scrollable grouped form a pane is made of.
class PaneForm : public Gtk::ScrolledWindow {
 public:
  explicit PaneForm(Preferences& prefs);

  // A new section at the end of the form.
  PaneSection& section(std::string header = {}, std::string footer = {});
  // Redraws on every change of another store too (the settings are always watched).
  void watch(Observable& store);
  // Extra redrawing of the pane's own (texts of buttons, rows that show or hide).
  void onRefresh(std::function<void()> refresh);
  // Shows `english` through L::t on a button or label outside the rows (each refresh).
  void bindText(Gtk::Button& button, std::string english);
  void bindText(Gtk::Label& label, std::string english);
  void bindTooltip(Gtk::Widget& widget, std::string english);
  // A text worked out anew on each refresh (already in the interface language).
  void bindText(Gtk::Label& label, std::function<std::string()> text);

  // Puts the current values and texts in place now (otherwise it happens on the main
  // loop's next turn after a change); writes nothing.
  void refresh();
  bool refreshPending() const { return m_refresher.pending(); }

  Preferences& prefs() const { return m_prefs; }

  // Right to left exactly when the stored language is "ar"; fixed when the form is made.
  Gtk::TextDirection direction() const { return m_direction; }
  static Gtk::TextDirection directionFor(const std::string& language);

  const std::vector<PaneSection*>& sections() const { return m_sections; }

  // The text of a value as panes show it: texts as they are, numbers in decimal digits.
  static std::string plain(const std::string& value) { return value; }
  static std::string plain(const char* value) { return value ? value : ""; }
  template <std::integral N>
    requires(!std::same_as<N, bool> && !std::same_as<N, char>)
  static std::string plain(N value) {
    return std::to_string(value);
  }
  static std::string plain(double value);

  // `translated` (a text already through L::t) with each value in order in place of the
  // first "{}" still present. Values left without a mark are dropped; marks left without a
  // value stay.
  template <typename... Values>
  static std::string fill(std::string translated, const Values&... values) {
    return L::fill(std::move(translated), std::vector<std::string>{plain(values)...});
  }

  // The caption look: the dim, smaller brand style, wrapping to the form's width and taking
  // every line it needs.
  static void captionLook(Gtk::Label& label, BrandFont::TextStyle style = BrandFont::TextStyle::caption);

  // A multi-line editor in a row: Tab and Shift+Tab move on to the next or previous control
  // (Ctrl+Tab types a tab character), and what does not fit the width wraps or scrolls
  // inside `scroll` instead of widening the window.
  static void editorLook(Gtk::TextView& editor, Gtk::ScrolledWindow& scroll);

  // Makes the sliders, pickers and spin buttons in `root` leave the wheel to the form unless
  // they have the keyboard focus. Each control is set up once, however often this runs.
  static void wheelOnlyWhenFocused(Gtk::Widget& root);

  // Installs the panes' style (the brand green as the accent of switches, sliders and
  // chosen segments) on the default screen, once per process.
  static void ensureStyle();

 protected:
  void on_map() override;

 private:
  struct Text {
    Gtk::Widget* widget;
    bool tooltip;
    std::function<std::string()> text;
  };

  Preferences& m_prefs;
  Gtk::TextDirection m_direction;
  Gtk::Box m_body{Gtk::ORIENTATION_VERTICAL, 18};
  std::vector<PaneSection*> m_sections;
  std::vector<std::function<void()>> m_extra;
  std::vector<Text> m_texts;
  ToolbarItems::Refresher m_refresher{[this] { refresh(); }};
};

// Typed helpers that bind the rows to settings.
namespace PaneBind {

// A slider over a numeric setting; the written value is converted to the setting's type.
template <typename T>
SliderRow::Read read(Setting<T>& setting) {
  return [&setting] { return static_cast<double>(setting()); };
}
template <typename T>
SliderRow::Write write(Setting<T>& setting) {
  return [&setting](double value) {
    if constexpr (std::is_integral_v<T>) {
      setting = static_cast<T>(value < 0 ? value - 0.5 : value + 0.5);
    } else {
      setting = static_cast<T>(value);
    }
  };
}

// A picker over a setting with one entry per value, in the order given.
template <typename T>
PickerRow::Read pickRead(Setting<T>& setting, std::vector<T> values) {
  return [&setting, values]() -> std::optional<int> {
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i] == setting()) return static_cast<int>(i);
    }
    return std::nullopt;
  };
}
template <typename T>
PickerRow::Write pickWrite(Setting<T>& setting, std::vector<T> values) {
  return [&setting, values](int index) {
    if (index >= 0 && static_cast<size_t>(index) < values.size()) setting = values[static_cast<size_t>(index)];
  };
}

}  // namespace PaneBind

}  // namespace quvo
