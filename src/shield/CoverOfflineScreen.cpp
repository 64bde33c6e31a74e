/*
 * Tells the user that the page could not be reached, with a symbol, a title, the failure message
 * handed to the constructor and a note about reconnecting. The texts are set once, during
 * construction. The button asks the host to load the active account's page.
 */
#include "shield/CoverOfflineScreen.h"

#include "model/Accounts.h"
#include "model/L.h"
#include "shield/CoverArt.h"
#include "shield/CoverGlyph.h"
#include "shield/CoverHost.h"

#include <gtkmm/stylecontext.h>

namespace quvo {

CoverOfflineScreen::CoverOfflineScreen(CoverContext& context, std::string message)
    : CoverScreen(context), m_message(std::move(message)) {
  set_name("offline");
  auto& col = column();
  col.set_spacing(14);
  col.set_margin_top(40);
  col.set_margin_bottom(40);
  col.set_margin_start(40);
  col.set_margin_end(40);

  auto* symbol = Gtk::manage(new CoverGlyph(54, 54, nullptr));
  symbol->get_style_context()->add_class("quvo-cover-secondary");
  // Set after construction because it captures the glyph. The colour is looked up at each draw, so
  // it follows the style class and the widget's state.
  symbol->setPainter([symbol](const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
    const double size = 50;
    const Gdk::RGBA color = symbol->get_style_context()->get_color(symbol->get_state_flags());
    CoverArt::paintSymbol(cr, *symbol, "wifi.exclamationmark", (w - size) / 2, (h - size) / 2, size, color);
  });
  symbol->set_halign(Gtk::ALIGN_CENTER);
  col.pack_start(*symbol, Gtk::PACK_SHRINK);

  addLabel(L::t("Can't reach WhatsApp"), BrandFont::rounded(22, BrandFont::Weight::semibold));
  // The engine's own words: shown as they are, as plain text.
  m_messageLabel = &addLabel(m_message, BrandFont::brandStyle(BrandFont::TextStyle::callout), "quvo-cover-secondary");
  m_messageLabel->set_name("message");
  // A maximum of one character keeps a long message from asking for a wide line; the size request
  // below then sets the wrapping width to 380 pixels, with -1 leaving the height to the text.
  m_messageLabel->set_max_width_chars(1);
  m_messageLabel->set_size_request(kMessageWidth, -1);
  addLabel(L::t("Quvo will reconnect automatically when you're back online."),
           BrandFont::brandStyle(BrandFont::TextStyle::caption), "quvo-cover-tertiary");

  auto& again = makeButton(L::t("Try Again"), "", false, "try-again");
  again.set_margin_top(6);
  again.signal_clicked().connect(sigc::mem_fun(*this, &CoverOfflineScreen::tryAgain));
  setDefaultButton(again);
  col.pack_start(again, Gtk::PACK_SHRINK);

  show_all_children();
}

void CoverOfflineScreen::tryAgain() {
  // The account is looked up at the press, not when the screen was built, so a change of the
  // active one in between is followed.
  if (auto* h = host()) h->loadNumber(m_context.accounts.active().id);
}

}  // namespace quvo
