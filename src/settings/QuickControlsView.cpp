/*
 * Builds the quick controls panel from top to bottom and keeps it in step with Preferences and
 * AppState. A control writes straight to a store or sends a command through act(); the refresher
 * watches both stores and calls refresh(), which puts the stored values back into the controls.
 * m_syncing is raised meanwhile, so that the change signals do not write those values again.
 * Commands and the language button close the popover first, which may destroy the view, so what
 * they need afterwards is held in locals.
 */
#include "settings/QuickControlsView.h"

#include "model/AppState.h"
#include "model/L.h"
#include "model/Preferences.h"

#include <algorithm>
#include <cmath>

namespace quvo {

using namespace ToolbarItems;

namespace {

// The same bounds as the strength slider in the settings pane. They limit what the slider shows,
// not what may be stored.
constexpr double kStrengthLow = 3;
constexpr double kStrengthHigh = 24;
constexpr double kHoverSeconds = 0.12;
// Growing by 3 % about the centre adds 1.5 % on each side, so 3 units are enough for a tile up to
// 200 wide.
constexpr int kHoverRoom = 3;

// What a setting row shows. The title is the English text, translated when the view refreshes.
struct RowLook {
  const char* symbol;
  const char* title;  // the idle row builds its own
};

// The position is the link to m_rows: entries 0 and 1 are filled by buildRevealing(), 2 to 5 by
// buildAutoHide(), and refresh() reads titles by the same index. Moving an entry means moving its
// setting in those methods too.
constexpr std::array<RowLook, 6> kRowLooks = {{
    {"cursorarrow.rays", "Reveal on hover"},
    {"smallcircle.filled.circle", "Floating eye button"},
    {"rectangle.on.rectangle", "When I switch to another app"},
    {"cursorarrow.motionlines", "When the pointer leaves the window"},
    {"timer", nullptr},
    // Linux offers no way to keep a window out of screenshots; the setting is kept, and
    // its title promises nothing.
    {"rectangle.dashed.badge.record", "Hide from screen capture (no effect on Linux)"},
}};

// The label is managed, so the container it is packed into owns it. A null styleClass adds no
// class.
Gtk::Label* makeLabel(const std::string& text, const char* styleClass) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_xalign(0);
  if (styleClass) label->get_style_context()->add_class(styleClass);
  useBrandFont(*label);
  return label;
}

}  // namespace

// ---- CategoryTile -----------------------------------------------------------------------

CategoryTile::CategoryTile(BlurCategory category, Preferences& prefs, Clock& clock)
    : m_category(category), m_prefs(prefs), m_clock(clock) {
  get_style_context()->add_class("quvo-tile");
  set_relief(Gtk::RELIEF_NONE);
  set_focus_on_click(false);
  set_hexpand(true);
  // The width asked for is tiny on purpose of layout: the grid's equal columns set the real width,
  // and a long title is cut.
  set_size_request(10, 58);

  setSymbol(m_symbol, categorySymbol(category), 20);
  m_title.get_style_context()->add_class("quvo-tile-title");
  useBrandFont(m_title);
  m_title.set_ellipsize(Pango::ELLIPSIZE_END);
  m_title.set_justify(Gtk::JUSTIFY_CENTER);
  m_column.set_valign(Gtk::ALIGN_CENTER);
  m_column.set_halign(Gtk::ALIGN_FILL);
  // Below the corner hint, which is wider here than a single key symbol.
  m_column.set_margin_top(16);
  m_column.set_margin_bottom(8);
  m_column.pack_start(m_symbol, Gtk::PACK_SHRINK);
  m_column.pack_start(m_title, Gtk::PACK_SHRINK);

  // The hint lies over the tile in the top-trailing corner and keeps the text colour.
  m_hint.get_style_context()->add_class("quvo-tile-hint");
  m_hint.set_halign(Gtk::ALIGN_END);
  m_hint.set_valign(Gtk::ALIGN_START);
  m_hint.set_opacity(0.55);
  m_hint.set_margin_top(6);
  m_hint.set_margin_end(6);
  m_overlay.add(m_column);
  m_overlay.add_overlay(m_hint);
  // Lets pointer events through to what lies below, so the corner under the hint clicks like the
  // rest of the tile.
  m_overlay.set_overlay_pass_through(m_hint, true);
  add(m_overlay);
  m_overlay.show_all();
  refresh();
}

// The tile watches no store itself; the view's refresh() calls this for each tile, and the
// constructor calls it once for the first state.
void CategoryTile::refresh() {
  m_on = m_prefs.isBlurring(m_category);
  setClass(*this, "on", m_on);
  setText(m_title, quvo::title(m_category));
  setText(m_hint, categoryHint(m_category));
  setTooltip(*this, detail(m_category));
}

// Leaves the look alone: tap() changes the settings, and the "on" class follows when the view
// refreshes. The animation has to be prepared before that change.
void CategoryTile::on_clicked() {
  animateNextChange(*this, m_clock);
  m_prefs.tap(m_category);
}

// Scales the drawing about the tile's centre by moving the centre to the origin, scaling and
// moving back. At a scale of 1.03 the left edge of a tile 80 wide lands at 40 - 1.03 * 40 = -1.2.
// The allocation does not change, so the neighbours stay in place.
bool CategoryTile::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (m_hover > 0) {
    const double cx = get_allocated_width() / 2.0;
    const double cy = get_allocated_height() / 2.0;
    cr->translate(cx, cy);
    cr->scale(scale(), scale());
    cr->translate(-cx, -cy);
  }
  return Gtk::Button::on_draw(cr);
}

bool CategoryTile::on_enter_notify_event(GdkEventCrossing* event) {
  hoverTo(1);
  return Gtk::Button::on_enter_notify_event(event);
}

bool CategoryTile::on_leave_notify_event(GdkEventCrossing* event) {
  hoverTo(0);
  return Gtk::Button::on_leave_notify_event(event);
}

// Starts from the current m_hover, so a pointer that leaves halfway makes the tile shrink from
// where it is, without a jump. A repeated target returns early and does not restart the movement;
// a callback still running is reused for the new target.
void CategoryTile::hoverTo(double target) {
  if (m_hoverTarget == target) return;
  m_hoverFrom = m_hover;
  m_hoverTarget = target;
  m_hoverStart = 0;
  if (!m_tick) m_tick = add_tick_callback(sigc::mem_fun(*this, &CategoryTile::onTick));
}

bool CategoryTile::onTick(const Glib::RefPtr<Gdk::FrameClock>& clock) {
  const gint64 now = clock->get_frame_time();
  // Zero means the movement has not started yet, so its time counts from the first frame drawn,
  // not from the pointer event.
  if (m_hoverStart == 0) m_hoverStart = now;
  // Frame times are in microseconds, so the movement lasts 120000 of them. After 60000, t is 0.5
  // and eased is 1 - 0.5 * 0.5 = 0.75; growing from 0 to 1, m_hover is then 0.75.
  const double t = std::min(1.0, (now - m_hoverStart) / (kHoverSeconds * G_USEC_PER_SEC));
  const double eased = 1 - (1 - t) * (1 - t);  // ease out
  m_hover = m_hoverFrom + (m_hoverTarget - m_hoverFrom) * eased;
  queue_draw();
  if (t < 1) return true;
  // Returning false removes the callback, so the stored id must be cleared as well; otherwise
  // hoverTo() would take it for a running one and the tile would stop reacting.
  m_tick = 0;
  return false;
}

void CategoryTile::on_size_allocate(Gtk::Allocation& allocation) {
  // The base class goes first, because the clip read below must belong to the new allocation. This
  // is repeated on each allocation for the same reason.
  Gtk::Button::on_size_allocate(allocation);
  // Grown by 3 % under the pointer: room to draw past the tile's own box.
  Gtk::Allocation clip = get_clip();
  // Three units are added on every side, so a tile of 80 x 58 gets a clip of 86 x 64.
  Gtk::Allocation wider(allocation.get_x() - kHoverRoom, allocation.get_y() - kHoverRoom,
                        allocation.get_width() + 2 * kHoverRoom, allocation.get_height() + 2 * kHoverRoom);
  clip.join(wider);
  set_clip(clip);
}

// ---- SettingRow -------------------------------------------------------------------------

SettingRow::SettingRow(const char* symbol, Setting<bool>& setting) : m_setting(setting) {
  // The box catches clicks on the whole row but draws no background of its own.
  set_visible_window(false);
  setSymbol(m_symbol, symbol, 14);
  m_symbol.get_style_context()->add_class("quvo-qc-secondary");
  m_symbol.set_size_request(18, -1);
  m_title.get_style_context()->add_class("quvo-qc-row-title");
  useBrandFont(m_title);
  m_title.set_xalign(0);
  // Long titles (and longer translations) take a second line rather than being cut.
  m_title.set_line_wrap(true);
  m_title.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  m_title.set_lines(2);
  m_title.set_ellipsize(Pango::ELLIPSIZE_END);
  // Keeps the natural width from growing to the whole text on one line; expanding then gives the
  // title the width that is left, and it wraps within that.
  m_title.set_max_width_chars(1);
  m_title.set_hexpand(true);
  m_spacer.set_size_request(8, -1);
  m_switch.get_style_context()->add_class("quvo-mini");
  m_switch.set_valign(Gtk::ALIGN_CENTER);
  m_switch.set_focus_on_click(false);
  m_row.pack_start(m_symbol, Gtk::PACK_SHRINK);
  m_row.pack_start(m_title, Gtk::PACK_EXPAND_WIDGET);
  m_row.pack_start(m_spacer, Gtk::PACK_SHRINK);
  m_row.pack_start(m_switch, Gtk::PACK_SHRINK);
  add(m_row);
  m_row.show_all();

  // The property changes for the user and for set_active() alike, so both flags are needed:
  // m_syncing covers refresh(), and m_unavailable keeps a switch forced to off from storing false.
  m_switch.property_active().signal_changed().connect([this] {
    if (m_syncing || m_unavailable) return;
    m_setting = m_switch.get_active();
  });
  refresh();
}

// The switch has no text of its own, so it takes the row's title as its accessible name.
void SettingRow::setTitle(const std::string& title) {
  setText(m_title, title);
  setAccessible(m_switch, title, "");
}

// Writes the setting and not the switch; the switch follows when the row is refreshed.
void SettingRow::flip() {
  if (!m_unavailable) m_setting = !m_setting();
}

// An unavailable row shows off whatever is stored, and the stored value stays as it is.
void SettingRow::refresh() {
  const bool on = !m_unavailable && m_setting();
  if (m_switch.get_active() == on) return;
  m_syncing = true;
  m_switch.set_active(on);
  m_syncing = false;
}

void SettingRow::makeUnavailable() {
  // Set before refresh(), which relies on it to show the switch as off and to keep that change
  // from being written.
  m_unavailable = true;
  // The title, which says why, stays readable; a click on the row does nothing.
  m_switch.set_sensitive(false);
  refresh();
}

// Walks up from the widget that received the event until it meets the switch or this row. An event
// without a widget counts as not from the switch.
bool SettingRow::fromSwitch(GdkEventButton* event) {
  Gtk::Widget* target = Glib::wrap(gtk_get_event_widget(reinterpret_cast<GdkEvent*>(event)));
  for (Gtk::Widget* w = target; w; w = w->get_parent()) {
    if (w == &m_switch) return true;
    if (w == this) break;
  }
  return false;
}

bool SettingRow::on_button_press_event(GdkEventButton* event) {
  // A double click also sends its own event type after the plain presses; testing the type leaves
  // that one out. Presses on the switch are left to the switch.
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY && !fromSwitch(event)) {
    m_pressed = true;
    return true;
  }
  return Gtk::EventBox::on_button_press_event(event);
}

// Acts on the release and only after a press accepted above, so pressing the title, dragging off
// the row and letting go changes nothing. The position is tested against the row's own size, with
// the right and bottom edges outside.
bool SettingRow::on_button_release_event(GdkEventButton* event) {
  if (!m_pressed || event->button != GDK_BUTTON_PRIMARY) return Gtk::EventBox::on_button_release_event(event);
  m_pressed = false;
  const bool inside = event->x >= 0 && event->y >= 0 && event->x < get_allocated_width() &&
                      event->y < get_allocated_height();
  // The switch flips itself; a press that started beside it flips the setting here.
  if (inside && !fromSwitch(event)) flip();
  return true;
}

// ---- QuickControlsView ------------------------------------------------------------------

QuickControlsView::QuickControlsView(Preferences& prefs, AppState& state, Clock& clock, CommandTable& commands,
                                     std::function<void()> close)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 14),
      m_prefs(prefs),
      m_state(state),
      m_clock(clock),
      m_commands(commands),
      m_close(std::move(close)) {
  ensureStyle();
  get_style_context()->add_class("quvo-qc");
  set_margin_start(16);
  set_margin_end(16);
  set_margin_top(16);
  set_margin_bottom(16);

  // Nothing below may write a setting while it is being built and given its values.
  m_syncing = true;
  // The order of these calls is the order on screen, as each one packs at the end of the box. All
  // of them must run before refresh(), which uses the tiles, rows and buttons they create without
  // testing for null.
  buildHeader();
  buildPresets();
  buildTiles();
  buildStrength();
  buildRevealing();
  addSeparator();
  buildAutoHide();
  addSeparator();
  buildHiddenChats();
  addSeparator();
  buildFooter();
  // Lowered before refresh(), which raises and lowers the flag itself.
  m_syncing = false;

  refresh();
  applyDirection(*this, interfaceDirection(m_prefs));
  m_refresher.watch(m_prefs);
  m_refresher.watch(m_state);
}

// The width is fixed and the texts wrap, so the height has to be worked out from the width.
Gtk::SizeRequestMode QuickControlsView::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void QuickControlsView::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // 372 including the 16-point padding, whatever the texts ask for; long texts wrap or
  // are cut instead.
  minimum = natural = kWidth - 32;
}

void QuickControlsView::buildHeader() {
  m_badge.get_style_context()->add_class("quvo-qc-badge");
  m_badge.set_size_request(34, 34);
  m_badge.set_valign(Gtk::ALIGN_CENTER);
  m_badge.set_halign(Gtk::ALIGN_START);
  m_badgeSymbol.set_halign(Gtk::ALIGN_CENTER);
  m_badgeSymbol.set_valign(Gtk::ALIGN_CENTER);
  m_badge.set_center_widget(m_badgeSymbol);

  m_title.set_text(L::t("Privacy Blur"));
  m_title.set_xalign(0);
  m_title.get_style_context()->add_class("quvo-qc-title");
  useBrandFont(m_title);
  m_status.set_xalign(0);
  m_status.get_style_context()->add_class("quvo-qc-status");
  useBrandFont(m_status);
  m_status.set_line_wrap(true);
  m_status.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  m_status.set_lines(2);
  m_status.set_ellipsize(Pango::ELLIPSIZE_END);
  m_status.set_max_width_chars(1);
  m_titles.set_valign(Gtk::ALIGN_CENTER);
  m_titles.set_hexpand(true);
  m_titles.pack_start(m_title, Gtk::PACK_SHRINK);
  m_titles.pack_start(m_status, Gtk::PACK_SHRINK);

  m_blurSwitch.get_style_context()->add_class("quvo-small");
  m_blurSwitch.set_valign(Gtk::ALIGN_CENTER);
  m_blurSwitch.set_focus_on_click(false);
  setAccessible(m_blurSwitch, L::t("Privacy Blur"), "");
  // Fires for refresh() too; without the test, showing the blur state would write it back as a
  // setting.
  m_blurSwitch.property_active().signal_changed().connect([this] {
    if (!m_syncing) writeBlurSwitch(m_blurSwitch.get_active());
  });

  m_header.pack_start(m_badge, Gtk::PACK_SHRINK);
  m_header.pack_start(m_titles, Gtk::PACK_EXPAND_WIDGET);
  m_header.pack_start(m_blurSwitch, Gtk::PACK_SHRINK);
  pack_start(m_header, Gtk::PACK_SHRINK);
  m_header.show_all();
}

// Makes separate toggle buttons that act as one choice: presetToggled() keeps the chosen one down,
// and refresh() releases the others.
void QuickControlsView::buildPresets() {
  m_presets.get_style_context()->add_class("linked");
  m_presets.get_style_context()->add_class("quvo-presets");
  m_presets.set_homogeneous(true);
  for (PrivacyPreset preset : kAllPrivacyPresets) {
    // The enum value is the index, here as in refresh() and presetToggled().
    Gtk::ToggleButton& button = m_presetButtons[static_cast<size_t>(preset)];
    button.set_label(title(preset));
    button.set_focus_on_click(false);
    button.set_name(std::string(toString(preset)));
    button.signal_toggled().connect([this, preset] { presetToggled(preset); });
    m_presets.pack_start(button, Gtk::PACK_EXPAND_WIDGET);
  }
  setAccessible(m_presets, L::t("Preset"), "");
  pack_start(m_presets, Gtk::PACK_SHRINK);
  m_presets.show_all();
}

void QuickControlsView::buildTiles() {
  m_grid.set_column_homogeneous(true);
  m_grid.set_column_spacing(8);
  m_grid.set_row_spacing(8);
  int i = 0;
  for (BlurCategory category : kAllBlurCategories) {
    auto* tile = Gtk::make_managed<CategoryTile>(category, m_prefs, m_clock);
    tile->set_name(std::string(toString(category)));
    // Four tiles to a row: tile 5 goes to column 1 of row 1, and seven tiles leave the last place
    // empty.
    m_grid.attach(*tile, i % 4, i / 4);
    m_tiles.push_back(tile);
    ++i;
  }
  pack_start(m_grid, Gtk::PACK_SHRINK);
  m_grid.show_all();
}

void QuickControlsView::buildStrength() {
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  auto* symbol = Gtk::make_managed<Gtk::Image>();
  setSymbol(*symbol, "drop.halffull", 14);
  symbol->get_style_context()->add_class("quvo-qc-secondary");
  line->pack_start(*symbol, Gtk::PACK_SHRINK);
  line->pack_start(*makeLabel(L::t("Blur strength"), "quvo-qc-row-title"), Gtk::PACK_SHRINK);
  m_strengthValue.get_style_context()->add_class("quvo-qc-value");
  useBrandFont(m_strengthValue);
  m_strengthValue.set_xalign(1);
  line->pack_end(m_strengthValue, Gtk::PACK_SHRINK);

  // Continuous: no steps, no rounding of the value the pointer picks.
  auto adjustment = Gtk::Adjustment::create(kStrengthLow, kStrengthLow, kStrengthHigh, 1, 3, 0);
  // The last argument above, the page size, is 0, so the slider can reach 24 itself; a larger one
  // would stop it short by that amount. The steps of 1 and 3 serve the keyboard and paging.
  m_strength.set_adjustment(adjustment);
  m_strength.set_draw_value(false);
  m_strength.set_round_digits(-1);
  m_strength.set_focus_on_click(false);
  setAccessible(m_strength, L::t("Blur strength"), "");
  // Writes on each move while dragging. The value is stored with its fraction, so 8.9 is kept
  // although the text shows "8 px".
  m_strength.signal_value_changed().connect([this] {
    if (!m_syncing) m_prefs.blurStrength = m_strength.get_value();
  });

  m_strengthBox.pack_start(*line, Gtk::PACK_SHRINK);
  m_strengthBox.pack_start(m_strength, Gtk::PACK_SHRINK);
  pack_start(m_strengthBox, Gtk::PACK_SHRINK);
  m_strengthBox.show_all();
}

void QuickControlsView::buildRevealing() {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  // In the order of kRowLooks entries 0 and 1.
  const std::array<Setting<bool>*, 2> settings = {&m_prefs.revealOnHover, &m_prefs.floatingEye};
  for (size_t i = 0; i < settings.size(); ++i) {
    auto* row = Gtk::make_managed<SettingRow>(kRowLooks[i].symbol, *settings[i]);
    m_rows[i] = row;
    column->pack_start(*row, Gtk::PACK_SHRINK);
  }

  auto* peekRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* symbol = Gtk::make_managed<Gtk::Image>();
  setSymbol(*symbol, "eye", 14);
  symbol->set_size_request(18, -1);
  symbol->get_style_context()->add_class("quvo-qc-secondary");
  peekRow->pack_start(*symbol, Gtk::PACK_SHRINK);
  peekRow->pack_start(*makeLabel(L::t("Peek at everything"), "quvo-qc-row-title"), Gtk::PACK_EXPAND_WIDGET);
  // Linux names for the keys: holding Ctrl or Alt on its own shows everything.
  m_peek.append("off", L::t("Off"));
  // The ids are not translated: the handler below turns them into a key, and refresh() selects the
  // entry by the key's own text, so the two spellings must agree.
  m_peek.append("control", L::t("Hold Ctrl"));
  m_peek.append("option", L::t("Hold Alt"));
  m_peek.set_focus_on_click(false);
  m_peek.set_valign(Gtk::ALIGN_CENTER);
  setAccessible(m_peek, L::t("Peek"), "");
  m_peek.signal_changed().connect([this] {
    if (m_syncing) return;
    // An id that gives no key, such as the empty one when nothing is selected, writes nothing.
    if (auto key = peekKeyFromString(std::string(m_peek.get_active_id()))) m_prefs.peekKey = *key;
  });
  peekRow->pack_end(m_peek, Gtk::PACK_SHRINK);
  column->pack_start(*peekRow, Gtk::PACK_SHRINK);
  pack_start(*column, Gtk::PACK_SHRINK);
  column->show_all();
}

void QuickControlsView::buildAutoHide() {
  auto* heading = sectionTitle(L::t("AUTO-HIDE"));
  pack_start(*heading, Gtk::PACK_SHRINK);
  heading->show();
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  // Goes with kRowLooks from entry 2 on: shieldOnIdle is at 2 here and so takes entry 4, the one
  // without a fixed title.
  const std::array<Setting<bool>*, 4> settings = {&m_prefs.shieldOnDeactivate, &m_prefs.shieldOnMouseExit,
                                                  &m_prefs.shieldOnIdle, &m_prefs.hideFromCapture};
  for (size_t i = 0; i < settings.size(); ++i) {
    auto* row = Gtk::make_managed<SettingRow>(kRowLooks[i + 2].symbol, *settings[i]);
    m_rows[i + 2] = row;
    column->pack_start(*row, Gtk::PACK_SHRINK);
  }
  // Nothing keeps a window out of screen captures on Linux: the row must not look as if it
  // did (its title says so too).
  m_rows[static_cast<size_t>(Row::hideFromCapture)]->makeUnavailable();
  pack_start(*column, Gtk::PACK_SHRINK);
  column->show_all();
}

void QuickControlsView::buildHiddenChats() {
  auto* heading = sectionTitle(L::t("HIDDEN CHATS"));
  pack_start(*heading, Gtk::PACK_SHRINK);
  heading->show();

  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  m_hideChat = actionButton("lock.fill", L::t("Hide This Chat"));
  m_hideChat->set_tooltip_text(L::t("Hides the open chat (Ctrl+Super+H). Run it again on a hidden chat to unhide it."));
  m_hideChat->signal_clicked().connect([this] {
    act(Command::hideThisChat);
  });
  // Keeps pointers to the icon and the caption, because refresh() swaps both when the hidden chats
  // are revealed or hidden again.
  m_showHidden = actionButton("eye", L::t("Show Hidden Chats"), &m_showHiddenSymbol, &m_showHiddenLabel);
  m_showHidden->signal_clicked().connect([this] {
    // Read before closing: the popover may take this view with it.
    const bool revealed = m_state.hiddenChatsRevealed();
    act(revealed ? Command::rehideHiddenChats : Command::revealHiddenChats);
  });
  // With an empty text and no label pointer the button gets a symbol and no caption, hence the
  // accessible name set below.
  m_chatTools = actionButton("ellipsis.bubble", "");
  m_chatTools->set_tooltip_text(L::t("More chat tools: quick replies, schedule, chat with a number, Do Not Disturb"));
  setAccessible(*m_chatTools, L::t("Chat tools"), "");
  m_chatTools->signal_clicked().connect([this] { act(Command::showChatTools); });
  line->pack_start(*m_hideChat, Gtk::PACK_SHRINK);
  line->pack_start(*m_showHidden, Gtk::PACK_SHRINK);
  line->pack_end(*m_chatTools, Gtk::PACK_SHRINK);
  pack_start(*line, Gtk::PACK_SHRINK);
  line->show_all();

  m_note.set_xalign(0);
  m_note.get_style_context()->add_class("quvo-qc-note");
  useBrandFont(m_note);
  m_note.set_line_wrap(true);
  m_note.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  m_note.set_max_width_chars(1);
  pack_start(m_note, Gtk::PACK_SHRINK);
  m_note.show();
}

void QuickControlsView::buildFooter() {
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  m_cover = actionButton("eye.slash", L::t("Cover Window"));
  m_cover->set_tooltip_text(L::t("Covers the whole window until you click (Shift+Ctrl+H)"));
  // The controller lifts a soft, panic or lock cover and otherwise covers the window.
  m_cover->signal_clicked().connect([this] { act(Command::coverNow); });
  m_lock = actionButton("lock", L::t("Lock"));
  m_lock->signal_clicked().connect([this] { act(Command::lockNow); });
  m_settings = actionButton(nullptr, L::t("Settings…"));
  m_settings->signal_clicked().connect([this] { act(Command::openSettings); });

  m_language.get_style_context()->add_class("quvo-lang");
  m_language.set_relief(Gtk::RELIEF_NONE);
  m_language.set_focus_on_click(false);
  m_language.set_valign(Gtk::ALIGN_CENTER);
  m_languageLabel.set_halign(Gtk::ALIGN_CENTER);
  m_languageLabel.set_valign(Gtk::ALIGN_CENTER);
  useBrandFont(m_languageLabel);
  m_language.add(m_languageLabel);
  m_language.set_name("language");
  m_language.signal_clicked().connect([this] {
    Preferences& prefs = m_prefs;
    // Worked out before closing, while the view surely exists. A stored language other than "ar"
    // leads to "ar".
    const std::string next = prefs.language() == "ar" ? "en" : "ar";
    // Closing may take this view with it: only locals are used from here on.
    if (auto close = m_close) close();
    // Quvo relaunches itself in the new language.
    prefs.language = next;
  });

  line->pack_start(*m_cover, Gtk::PACK_SHRINK);
  line->pack_start(*m_lock, Gtk::PACK_SHRINK);
  // Packing from the end puts the first one outermost, so the language button sits at the edge
  // with Settings before it.
  line->pack_end(m_language, Gtk::PACK_SHRINK);
  line->pack_end(*m_settings, Gtk::PACK_SHRINK);
  pack_start(*line, Gtk::PACK_SHRINK);
  line->show_all();
}

// Makes a flat button from an optional symbol and an optional text. `image` is set only when there
// is a symbol, so it must not be read after passing null. Asking for `label` creates the caption
// even when the text is empty.
Gtk::Button* QuickControlsView::actionButton(const char* symbol, const std::string& text, Gtk::Image** image,
                                             Gtk::Label** label) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->get_style_context()->add_class("quvo-qc-action");
  button->set_focus_on_click(false);
  button->set_relief(Gtk::RELIEF_NONE);
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 5);
  content->set_halign(Gtk::ALIGN_CENTER);
  if (symbol) {
    auto* icon = Gtk::make_managed<Gtk::Image>();
    setSymbol(*icon, symbol, 14);
    content->pack_start(*icon, Gtk::PACK_SHRINK);
    if (image) *image = icon;
  }
  if (!text.empty() || label) {
    auto* caption = Gtk::make_managed<Gtk::Label>(text);
    useBrandFont(*caption);
    caption->set_ellipsize(Pango::ELLIPSIZE_END);
    content->pack_start(*caption, Gtk::PACK_SHRINK);
    if (label) *label = caption;
  }
  button->add(*content);
  return button;
}

Gtk::Label* QuickControlsView::sectionTitle(const std::string& text) {
  return makeLabel(text, "quvo-qc-section");
}

void QuickControlsView::addSeparator() {
  auto* separator = Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL);
  pack_start(*separator, Gtk::PACK_SHRINK);
  separator->show();
}

// The lifted blur comes first, because the active preset says nothing about what shows while
// everything is revealed. Without a matching preset the selection is the user's own.
std::string QuickControlsView::statusLine(const Preferences& prefs, const AppState& state) {
  if (state.clear()) return L::t("Showing everything until you click the eye again");
  const auto preset = prefs.activePreset();
  if (!preset) return L::t("Custom selection");
  switch (*preset) {
    case PrivacyPreset::off:
      return L::t("Nothing is blurred");
    case PrivacyPreset::balanced:
      return L::t("Chat list, photos and statuses are private; open chats stay readable");
    case PrivacyPreset::strict:
      return L::t("Names, previews, photos, messages, media and statuses");
    case PrivacyPreset::maximum:
      return L::t("Everything, including what you type");
  }
  // Reached only by a preset value that none of the cases names.
  return L::t("Custom selection");
}

// Cuts the fraction without rounding: 8.9 gives "8 px", and a stored 30.7 gives "30 px" while the
// slider rests at 24. NaN shows as 0, and the limits of 1e15 keep the conversion to long long
// within its range, infinities included.
std::string QuickControlsView::strengthText(double blurStrength) {
  // The whole part, also for values the store holds beyond the slider's range.
  double whole = std::isnan(blurStrength) ? 0 : std::trunc(std::clamp(blurStrength, -1e15, 1e15));
  if (whole == 0) whole = 0;  // no "-0"
  return L::fill(L::t("{} px"), {std::to_string(static_cast<long long>(whole))});
}

// Puts the state of both stores into the controls. Most are set only when they differ, which
// avoids needless change signals; those that do fire find m_syncing raised.
void QuickControlsView::refresh() {
  m_syncing = true;
  const bool blurring = m_state.blurring();

  setClass(m_badge, "blurring", blurring);
  setSymbol(m_badgeSymbol, blurring ? "eye.slash.fill" : "eye.fill", 16);
  setText(m_status, statusLine(m_prefs, m_state));
  // Shows whether blurring is in effect, which need not equal the stored privacyEnabled;
  // writeBlurSwitch() allows for that difference.
  if (m_blurSwitch.get_active() != blurring) m_blurSwitch.set_active(blurring);

  const auto preset = m_prefs.activePreset();
  for (PrivacyPreset p : kAllPrivacyPresets) {
    Gtk::ToggleButton& button = m_presetButtons[static_cast<size_t>(p)];
    // With a custom selection there is no preset and no button is down. Without m_syncing,
    // releasing the old button would make presetToggled() press it again, and pressing the new one
    // would apply the preset anew.
    const bool on = preset && *preset == p;
    if (button.get_active() != on) button.set_active(on);
  }

  for (CategoryTile* tile : m_tiles) tile->refresh();

  // The slider can only show values within its range; the stored value is left as it is
  // and the text shows it.
  const double strength = m_prefs.blurStrength();
  // NaN needs its own case, since std::clamp hands it back unchanged. A stored 30 puts the slider
  // at 24 while the text says "30 px".
  const double shown = std::isnan(strength) ? kStrengthLow : std::clamp(strength, kStrengthLow, kStrengthHigh);
  if (m_strength.get_value() != shown) m_strength.set_value(shown);
  setText(m_strengthValue, strengthText(strength));

  for (size_t i = 0; i < m_rows.size(); ++i) {
    SettingRow& row = *m_rows[i];
    if (kRowLooks[i].title) {
      row.setTitle(L::t(kRowLooks[i].title));
    } else {
      // The title carries the current number, so 300 stored seconds fill the mark with "300".
      row.setTitle(L::fill(L::t("After {}s of inactivity"), {std::to_string(m_prefs.idleSeconds())}));
    }
    row.refresh();
  }
  const std::string peekID(toString(m_prefs.peekKey()));
  if (m_peek.get_active_id() != peekID) m_peek.set_active_id(peekID);

  // Asks the command table, so the button is enabled by the same check the command has there.
  const bool canHide = m_commands.check(Command::hideThisChat).enabled;
  if (m_hideChat->get_sensitive() != canHide) m_hideChat->set_sensitive(canHide);
  // The click handler reads the same state to choose its command, so the caption and the action
  // match.
  const bool revealed = m_state.hiddenChatsRevealed();
  setSymbol(*m_showHiddenSymbol, revealed ? "eye.slash" : "eye", 14);
  setText(*m_showHiddenLabel, L::t(revealed ? "Hide Them Again" : "Show Hidden Chats"));
  const std::size_t hidden = m_prefs.hiddenChatHashes().size();
  // With no hidden chat there is nothing to show, and the note explains how to hide one instead.
  if (m_showHidden->get_sensitive() != (hidden > 0)) m_showHidden->set_sensitive(hidden > 0);
  setText(m_note, hidden > 0 ? L::fill(L::t("{} hidden · Show Hidden Chats asks for your password and lasts 5 minutes."),
                                       {std::to_string(hidden)})
                             : L::t("Open a chat, then Hide This Chat. It becomes a locked row with no name, photo or "
                                    "preview."));

  // The language button names the other language in its own script, as written.
  const bool arabic = m_prefs.language() == "ar";
  setText(m_languageLabel, arabic ? "E" : "ع");
  m_languageLabel.set_margin_bottom(arabic ? 0 : 2);
  setClass(m_language, "arabic", arabic);
  setTooltip(m_language, arabic ? "English" : "العربية");
  m_syncing = false;
}

// Reached only for a change by the user, as the handler tests m_syncing first. If the blur is
// merely lifted while privacy is on, switching on resets `clear` and leaves the setting alone.
void QuickControlsView::writeBlurSwitch(bool on) {
  if (on) {
    // Switching the blur on ends "show everything" first; privacy is written only when
    // it was off.
    m_state.clear = false;
    if (!m_prefs.privacyEnabled()) m_prefs.privacyEnabled = true;
  } else {
    // Leaves `clear` as it is; only the setting changes.
    m_prefs.privacyEnabled = false;
  }
}

// Toggled fires when a button goes down and when it comes up. Clicking Strict while Balanced is
// down applies Strict here; Balanced is released later by refresh(), whose signal the first line
// ignores.
void QuickControlsView::presetToggled(PrivacyPreset preset) {
  if (m_syncing) return;
  Gtk::ToggleButton& button = m_presetButtons[static_cast<size_t>(preset)];
  if (button.get_active()) {
    m_prefs.apply(preset);
    return;
  }
  // A click on the chosen segment keeps it chosen: the picker has no "none" to pick.
  m_syncing = true;
  // Pressing the button again fires toggled once more; m_syncing stops that call from applying the
  // preset a second time.
  button.set_active(true);
  m_syncing = false;
}

void QuickControlsView::act(Command command) {
  // Copies: closing may take this view, and its members with it.
  CommandTable& commands = m_commands;
  // An empty m_close is skipped and the command still runs. The table is only referenced by the
  // view, so the local reference stays valid if the view goes.
  if (auto close = m_close) close();
  commands.run(command);
}

}  // namespace quvo
