/*
 * Shows the blur state as a symbol and a title on a toolbar button of fixed size, and runs the
 * given action on a click. The constructor dresses and packs the parts, fills them once through
 * refresh(), and then has the refresher watch both stores, so later changes arrive through
 * refresh() too. A click changes no setting here.
 */
#include "settings/PrivacyPill.h"

#include "model/AppState.h"
#include "model/L.h"
#include "model/Preferences.h"

namespace quvo {

using namespace ToolbarItems;

PrivacyPill::PrivacyPill(Preferences& prefs, AppState& state, Clock& clock, std::function<void()> action)
    : m_prefs(prefs), m_state(state), m_clock(clock), m_action(std::move(action)) {
  ensureStyle();
  get_style_context()->add_class("quvo-pill");
  set_relief(Gtk::RELIEF_NONE);
  keepKeyboardOff(*this);
  set_valign(Gtk::ALIGN_CENTER);
  set_halign(Gtk::ALIGN_CENTER);

  m_title.get_style_context()->add_class("quvo-pill-title");
  m_title.set_ellipsize(Pango::ELLIPSIZE_END);
  m_title.set_single_line_mode(true);
  m_title.set_xalign(0);
  m_spacer.set_hexpand(true);
  // The chevron is only a hint that the pill opens something.
  m_chevron.set_opacity(0.7);
  setSymbol(m_chevron, "chevron.down", 9);

  m_row.set_valign(Gtk::ALIGN_CENTER);
  m_row.pack_start(m_symbol, Gtk::PACK_SHRINK);
  m_row.pack_start(m_title, Gtk::PACK_SHRINK);
  m_row.pack_start(m_spacer, Gtk::PACK_EXPAND_WIDGET);
  m_row.pack_start(m_chevron, Gtk::PACK_SHRINK);
  add(m_row);
  m_row.show_all();

  setTooltip(*this, L::t("Privacy controls"));
  refresh();
  applyDirection(*this, interfaceDirection(m_prefs));
  m_refresher.watch(m_prefs);
  m_refresher.watch(m_state);
  m_built = true;
}

std::string PrivacyPill::currentTitle() const {
  if (m_state.clear()) return L::t("Showing all");
  // Qualified because the member title() would otherwise hide the free function that names a
  // preset.
  if (auto preset = m_prefs.activePreset()) return quvo::title(*preset);
  return L::t("Custom");
}

void PrivacyPill::refresh() {
  const bool blurring = m_state.blurring();
  // The animation is prepared before the class and symbol below change. m_blurring starts as
  // false, so without m_built a pill made while blurring would animate its very first drawing.
  if (m_built && blurring != m_blurring) animateNextChange(*this, m_clock);
  m_blurring = blurring;
  setClass(*this, "blurring", blurring);
  setSymbol(m_symbol, blurring ? "eye.slash.fill" : "eye", 13);
  const std::string text = currentTitle();
  setText(m_title, text);
  setAccessible(*this, text, L::t("Privacy controls"));
  const bool enabled = !disabledBy(m_state);
  // Follows the same test as on_clicked(), so the look and the click agree.
  if (get_sensitive() != enabled) set_sensitive(enabled);
}

void PrivacyPill::on_clicked() {
  // A click that slips through while locked (or a programmatic one) opens nothing.
  if (disabledBy(m_state)) return;
  // Calling an empty std::function would throw, so a pill without an action ignores the click.
  if (m_action) m_action();
}

Gtk::SizeRequestMode PrivacyPill::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_CONSTANT_SIZE; }

void PrivacyPill::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = kWidth; }

void PrivacyPill::get_preferred_height_vfunc(int& minimum, int& natural) const { minimum = natural = kHeight; }

void PrivacyPill::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  minimum = natural = kWidth;
}

void PrivacyPill::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
  minimum = natural = kHeight;
}

}  // namespace quvo
