/*
 * Builds the settings panes: a scrolling form of sections, whose rows read and write settings
 * through the functions they were given. A refresh runs from the form down to its sections and
 * rows, where texts are translated again, conditions are checked and controls are set to the
 * stored values. A user's change goes the other way, from a control's signal to its row's write
 * function; a syncing flag in the rows with a control keeps a refresh from being taken for such a
 * change. The form itself looks after text direction, the mouse wheel rule and the style sheet.
 */
#include "settings/PaneForm.h"

#include "model/Preferences.h"
#include "model/Theme.h"
#include "platform/Log.h"
#include "platform/SelfTranslating.h"
#include "shield/BrandFont.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quvo {

using namespace ToolbarItems;

namespace {

// The style sheet in ensureStyle spells this class out in its selectors, so the two must change
// together.
constexpr const char* kPaneClass = "quvo-pane";
constexpr const char* kCaptionClass = "quvo-pane-caption";
constexpr int kRowHeight = 36;

// Gives a colour as CSS hex, taking components from 0 to 1: red 0.5 becomes 127.5, rounds to 128
// and prints as 80. The buffer holds exactly the seven characters and the terminating null, so a
// component above 1 would not fit its two digits.
std::string hexOf(const Theme::Color& c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", static_cast<int>(std::lround(c.red * 255)),
                static_cast<int>(std::lround(c.green * 255)), static_cast<int>(std::lround(c.blue * 255)));
  return text;
}

}  // namespace

void PaneForm::captionLook(Gtk::Label& label, BrandFont::TextStyle style) {
  label.set_xalign(0);
  label.set_line_wrap(true);
  // Breaks between words where it can, and inside a word that is longer than the line.
  label.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  // Wraps to the form's width and takes every line it needs.
  label.set_max_width_chars(1);
  // With a natural width of about one character, the label depends on this to get the row's width;
  // otherwise it would wrap into a narrow column.
  label.set_hexpand(true);
  label.get_style_context()->add_class("dim-label");
  label.get_style_context()->add_class(kCaptionClass);
  BrandFont::apply(label, BrandFont::brandStyle(style));
}

void PaneForm::editorLook(Gtk::TextView& editor, Gtk::ScrolledWindow& scroll) {
  // Tab leaves the editor like any other control, so the keyboard never gets stuck in it.
  editor.set_accepts_tab(false);
  // Connected ahead of the editor's own key handling (the false at the end), so returning true
  // keeps the key from it. The handler belongs to the editor it refers to and so does not outlive
  // it.
  editor.signal_key_press_event().connect(
      [&editor](GdkEventKey* event) {
        const bool tab = event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_KP_Tab;
        // Masks out Caps Lock and Num Lock, which would otherwise make Ctrl+Tab fail the exact
        // comparison below.
        const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
        if (!tab || mods != GDK_CONTROL_MASK) return false;
        // Where a tab character is wanted after all.
        editor.get_buffer()->insert_interactive_at_cursor("\t", editor.get_editable());
        // Inserting through the buffer does not move the view, so the caret is brought back into
        // sight here.
        editor.scroll_to(editor.get_buffer()->get_insert());
        return true;
      },
      false);
  // A long line without a place to break (a run of tabs, a long address) scrolls inside
  // the editor rather than asking the window for more width.
  scroll.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
}

namespace {

constexpr const char* kWheelMark = "quvo-wheel-when-focused";

// Whether the keyboard focus of the widget's window is the widget or inside it (a picker's
// focus sits on the button it holds).
bool focusWithin(GtkWidget* widget) {
  // For a widget that is not in a window yet this gives the topmost ancestor, or the widget
  // itself, hence the type check before the cast.
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  if (!GTK_IS_WINDOW(top)) return false;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(top));
  return focus && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

gboolean wheelUnlessFocused(GtkWidget* widget, GdkEvent*, gpointer) {
  if (focusWithin(widget)) return FALSE;  // the control's own handling runs
  // Not the control's: skip its handling and let the event go on to the form, which
  // scrolls. Someone scrolling through the settings must not change them on the way.
  g_signal_stop_emission_by_name(widget, "scroll-event");
  // With the emission stopped, FALSE tells GTK the event is unhandled, so it travels on to the
  // parent; TRUE would swallow it and the form would not scroll.
  return FALSE;
}

}  // namespace

// Walks the whole tree below `root`. The form repeats the walk at each refresh and map, so a
// treated control carries a mark that keeps it from getting a second handler. The scrollbars of a
// scrolled window are internal children that get_children leaves out, so they keep their normal
// wheel handling.
void PaneForm::wheelOnlyWhenFocused(Gtk::Widget& root) {
  GtkWidget* widget = root.gobj();
  const bool takesWheel = GTK_IS_RANGE(widget) || GTK_IS_COMBO_BOX(widget) || GTK_IS_SPIN_BUTTON(widget);
  if (takesWheel && !g_object_get_data(G_OBJECT(widget), kWheelMark)) {
    // Any non-null value does, since a missing mark reads as null.
    g_object_set_data(G_OBJECT(widget), kWheelMark, GINT_TO_POINTER(1));
    g_signal_connect(widget, "scroll-event", G_CALLBACK(wheelUnlessFocused), nullptr);
  }
  if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
    for (Gtk::Widget* child : container->get_children()) wheelOnlyWhenFocused(*child);
  }
}

// ---- PaneRow ------------------------------------------------------------------------------

PaneRow::PaneRow() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10) {
  set_margin_start(12);
  set_margin_end(12);
  set_margin_top(6);
  set_margin_bottom(6);
  // The minimum leaves out the margins: 24 for the content plus 6 above and 6 below make the row
  // height of 36. A row with more text grows beyond it.
  set_size_request(-1, kRowHeight - 12);
}

// Conditions add up: the row is usable only while all of them hold. The new one is called right
// here and again at each refresh, so what it refers to must already exist and must outlive the
// row.
PaneRow& PaneRow::enableWhen(std::function<bool()> condition) {
  m_conditions.push_back(std::move(condition));
  set_sensitive(enabled());
  return *this;
}

// A row without conditions is enabled. The check stops at the first condition that fails, so later
// ones may not be called.
bool PaneRow::enabled() const {
  for (const auto& condition : m_conditions) {
    if (!condition()) return false;
  }
  return true;
}

namespace {
// Keeps the English text and looks up its translation at each call, which is how a refresh after a
// language change gets the new words.
std::function<std::string()> translated(std::string english) {
  return [english = std::move(english)] { return L::t(english); };
}
}  // namespace

void PaneRow::bindText(Gtk::Label& label, std::string english) { bindText(label, translated(std::move(english))); }

// The row keeps the label's address and the function, and calls both again at each refresh, so the
// label must live as long as the row.
void PaneRow::bindText(Gtk::Label& label, std::function<std::string()> text) {
  m_texts.push_back({&label, nullptr, std::move(text)});
  setText(label, m_texts.back().text());
}

void PaneRow::bindTooltip(Gtk::Widget& widget, std::string english) {
  m_texts.push_back({nullptr, &widget, translated(std::move(english))});
  setTooltip(widget, m_texts.back().text());
}

// Only the row's own sensitive flag is compared and set, so a parent that is greyed out does not
// confuse the check.
void PaneRow::refresh() {
  for (const Text& text : m_texts) {
    if (text.label) setText(*text.label, text.text());
    if (text.tooltipOf) setTooltip(*text.tooltipOf, text.text());
  }
  const bool on = enabled();
  if (get_sensitive() != on) set_sensitive(on);
}

// ---- SwitchRow ----------------------------------------------------------------------------

SwitchRow::SwitchRow(std::string title, std::string subtitle, Read read, Write write)
    : m_read(std::move(read)), m_write(std::move(write)) {
  get_style_context()->add_class("quvo-pane-switch-row");
  m_title.set_xalign(0);
  m_title.set_line_wrap(true);
  m_title.set_max_width_chars(1);
  m_title.set_hexpand(true);
  // An empty title is not bound, so a refresh leaves the label's text alone.
  if (!title.empty()) bindText(m_title, std::move(title));
  m_titles.set_valign(Gtk::ALIGN_CENTER);
  m_titles.pack_start(m_title, Gtk::PACK_SHRINK);
  PaneForm::captionLook(m_subtitle);
  if (!subtitle.empty()) bindText(m_subtitle, std::move(subtitle));
  m_titles.pack_start(m_subtitle, Gtk::PACK_SHRINK);
  // Shown only while it has a text; show_all on the window must not bring an empty one.
  m_subtitle.set_no_show_all(true);
  m_leading.set_valign(Gtk::ALIGN_CENTER);
  m_trailing.set_valign(Gtk::ALIGN_CENTER);
  // An empty box would still take the row's spacing and push the title off the line the
  // other rows' titles start on: the boxes show only while they hold something.
  m_leading.set_no_show_all(true);
  m_trailing.set_no_show_all(true);
  m_switch.set_valign(Gtk::ALIGN_CENTER);
  pack_start(m_leading, Gtk::PACK_SHRINK);
  pack_start(m_titles, Gtk::PACK_EXPAND_WIDGET);
  pack_start(m_trailing, Gtk::PACK_SHRINK);
  pack_end(m_switch, Gtk::PACK_SHRINK);
  // Fires for clicks and for set_active alike; the flag that refresh raises tells them apart, so a
  // value just read is not written back.
  m_switch.property_active().signal_changed().connect([this] {
    if (m_syncing) return;
    m_write(m_switch.get_active());
  });
  refresh();
}

// Keeps a reference to the setting in both functions, so the setting must outlive the row.
SwitchRow::SwitchRow(std::string title, std::string subtitle, Setting<bool>& setting)
    : SwitchRow(
          std::move(title), std::move(subtitle), [&setting] { return setting(); },
          [&setting](bool on) { setting = on; }) {}

// The leading and trailing boxes are checked here rather than when they are filled, so content
// added after construction appears at the next refresh, and a box that was emptied gives its
// spacing back.
void SwitchRow::refresh() {
  PaneRow::refresh();
  for (Gtk::Box* box : {&m_leading, &m_trailing}) {
    const std::vector<Gtk::Widget*> inside = box->get_children();
    const bool holds = !inside.empty();
    if (holds && !box->get_visible()) {
      // show_all() stops at a box kept out of it, so its content is shown here.
      for (Gtk::Widget* child : inside) child->show_all();
      box->show();
    }
    if (!holds && box->get_visible()) box->hide();
  }
  // Runs after the base class has updated the texts, so a bound subtitle that turned empty hides
  // its line and one that gained words shows it.
  const bool second = !m_subtitle.get_text().empty();
  if (m_subtitle.get_visible() != second) m_subtitle.set_visible(second);
  const bool on = m_read();
  if (m_switch.get_active() != on) {
    m_syncing = true;
    m_switch.set_active(on);
    m_syncing = false;
  }
  setAccessible(m_switch, m_title.get_text(), m_subtitle.get_text());
}

// ---- LabelledRow --------------------------------------------------------------------------

LabelledRow::LabelledRow(std::string title) {
  m_title.set_xalign(0);
  m_title.set_valign(Gtk::ALIGN_CENTER);
  if (!title.empty()) bindText(m_title, std::move(title));
  m_content.set_valign(Gtk::ALIGN_CENTER);
  m_content.set_halign(Gtk::ALIGN_END);
  m_content.set_hexpand(true);
  pack_start(m_title, Gtk::PACK_SHRINK);
  pack_start(m_content, Gtk::PACK_EXPAND_WIDGET);
}

// The content box normally sits at the trailing end in its natural width. One expanding widget
// makes it fill the row, and widgets held later follow that one, as the slider's value text does.
LabelledRow& LabelledRow::hold(Gtk::Widget& widget, bool expand) {
  if (expand) m_content.set_halign(Gtk::ALIGN_FILL);
  m_content.pack_start(widget, expand ? Gtk::PACK_EXPAND_WIDGET : Gtk::PACK_SHRINK);
  return *this;
}

// ---- SliderRow ----------------------------------------------------------------------------

SliderRow::SliderRow(std::string title, Range range, Read read, Write write, ValueText valueText, int valueWidth)
    : LabelledRow(std::move(title)),
      m_range(range),
      m_read(std::move(read)),
      m_write(std::move(write)),
      m_valueText(std::move(valueText)),
      m_scale(Gtk::Adjustment::create(range.low, range.low, range.high, range.step > 0 ? range.step : 0.1,
                                      range.step > 0 ? range.step : 1.0, 0.0),
              Gtk::ORIENTATION_HORIZONTAL) {
  m_scale.set_draw_value(false);
  m_scale.set_hexpand(true);
  m_scale.set_size_request(200, -1);
  m_value.set_size_request(valueWidth, -1);
  m_value.set_xalign(1);
  m_value.get_style_context()->add_class("quvo-pane-digits");
  // Digits read left to right in both languages.
  m_value.set_direction(Gtk::TEXT_DIR_LTR);
  hold(m_scale, true);
  hold(m_value);
  m_scale.signal_value_changed().connect([this] {
    if (m_syncing) return;
    const double value = snapped(m_scale.get_value());
    // Moves the handle onto the step. The nested signal this causes returns at the flag, so one
    // movement leads to one write, with the snapped value.
    if (value != m_scale.get_value()) {
      m_syncing = true;
      m_scale.set_value(value);
      m_syncing = false;
    }
    m_write(value);
  });
  refresh();
}

// Counts steps from the low bound, not from zero: with low 0.5 and step 0.25, 1.1 is 2.4 steps up,
// rounds to 2 and gives 1.0. The clamp catches a last step that overshoots: from 0 to 10 in steps
// of 4, 10 rounds to 3 steps, or 12, and comes back to 10.
double SliderRow::snapped(double value) const {
  if (m_range.step > 0) value = m_range.low + std::round((value - m_range.low) / m_range.step) * m_range.step;
  return std::clamp(value, m_range.low, m_range.high);
}

// Drops the fraction instead of rounding: 2.9 reads as 2 and -2.9 as -2. The format is translated
// at each call, so it follows the language.
SliderRow::ValueText SliderRow::wholeNumber(std::string format) {
  return [format = std::move(format)](double stored) {
    return PaneForm::fill(L::t(format), static_cast<long long>(std::trunc(stored)));
  };
}

void SliderRow::refresh() {
  LabelledRow::refresh();
  const double stored = m_read();
  // Shown at the bound when outside the range; the stored value is left as it is.
  const double shown = std::clamp(stored, m_range.low, m_range.high);
  if (m_scale.get_value() != shown) {
    m_syncing = true;
    m_scale.set_value(shown);
    m_syncing = false;
  }
  // The text is made from the stored value, not the clamped one, so it can show a number the
  // handle cannot reach.
  setText(m_value, m_valueText(stored));
  setAccessible(m_scale, title().get_text(), m_value.get_text());
}

// ---- PickerRow ----------------------------------------------------------------------------

PickerRow::PickerRow(std::string title, Style style, std::vector<Choice> choices, Read read, Write write)
    : LabelledRow(std::move(title)),
      m_style(style),
      m_choices(std::move(choices)),
      m_read(std::move(read)),
      m_write(std::move(write)) {
  if (m_style == Style::menu) {
    m_menu.signal_changed().connect([this] {
      if (m_syncing) return;
      const int index = m_menu.get_active_row_number();
      // A menu without an active entry reports -1, which is no choice and is not written.
      if (index >= 0) m_write(index);
    });
    hold(m_menu);
  } else {
    m_segmentBox.get_style_context()->add_class("linked");
    for (size_t i = 0; i < m_choices.size(); ++i) {
      auto* button = Gtk::make_managed<Gtk::ToggleButton>();
      button->set_label(m_choices[i].literal ? m_choices[i].text : L::t(m_choices[i].text));
      button->set_focus_on_click(false);
      button->signal_toggled().connect([this, i] {
        if (m_syncing) return;
        // A segment is a choice, not a switch: clicking the lit one keeps it lit.
        if (m_segments[i]->get_active()) m_write(static_cast<int>(i));
        // Lights the segment the setting now names and clears the others. A click on the lit one
        // has just switched it off without a write, so this turns it on again.
        refresh();
      });
      m_segments.push_back(button);
      m_segmentBox.pack_start(*button, Gtk::PACK_EXPAND_WIDGET);
    }
    hold(m_segmentBox);
  }
  refresh();
}

// Reports what the control displays, not what the setting holds; it is empty when nothing is
// chosen.
std::optional<int> PickerRow::shown() const {
  if (m_style == Style::menu) {
    const int index = const_cast<Gtk::ComboBoxText&>(m_menu).get_active_row_number();
    return index >= 0 ? std::optional<int>(index) : std::nullopt;
  }
  for (size_t i = 0; i < m_segments.size(); ++i) {
    if (m_segments[i]->get_active()) return static_cast<int>(i);
  }
  return std::nullopt;
}

// Acts through the control, so the signal handlers write the choice as they do for a user. Picking
// the entry already shown writes nothing: the menu sends no change, and the lit segment is only
// lit again.
void PickerRow::pick(int index) {
  if (m_style == Style::menu) {
    m_menu.set_active(index);
  } else {
    segment(index).clicked();
  }
}

void PickerRow::refresh() {
  LabelledRow::refresh();
  const std::optional<int> chosen = m_read();
  // Stays up through the whole update: emptying and refilling the menu or switching segments sends
  // signals that would otherwise write passing states as choices.
  m_syncing = true;
  if (m_style == Style::menu) {
    // The entries' texts follow the language; the list is refilled only when one changed.
    std::vector<std::string> texts;
    for (const Choice& choice : m_choices) texts.push_back(choice.literal ? choice.text : L::t(choice.text));
    if (texts != m_menuTexts) {
      m_menu.remove_all();
      for (const std::string& text : texts) m_menu.append(text);
      m_menuTexts = std::move(texts);
    }
    // Read after a refill, which leaves no entry active: with entry 2 chosen the menu reports -1
    // at this point and is set to 2 again. Without a choice -1 clears it.
    const int row = chosen.value_or(-1);
    if (m_menu.get_active_row_number() != row) m_menu.set_active(row);
  } else {
    for (size_t i = 0; i < m_segments.size(); ++i) {
      const std::string text = m_choices[i].literal ? m_choices[i].text : L::t(m_choices[i].text);
      if (m_segments[i]->get_label() != text) m_segments[i]->set_label(text);
      const bool lit = chosen && *chosen == static_cast<int>(i);
      if (m_segments[i]->get_active() != lit) m_segments[i]->set_active(lit);
    }
  }
  m_syncing = false;
  setAccessible(m_style == Style::menu ? static_cast<Gtk::Widget&>(m_menu) : m_segmentBox, title().get_text(), "");
}

// ---- PaneList ---------------------------------------------------------------------------

bool PaneList::on_focus(Gtk::DirectionType direction) {
  // GTK's own list would give the focus to a row, and with rows that take none it would
  // keep the focus where it is: the keyboard would stop at the first row.
  const bool forward = direction == Gtk::DIR_TAB_FORWARD || direction == Gtk::DIR_DOWN;
  const bool backward = direction == Gtk::DIR_TAB_BACKWARD || direction == Gtk::DIR_UP;
  std::vector<Gtk::Widget*> rows = get_children();
  // The row that holds the focus, or null when the focus comes from outside; null matches no row,
  // so the search then ends at rows.end().
  Gtk::Widget* current = get_focus_child();
  auto at = std::find(rows.begin(), rows.end(), current);
  if (at != rows.end()) {
    // Within the row first (from one control of a row to the next).
    if (auto* row = dynamic_cast<Gtk::Bin*>(*at); row && row->get_child() && row->get_child()->child_focus(direction)) {
      return true;
    }
    // Left and right stay within one row; at its edge, GTK is told that the list did not use the
    // key.
    if (!forward && !backward) return false;
  }
  if (!forward && !backward) {
    // Left or right into the list: the first row that takes it.
    at = rows.end();
  }
  // Asks the row's content, not the row, to take the focus. Hidden, insensitive and empty rows are
  // passed over, and so is one whose content has no control that accepts it.
  auto tryRow = [direction](Gtk::Widget* widget) {
    auto* row = dynamic_cast<Gtk::Bin*>(widget);
    if (!row || !row->get_visible() || !row->get_sensitive() || !row->get_child()) return false;
    return row->get_child()->child_focus(direction);
  };
  if (backward) {
    // A reverse iterator points at the element before its base, so from row 2 the search begins at
    // row 1. Coming from outside it begins at the last row.
    auto from = at == rows.end() ? rows.rbegin() : std::make_reverse_iterator(at);
    for (auto it = from; it != rows.rend(); ++it) {
      if (tryRow(*it)) return true;
    }
  } else {
    auto from = at == rows.end() ? rows.begin() : std::next(at);
    for (auto it = from; it != rows.end(); ++it) {
      if (tryRow(*it)) return true;
    }
  }
  // Lets GTK carry the focus on to whatever follows or precedes the list, so Tab can leave it.
  return false;
}

// ---- PaneSection --------------------------------------------------------------------------

PaneSection::PaneSection(std::string header, std::string footer)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6), m_headerText(std::move(header)), m_footerText(std::move(footer)) {
  get_style_context()->add_class("quvo-pane-section");
  if (!m_headerText.empty()) {
    m_header.set_xalign(0);
    m_header.get_style_context()->add_class("quvo-pane-header");
    m_header.set_margin_start(4);
    pack_start(m_header, Gtk::PACK_SHRINK);
  }
  m_list.set_selection_mode(Gtk::SELECTION_NONE);
  // GTK calls this again whenever rows change. Only a row with another before it is given a
  // separator, and one it already has is kept rather than built anew.
  m_list.set_header_func([](Gtk::ListBoxRow* row, Gtk::ListBoxRow* before) {
    if (before && !row->get_header()) row->set_header(*Gtk::make_managed<Gtk::Separator>());
  });
  m_frame.add(m_list);
  m_frame.get_style_context()->add_class("quvo-pane-list");
  pack_start(m_frame, Gtk::PACK_SHRINK);
  if (!m_footerText.empty()) {
    PaneForm::captionLook(m_footer);
    m_footer.set_margin_start(4);
    m_footer.set_margin_end(4);
    pack_start(m_footer, Gtk::PACK_SHRINK);
  }
  refresh();
}

void PaneSection::append(Gtk::Widget& widget) {
  m_list.append(widget);
  // The list wraps a plain widget in a row of its own, which is then the widget's parent. For a
  // widget that is itself a list row the parent is the list, and these settings are skipped.
  if (auto* row = dynamic_cast<Gtk::ListBoxRow*>(widget.get_parent())) {
    row->set_activatable(false);
    // The controls in a row take the focus, never the row: a click in an editor must put
    // the caret there, and Tab goes from control to control (PaneList).
    row->set_can_focus(false);
    row->set_focus_on_click(false);
  }
}

// Adds a widget the section does not refresh; it has to be kept current by other means, such as
// the form's bindText or onRefresh.
Gtk::Widget& PaneSection::addWidget(Gtk::Widget& widget) {
  append(widget);
  return widget;
}

void PaneSection::bindFooter(std::function<std::string()> text) {
  // The footer label is packed once: by the constructor when it had a text, else by the first call
  // here. A later call only replaces the function.
  if (m_footerText.empty() && !m_footerBound) {
    PaneForm::captionLook(m_footer);
    m_footer.set_margin_start(4);
    m_footer.set_margin_end(4);
    pack_start(m_footer, Gtk::PACK_SHRINK);
  }
  m_footerBound = std::move(text);
  refresh();
}

void PaneSection::refresh() {
  if (!m_headerText.empty()) setText(m_header, L::t(m_headerText));
  // A bound footer takes precedence over the fixed text from the constructor.
  if (m_footerBound) {
    setText(m_footer, m_footerBound());
  } else if (!m_footerText.empty()) {
    setText(m_footer, L::t(m_footerText));
  }
  for (PaneRow* row : m_rows) row->refresh();
}

// ---- PaneForm -----------------------------------------------------------------------------

PaneForm::PaneForm(Preferences& prefs) : m_prefs(prefs), m_direction(directionFor(prefs.language())) {
  ensureStyle();
  get_style_context()->add_class(kPaneClass);
  // Without sideways scrolling the form must be as wide as its content asks, which is why captions
  // ask for almost no width and editors scroll on their own.
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  set_hexpand(true);
  set_vexpand(true);
  m_body.set_margin_start(20);
  m_body.set_margin_end(20);
  m_body.set_margin_top(18);
  m_body.set_margin_bottom(18);
  add(m_body);
  markSelfTranslating(G_OBJECT(gobj()));
  m_refresher.watch(prefs);
}

Gtk::TextDirection PaneForm::directionFor(const std::string& language) {
  return language == "ar" ? Gtk::TEXT_DIR_RTL : Gtk::TEXT_DIR_LTR;
}

// The section is managed by the body box, so the reference stays good while the section is in the
// form. Sections appear, and are refreshed, in the order of these calls.
PaneSection& PaneForm::section(std::string header, std::string footer) {
  auto* section = Gtk::make_managed<PaneSection>(std::move(header), std::move(footer));
  m_body.pack_start(*section, Gtk::PACK_SHRINK);
  m_sections.push_back(section);
  return *section;
}

void PaneForm::watch(Observable& store) { m_refresher.watch(store); }

// The function runs at the end of each later refresh, once sections and bound texts are up to
// date; it is not called here.
void PaneForm::onRefresh(std::function<void()> refresh) { m_extra.push_back(std::move(refresh)); }

void PaneForm::bindText(Gtk::Button& button, std::string english) {
  m_texts.push_back({&button, false, translated(std::move(english))});
  button.set_label(m_texts.back().text());
}

void PaneForm::bindText(Gtk::Label& label, std::string english) { bindText(label, translated(std::move(english))); }

// As with a row's texts, the form keeps the address, so the widget must not be destroyed before
// the form is done refreshing.
void PaneForm::bindText(Gtk::Label& label, std::function<std::string()> text) {
  m_texts.push_back({&label, false, std::move(text)});
  setText(label, m_texts.back().text());
}

void PaneForm::bindTooltip(Gtk::Widget& widget, std::string english) {
  m_texts.push_back({&widget, true, translated(std::move(english))});
  setTooltip(widget, m_texts.back().text());
}

void PaneForm::refresh() {
  for (PaneSection* section : m_sections) section->refresh();
  for (const Text& text : m_texts) {
    const std::string shown = text.text();
    if (text.tooltip) {
      setTooltip(*text.widget, shown);
    } else if (auto* button = dynamic_cast<Gtk::Button*>(text.widget)) {
      if (button->get_label() != shown) button->set_label(shown);
    } else if (auto* label = dynamic_cast<Gtk::Label*>(text.widget)) {
      setText(*label, shown);
    }
  }
  for (const auto& extra : m_extra) extra();
  // Comes after the extra functions, so that widgets they have just added take the direction too.
  applyDirection(*this, m_direction);
  // Rows come and go with the settings; new controls get the same wheel rule.
  wheelOnlyWhenFocused(*this);
}

void PaneForm::on_map() {
  // Everything the pane made since it was built takes the form's direction.
  applyDirection(*this, m_direction);
  wheelOnlyWhenFocused(*this);
  Gtk::ScrolledWindow::on_map();
}

// Writes whole numbers without a fraction or exponent and others in the shortest form that reads
// back as the same value: 3.0 gives 3, 0.1 gives 0.1. The limit keeps the cast well inside long
// long; from 1e15 on the general form is used, which gives 1e+15.
std::string PaneForm::plain(double value) {
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<long long>(value));
  }
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : std::string();
}

// Installs the style once for the whole screen, however many forms are built. Without a screen the
// flag stays down, so the next form tries again.
void PaneForm::ensureStyle() {
  static bool installed = false;
  if (installed) return;
  auto screen = Gdk::Screen::get_default();
  if (!screen) return;
  // Raised before the style is parsed, so a failure is logged once and not repeated by each form.
  installed = true;
  // The qualifier matters: a bare ensureStyle() would name this same method, return at the flag
  // and leave the toolbar's style out.
  ToolbarItems::ensureStyle();
  const std::string green = hexOf(Theme::green());
  const std::string css =
      ".quvo-pane switch:checked { background-color: " + green + "; border-color: " + green + "; }\n"
      ".quvo-pane scale highlight { background-color: " + green + "; border-color: " + green + "; }\n"
      ".quvo-pane .linked button:checked { background-image: none; background-color: " + green +
      "; border-color: " + green + "; color: white; }\n"
      ".quvo-pane .quvo-pane-header { font-weight: bold; }\n"
      ".quvo-pane .quvo-pane-digits { font-feature-settings: \"tnum\"; }\n"
      ".quvo-pane .quvo-pane-symbol { color: " + green + "; }\n"
      ".quvo-pane .quvo-pane-link { color: " + green + "; }\n"
      // Only the CSS editor is code; a message is written in the interface's own font.
      ".quvo-pane textview.monospace { font-family: monospace; font-size: 11px; }\n"
      // Seven labelled tabs and the close button fit the 640 wide window.
      ".quvo-settings-tab { padding: 3px 5px; min-width: 0; }\n"
      ".quvo-settings-tab label { font-size: 11px; }\n"
      ".quvo-settings-tab:checked { color: " + green + "; }\n";
  auto provider = Gtk::CssProvider::create();
  try {
    provider->load_from_data(css);
  } catch (const Glib::Error& error) {
    Log::line("Quvo: the settings panes' style could not be read: " + std::string(error.what()));
    return;
  }
  Gtk::StyleContext::add_provider_for_screen(screen, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace quvo
