/*
 * Builds a strip of toggle buttons, one for each blur category, that mirror the set of categories
 * in the preferences. A click only taps the category in the preferences; the bar's refresher
 * watches these and the app state, and its refresh brings every toggle, the dimming and the
 * sensitivity up to date.
 */
#include "settings/CategoryBar.h"

#include "model/AppState.h"
#include "model/L.h"
#include "model/Preferences.h"

#include <glib.h>

#include <cmath>

namespace quvo {

using namespace ToolbarItems;

namespace {

// g_utf8_strdown returns a new string that the caller must free, so it is copied before g_free.
std::string lowered(const std::string& text) {
  gchar* down = g_utf8_strdown(text.c_str(), static_cast<gssize>(text.size()));
  std::string out = down ? down : text;
  g_free(down);
  return out;
}

}  // namespace

// ---- CategoryToggle ---------------------------------------------------------------------

CategoryToggle::CategoryToggle(BlurCategory category, Preferences& prefs, Clock& clock)
    : m_category(category), m_prefs(prefs), m_clock(clock) {
  get_style_context()->add_class("quvo-chip");
  set_relief(Gtk::RELIEF_NONE);
  keepKeyboardOff(*this);
  set_valign(Gtk::ALIGN_CENTER);
  setSymbol(m_symbol, categorySymbol(category), 14);
  add(m_symbol);
  m_symbol.show();
  refresh();
}

std::string CategoryToggle::helpText(BlurCategory category, bool on, const std::string& language) {
  // Outside Arabic the title is lowered because it stands in the middle of the sentence.
  const std::string name = language == "ar" ? title(category) : lowered(title(category));
  return L::fill(L::t(on ? "Blurring {} — {} (Ctrl+{})" : "Not blurring {} — {} (Ctrl+{})"),
                 {name, detail(category), std::to_string(categoryPosition(category))});
}

void CategoryToggle::refresh() {
  // m_on is a copy for display; it changes here and not in on_clicked, so the preferences stay the
  // one source.
  m_on = m_prefs.categories().count(m_category) != 0;
  setClass(*this, "on", m_on);
  setTooltip(*this, helpText(m_category, m_on, m_prefs.language()));
  // The accessible name keeps the title's own case and skips the translation of "Blur".
  setAccessible(*this, "Blur " + title(m_category), L::t(m_on ? "On" : "Off"));
}

void CategoryToggle::on_clicked() {
  if (!is_sensitive()) return;
  // Asked for before the tap, because the tap is what brings about the change to animate.
  animateNextChange(*this, m_clock);
  m_prefs.tap(m_category);
}

// ---- CategoryBar ------------------------------------------------------------------------

CategoryBar::CategoryBar(Preferences& prefs, AppState& state, Clock& clock)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 2), m_prefs(prefs), m_state(state) {
  ensureStyle();
  get_style_context()->add_class("quvo-bar");
  set_valign(Gtk::ALIGN_CENTER);
  set_halign(Gtk::ALIGN_CENTER);
  for (BlurCategory category : kAllBlurCategories) {
    auto* toggle = Gtk::make_managed<CategoryToggle>(category, m_prefs, clock);
    toggle->set_name(std::string(toString(category)));
    pack_start(*toggle, Gtk::PACK_SHRINK);
    toggle->show();
    // toggle() uses the category's numeric value as an index into this list, so kAllBlurCategories
    // must run in enumerator order from zero.
    m_toggles.push_back(toggle);
  }
  refresh();
  applyDirection(*this, interfaceDirection(m_prefs));
  m_refresher.watch(m_prefs);
  m_refresher.watch(m_state);
}

void CategoryBar::refresh() {
  for (CategoryToggle* toggle : m_toggles) toggle->refresh();
  const double opacity = m_state.blurring() ? 1.0 : kDimmedOpacity;
  // GTK keeps the opacity in 8 bits: compare loosely, or every refresh would set it again.
  if (std::abs(get_opacity() - opacity) > 0.01) set_opacity(opacity);
  const bool enabled = !disabledBy(m_state);
  if (get_sensitive() != enabled) set_sensitive(enabled);
}

}  // namespace quvo
