/*
 * Shows the icon, a spinner and a connecting line, and holds back a row with two ways out until
 * the wait has lasted kSlowSeconds. The constructor builds everything, hides the row and starts
 * the timer, whose callback reveals it. Both buttons pass the active account's ID to the host.
 */
#include "shield/CoverSplashScreen.h"

#include "model/Accounts.h"
#include "model/L.h"
#include "shield/CoverArt.h"
#include "shield/CoverGlyph.h"
#include "shield/CoverHost.h"

#include <gtkmm/settings.h>

namespace quvo {

CoverSplashScreen::CoverSplashScreen(CoverContext& context) : CoverScreen(context) {
  set_name("splash");
  auto& col = column();
  col.set_spacing(18);

  auto* icon = Gtk::manage(new CoverGlyph(88, 88, [this](const Cairo::RefPtr<Cairo::Context>& cr, double w, double) {
    CoverArt::paintAppIcon(cr, *this, 0, 0, w);
  }));
  icon->set_halign(Gtk::ALIGN_CENTER);
  col.pack_start(*icon, Gtk::PACK_SHRINK);

  m_spinner.set_size_request(16, 16);
  m_spinner.set_halign(Gtk::ALIGN_CENTER);
  m_spinner.start();
  col.pack_start(m_spinner, Gtk::PACK_SHRINK);

  addLabel(L::t("Connecting to WhatsApp…"), BrandFont::brandStyle(BrandFont::TextStyle::callout),
           "quvo-cover-secondary");

  auto* slowBox = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  slowBox->pack_start(makeLabel(L::t("Taking longer than usual."), BrandFont::brandStyle(BrandFont::TextStyle::caption),
                                "quvo-cover-tertiary"),
                      Gtk::PACK_SHRINK);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  buttons->set_halign(Gtk::ALIGN_CENTER);
  auto& reload = makeButton(L::t("Reload"), "", true, "reload");
  reload.signal_clicked().connect(sigc::mem_fun(*this, &CoverSplashScreen::reload));
  auto& fresh = makeButton(L::t("Start Fresh (Sign In Again)…"), "", false, "start-fresh");
  fresh.signal_clicked().connect(sigc::mem_fun(*this, &CoverSplashScreen::startFresh));
  buttons->pack_start(reload, Gtk::PACK_SHRINK);
  buttons->pack_start(fresh, Gtk::PACK_SHRINK);
  slowBox->pack_start(*buttons, Gtk::PACK_SHRINK);
  m_slowRow.add(*slowBox);
  m_slowRow.set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_CROSSFADE);
  m_slowRow.set_transition_duration(250);
  m_slowRow.set_reveal_child(false);
  col.pack_start(m_slowRow, Gtk::PACK_SHRINK);
  setDefaultButton(reload);

  // Has to run before the row is hidden, since it would make the row visible again.
  show_all_children();
  // Hidden while it is not revealed, so the column stays centred on what shows.
  m_slowRow.set_visible(false);

  // The row is made visible before it is revealed because a revealer plays its transition only
  // while mapped; revealed first, it would jump to its end without the crossfade.
  m_wait = context.clock.after(kSlowSeconds, [this] {
    m_slow = true;
    m_slowRow.set_visible(true);
    m_slowRow.set_reveal_child(true);
  });
}

// The timer's callback holds a bare pointer to this screen, so it must not fire after the screen
// is gone.
CoverSplashScreen::~CoverSplashScreen() { m_wait.cancel(); }

// The account ID is read at the click, so the request goes to the number active then, not the one
// active when the splash was built. Without a host nothing happens.
void CoverSplashScreen::reload() {
  if (auto* h = host()) h->reloadNumber(m_context.accounts.activeID());
}

void CoverSplashScreen::startFresh() {
  if (auto* h = host()) h->startFresh(m_context.accounts.activeID());
}

}  // namespace quvo
