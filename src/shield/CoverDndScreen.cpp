/*
 * Builds the Do Not Disturb screen and keeps its end time in words. The constructor lays out a
 * moon, a title, an empty message label and a reconnect button, then calls refresh(), which reads
 * the stored end and the clock, has untilText() phrase them and puts the sentence in the label.
 * Pressing the button clears the stored end and runs the host's tick at once.
 */
#include "shield/CoverDndScreen.h"

#include "model/L.h"
#include "model/Preferences.h"
#include "platform/Clock.h"
#include "platform/TimeFormat.h"
#include "shield/CoverArt.h"
#include "shield/CoverGlyph.h"
#include "shield/CoverHost.h"

#include <glibmm/datetime.h>

#include <cmath>

namespace quvo {

std::string CoverDndScreen::untilText(double until, double now, bool arabic) {
  // The comparison is strict: an end exactly 2592000 seconds ahead still gets a date, one second
  // more does not.
  if (until - now > kOpenEndedSeconds) return L::t("until you turn it off");
  const auto end = Glib::DateTime::create_now_local(static_cast<gint64>(std::floor(until)));
  const auto today = Glib::DateTime::create_now_local(static_cast<gint64>(std::floor(now)));
  const std::string time = TimeFormat::timeOfDay(end);
  std::string when = time;
  // Year and day of year must both match, as the day number repeats from year to year. Seen at
  // 23:30, an end at 00:30 is an hour away but still gets its date.
  const bool sameDay = end.get_year() == today.get_year() && end.get_day_of_year() == today.get_day_of_year();
  if (!sameDay) {
    const std::string date = end.format(arabic ? "%-e %b %Y" : "%b %-e, %Y");
    when = date + (arabic ? "، " : ", ") + time;
  }
  return L::fill(L::t("until {}"), {when});
}

CoverDndScreen::CoverDndScreen(CoverContext& context) : CoverScreen(context) {
  set_name("dnd-screen");
  auto& col = column();
  col.set_spacing(14);
  col.set_margin_top(40);
  col.set_margin_bottom(40);
  col.set_margin_start(40);
  col.set_margin_end(40);

  auto* moon = Gtk::manage(new CoverGlyph(56, 56, [this](const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
    const double size = 52;
    CoverArt::paintSymbol(cr, *this, "moon.fill", (w - size) / 2, (h - size) / 2, size, CoverArt::indigo());
  }));
  moon->set_halign(Gtk::ALIGN_CENTER);
  col.pack_start(*moon, Gtk::PACK_SHRINK);

  addLabel(L::t("Do Not Disturb"), BrandFont::rounded(24, BrandFont::Weight::bold));
  m_message = &addLabel("", BrandFont::brandStyle(BrandFont::TextStyle::callout), "quvo-cover-secondary");
  m_message->set_max_width_chars(56);

  auto& reconnect = makeButton(L::t("Reconnect Now"), "bolt.horizontal.circle", true, "reconnect", 170);
  reconnect.set_margin_top(6);
  reconnect.signal_clicked().connect(sigc::mem_fun(*this, &CoverDndScreen::reconnect));
  setDefaultButton(reconnect);
  col.pack_start(reconnect, Gtk::PACK_SHRINK);

  show_all_children();
  refresh();
}

void CoverDndScreen::refresh() {
  const bool arabic = m_context.prefs.language() == "ar";
  const std::string until = untilText(m_context.prefs.dndUntil(), m_context.clock.now(), arabic);
  m_messageText = L::fill(
      L::t("WhatsApp on this computer is disconnected {}.\nNo messages or notifications arrive here meanwhile."),
      {until});
  m_message->set_text(m_messageText);
}

void CoverDndScreen::reconnect() {
  CoverHost* h = host();
  if (!h) return;
  // Cleared before the tick, which goes by this value; the other way round the tick would still
  // see the old end.
  m_context.prefs.dndUntil = 0.0;
  h->featureTick();
}

void CoverDndScreen::paintBackdrop(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) {
  // The base fills the whole area, so the glow has to come after it or it would be painted over.
  CoverScreen::paintBackdrop(cr, width, height);
  CoverArt::paintTopGlow(cr, width, CoverArt::indigo(), 0.22);
}

}  // namespace quvo
