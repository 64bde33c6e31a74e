/*
 * Builds the panic and lock screen once in the constructor and keeps its changing parts current in
 * refresh(). The constructor lays out icon, labels, button and unread chip, leaving the texts that
 * vary empty. refresh() then fills them from the lock preference, the host's unlock method and the
 * unread count, so it needs every widget to exist first. A click goes through unlock() to the
 * host, which is looked up anew each time.
 */
#include "shield/CoverSolidShield.h"

#include "model/L.h"
#include "model/Preferences.h"
#include "shield/CoverArt.h"
#include "shield/CoverGlyph.h"
#include "shield/CoverHost.h"

#include <gtkmm/stylecontext.h>

#include <cmath>

namespace quvo {

namespace {

constexpr int kIcon = 104;
// With the 104 pixel icon the radius is 16 and the centre lies at 104 - 16 + 6 = 94, so the disc
// ends at 110, 6 pixels past the icon's edge. In right-to-left layouts the centre is at 16 - 6 =
// 10 and the disc starts at -6.
constexpr double kBadge = 32;  // the badge symbol's circle
constexpr double kBadgeOffset = 6;

}  // namespace

CoverSolidShield::CoverSolidShield(CoverContext& context, Kind kind) : CoverScreen(context), m_kind(kind) {
  set_name(kind == Kind::locked ? "lock-shield" : "panic-shield");
  auto& col = column();
  col.set_spacing(16);
  col.set_margin_top(40);
  col.set_margin_bottom(40);
  col.set_margin_start(40);
  col.set_margin_end(40);

  const std::string badge = kind == Kind::locked ? "lock.fill" : "hand.raised.fill";
  // The symbol name is captured by value because the drawing runs long after the constructor's
  // local variable is gone.
  auto* icon = Gtk::manage(new CoverGlyph(
      kIcon, kIcon,
      [this, badge](const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
        auto tile = [&](const Cairo::RefPtr<Cairo::Context>& c) { CoverArt::roundedRectangle(c, 4, 4, w - 8, h - 8, 24); };
        CoverArt::paintShadow(cr, tile, 0, 0, w, h, 14, 0, 6, Gdk::RGBA("rgba(0,0,0,0.25)"));
        CoverArt::paintAppIcon(cr, *this, 0, 0, w);
        // The badge sits on the bottom trailing corner, pushed out by a few pixels.
        const bool rtl = get_direction() == Gtk::TEXT_DIR_RTL;
        const double r = kBadge / 2;
        const double cx = rtl ? r - kBadgeOffset : w - r + kBadgeOffset;
        const double cy = h - r + kBadgeOffset;
        // A disc of the window's background colour, 2.5 pixels larger in radius than the badge,
        // goes down first and leaves a ring that separates the badge from the icon.
        const Gdk::RGBA ring = CoverArt::windowBackground(*this);
        // Starts a fresh path, so that cairo draws no line from an earlier current point to the
        // start of the arc.
        cr->begin_new_sub_path();
        cr->arc(cx, cy, r + 2.5, 0, 2 * M_PI);
        CoverArt::setSource(cr, ring);
        cr->fill();
        cr->begin_new_sub_path();
        cr->arc(cx, cy, r, 0, 2 * M_PI);
        CoverArt::setSource(cr, CoverArt::rgba(Theme::green()));
        cr->fill();
        // The symbol is 32 * 0.58 = 18.56 pixels wide; taking half of that from the centre places
        // it in the middle of the disc.
        const double glyph = kBadge * 0.58;
        CoverArt::paintSymbol(cr, *this, badge, cx - glyph / 2, cy - glyph / 2, glyph, Gdk::RGBA("#ffffff"));
      },
      24));
  icon->set_halign(Gtk::ALIGN_CENTER);
  icon->set_margin_bottom(6);
  col.pack_start(*icon, Gtk::PACK_SHRINK);

  addLabel(L::t(kind == Kind::locked ? "Quvo is locked" : "Privacy screen"),
           BrandFont::rounded(26, BrandFont::Weight::bold));
  addLabel(L::t(kind == Kind::locked ? "Your chats stay hidden until you unlock."
                                     : "Everything is hidden from people around you."),
           BrandFont::brandStyle(BrandFont::TextStyle::body), "quvo-cover-secondary");

  // What the lock is and what opens it: someone meeting it for the first time (App Lock is
  // on from the first start) learns which password it wants and where it is switched off.
  m_hint = &addLabel("", BrandFont::brandStyle(BrandFont::TextStyle::callout), "quvo-cover-secondary");
  m_hint->set_name("lock-hint");
  m_hint->set_max_width_chars(52);

  // The text stays empty here because refresh() writes it into the label found below.
  m_unlock = &makeButton("", "", true, "unlock", 190);
  m_unlock->set_margin_top(8);
  // The symbol changes with the unlock method, so the button draws whichever is current.
  auto* row = dynamic_cast<Gtk::Box*>(m_unlock->get_child());
  // m_unlockSymbol is read at each drawing, so refresh() only has to change the string and queue a
  // redraw. The colour comes from the style context in the glyph's current state, which lets it
  // follow the theme.
  m_unlockGlyph = Gtk::manage(new CoverGlyph(16, 16, [this](const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
    const Gdk::RGBA color = m_unlockGlyph->get_style_context()->get_color(m_unlockGlyph->get_state_flags());
    CoverArt::paintSymbol(cr, *m_unlockGlyph, m_unlockSymbol, (w - 16) / 2, (h - 16) / 2, 16, color);
  }));
  m_unlockGlyph->set_valign(Gtk::ALIGN_CENTER);
  row->pack_start(*m_unlockGlyph, Gtk::PACK_SHRINK);
  // Moves the symbol to the front of the row, before the label that makeButton put there.
  row->reorder_child(*m_unlockGlyph, 0);
  for (auto* child : row->get_children()) {
    if (child->get_name() == "label") m_unlockLabel = dynamic_cast<Gtk::Label*>(child);
  }
  m_unlock->signal_clicked().connect(sigc::mem_fun(*this, &CoverSolidShield::unlock));
  setDefaultButton(*m_unlock);
  col.pack_start(*m_unlock, Gtk::PACK_SHRINK);

  m_chip = &addLabel("", BrandFont::brandStyle(BrandFont::TextStyle::caption).weighted(BrandFont::Weight::medium),
                     "quvo-cover-chip");
  m_chip->set_name("unread");

  // Must come before refresh(), which hides the hint or the chip when they have nothing to say; in
  // the other order both would be shown again.
  show_all_children();
  refresh();
}

// Sets the texts that depend on state outside this screen. It runs at the end of the constructor
// and again whenever the view applies a cover that keeps this screen, so each branch sets both
// text and visibility and leaves nothing over from the previous run.
void CoverSolidShield::refresh() {
  // A locked screen always asks for an unlock. A panic screen does so only with App Lock on;
  // otherwise its button reads "Reveal" and the hint goes away.
  const bool unlocks = m_kind == Kind::locked || m_context.prefs.lockEnabled();
  if (unlocks) {
    CoverHost* h = host();
    // Without a host the wording falls back to the password. Setting a host schedules another
    // apply, which corrects it.
    const bool fingerprint = h && h->unlockMethod() == UnlockMethod::fingerprint;
    m_unlockText = L::fill(L::t("Unlock with {}"), {L::t(fingerprint ? "Fingerprint" : "Password")});
    m_unlockSymbol = fingerprint ? "touchid" : "key.fill";
    m_hint->set_text(L::t(fingerprint ? "App Lock is on: Quvo opens with your fingerprint or the password you use to "
                                        "log in to this computer. You can turn App Lock off in Settings › Shield & Lock."
                                      : "App Lock is on: Quvo opens with the password you use to log in to this "
                                        "computer. You can turn App Lock off in Settings › Shield & Lock."));
    m_hint->show();
  } else {
    m_unlockText = L::t("Reveal");
    m_unlockSymbol = "eye";
    m_hint->set_text("");
    m_hint->hide();
  }
  if (m_unlockLabel) m_unlockLabel->set_text(m_unlockText);
  m_unlockGlyph->queue_draw();

  const int unread = m_context.state.unread();
  // A count of 3 gives "3 unread"; zero hides the chip, so it takes no room in the column.
  if (unread > 0) {
    m_chip->set_text(L::fill(L::t("{} unread"), {std::to_string(unread)}));
    m_chip->show();
  } else {
    m_chip->set_text("");
    m_chip->hide();
  }
}

std::string CoverSolidShield::chipText() const { return m_chip->get_visible() ? std::string(m_chip->get_text()) : ""; }

// Serves both "Unlock with…" and "Reveal": the wording differs, the request to the host is the
// same. Without a host the click does nothing.
void CoverSolidShield::unlock() {
  if (auto* h = host()) h->reveal();
}

void CoverSolidShield::paintBackdrop(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) {
  // The base backdrop goes first so that the green glow lies on top of it.
  CoverScreen::paintBackdrop(cr, width, height);
  CoverArt::paintTopGlow(cr, width, CoverArt::rgba(Theme::green()), 0.22);
}

}  // namespace quvo
