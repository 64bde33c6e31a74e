#include "settings/NumbersSettings.h"

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/Bidi.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "settings/NumberImages.h"
#include "settings/NumbersStrip.h"
#include "shield/BrandFont.h"

#include <algorithm>
#include <cmath>

namespace quvo {

using namespace ToolbarItems;

namespace {

constexpr const char* kSeparator = " · ";

// A text that takes the whole width of the list and all the lines it needs.
void paragraph(Gtk::Label& label) {
  label.set_xalign(0);
  label.set_line_wrap(true);
  label.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label.set_max_width_chars(1);
  label.set_hexpand(true);
  label.set_margin_start(12);
  label.set_margin_end(12);
  label.set_margin_top(8);
  label.set_margin_bottom(8);
}

}  // namespace

// ---- NumberRowAvatar ------------------------------------------------------------------

NumberRowAvatar::NumberRowAvatar() {
  set_size_request(kSize, kSize);
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
}

void NumberRowAvatar::update(const Account& account) {
  const std::string initial = account.initial();
  if (account.color == m_color && initial == m_initial) return;
  m_color = account.color;
  m_initial = initial;
  queue_draw();
}

bool NumberRowAvatar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double cx = get_allocated_width() / 2.0;
  const double cy = get_allocated_height() / 2.0;
  // A colour text that is no colour draws in the system green, as everywhere else.
  const RgbColor colour = NumberImages::colour(m_color);
  cr->arc(cx, cy, kSize / 2.0, 0, 2 * M_PI);
  cr->set_source_rgb(colour.red, colour.green, colour.blue);
  cr->fill();

  auto letter = create_pango_layout(m_initial);
  Pango::FontDescription font = get_style_context()->get_font(get_state_flags());
  font.set_absolute_size(13 * PANGO_SCALE);
  font.set_weight(Pango::WEIGHT_BOLD);
  letter->set_font_description(font);
  Pango::Rectangle ink;
  Pango::Rectangle logical;
  letter->get_pixel_extents(ink, logical);
  // Black or white by the colour's luminance: white alone reads on none of the palette's
  // light colours.
  const RgbColor letterColour = HexColor::letterOn(colour);
  cr->set_source_rgb(letterColour.red, letterColour.green, letterColour.blue);
  cr->move_to(cx - logical.get_width() / 2.0 - logical.get_x(), cy - logical.get_height() / 2.0 - logical.get_y());
  letter->show_in_cairo_context(cr);
  return true;
}

// ---- NumberRow --------------------------------------------------------------------------

NumberRow::NumberRow(Accounts& accounts, const Preferences& prefs, CommandTable& commands)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12), m_accounts(accounts), m_prefs(prefs), m_commands(commands) {
  get_style_context()->add_class("quvo-number-row");
  set_margin_start(12);
  set_margin_end(12);
  set_margin_top(6);
  set_margin_bottom(6);

  // The name is the user's own: shown as it is, never translated, never a mnemonic.
  m_name.set_xalign(0);
  m_name.set_ellipsize(Pango::ELLIPSIZE_END);
  BrandFont::apply(m_name, BrandFont::brandStyle(BrandFont::TextStyle::body).weighted(BrandFont::Weight::medium));
  PaneForm::captionLook(m_detail);
  m_texts.set_valign(Gtk::ALIGN_CENTER);
  m_texts.set_hexpand(true);
  m_texts.pack_start(m_name, Gtk::PACK_SHRINK);
  m_texts.pack_start(m_detail, Gtk::PACK_SHRINK);

  m_show.set_valign(Gtk::ALIGN_CENTER);
  m_show.set_focus_on_click(false);
  // Shown only for a number that is not the shown one, also when the window shows all.
  m_show.set_no_show_all(true);
  m_show.signal_clicked().connect([this] {
    // Switches and brings the main window forward (the command does both).
    m_commands.run(Command::selectNumber, CommandArgs{std::nullopt, m_account.id, {}});
  });

  m_moreImage.set_from_icon_name("view-more-symbolic", Gtk::ICON_SIZE_BUTTON);
  m_more.add(m_moreImage);
  m_more.set_relief(Gtk::RELIEF_NONE);
  m_more.set_valign(Gtk::ALIGN_CENTER);
  m_more.set_focus_on_click(false);
  m_more.signal_clicked().connect(sigc::mem_fun(*this, &NumberRow::openMenu));

  pack_start(m_avatar, Gtk::PACK_SHRINK);
  pack_start(m_texts, Gtk::PACK_EXPAND_WIDGET);
  pack_start(m_show, Gtk::PACK_SHRINK);
  pack_start(m_more, Gtk::PACK_SHRINK);
}

std::string NumberRow::detailText(const Account& account, std::size_t index, bool active, int unread) {
  std::vector<std::string> parts;
  // The shortcut is written with the key names as the keyboard shows them.
  parts.push_back(active ? L::t("Showing now")
                         : L::fill(L::t("{} to show"), {Bidi::isolate("Ctrl+Super+" + std::to_string(index + 1))}));
  if (unread > 0) {
    parts.push_back(L::fill(L::t("{} unread"), {std::to_string(unread)}));
  } else if (unread < 0) {
    parts.push_back(L::t("unread messages"));
  }
  if (account.id == Account::kMainID) parts.push_back(L::t("first number"));
  // Each part is isolated and the line set to the interface's direction, so every part reads
  // whole: in Arabic a count never joins the part next to it, and the Latin shortcut at the
  // start does not turn the line left to right.
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : kSeparator) + Bidi::isolate(part);
  return L::line(text);
}

void NumberRow::update(const Account& account, std::size_t index, bool active, int unread) {
  m_account = account;
  m_index = index;
  m_active = active;
  m_unread = unread;
  set_name(account.id);
  m_avatar.update(account);
  setText(m_name, account.name);
  setText(m_detail, detailText(account, index, active, unread));
  const std::string show = L::t("Show");
  if (m_show.get_label() != show) m_show.set_label(show);
  if (m_show.get_visible() == active) m_show.set_visible(!active);
  setTooltip(m_more, L::t("Rename, colour, remove"));
  setAccessible(m_more, L::t("Rename, colour, remove"), account.name);
  setAccessible(m_avatar, account.name, "");
}

void NumberRow::openMenu() {
  // Made anew on each opening, so it names the number as it is now and offers "Show" and
  // "Remove" only where they apply.
  m_menu = std::make_unique<NumberMenuItems>(m_account, m_accounts, m_prefs, m_commands);
  m_menu->attach_to_widget(m_more);
  m_menu->popup_at_widget(&m_more, Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
}

// ---- NumbersSettings --------------------------------------------------------------------

NumbersSettings::NumbersSettings(Preferences& prefs, Accounts& accounts, AppState& state, CommandTable& commands)
    : PaneForm(prefs), m_accounts(accounts), m_state(state), m_commands(commands) {
  buildNumbers();
  buildLinking();
  watch(accounts);
  watch(state);
  onRefresh([this] { update(); });
  refresh();
}

std::string NumbersSettings::footerText() {
  // Looked up in Quvo's own string table like every pane text; the highest shortcut is the
  // number limit.
  return PaneForm::fill(
      L::t("Each number is its own linked device with a separate login, and all of them stay connected and notify "
           "you (notifications say which number). Switch numbers from the toolbar, the Numbers menu (Ctrl+Super+1–{}) "
           "or the floating eye's right-click menu. Each extra number is another WhatsApp Web, so it uses more "
           "memory."),
      Accounts::kMaxNumbers);
}

void NumbersSettings::buildNumbers() {
  m_numbers = &section("WhatsApp numbers");
  m_numbers->bindFooter([] { return footerText(); });
  for (std::size_t i = 0; i < Accounts::kMaxNumbers; ++i) {
    auto* row = Gtk::make_managed<NumberRow>(m_accounts, prefs(), m_commands);
    m_numbers->addWidget(*row);
    // The list's own row is what shows or hides a line, separator included.
    if (Gtk::Widget* line = row->get_parent()) line->set_no_show_all(true);
    m_rows.push_back(row);
  }

  m_addImage.set_from_icon_name("contact-new-symbolic", Gtk::ICON_SIZE_BUTTON);
  m_addLabel.set_xalign(0);
  m_addContent.pack_start(m_addImage, Gtk::PACK_SHRINK);
  m_addContent.pack_start(m_addLabel, Gtk::PACK_SHRINK);
  m_add.add(m_addContent);
  m_add.set_relief(Gtk::RELIEF_NONE);
  m_add.set_halign(Gtk::ALIGN_START);
  m_add.set_focus_on_click(false);
  m_add.get_style_context()->add_class("quvo-pane-link");
  m_add.set_no_show_all(true);
  m_add.signal_clicked().connect([this] { m_commands.run(Command::addNumber); });
  m_addContent.show_all();
  m_limit.set_xalign(0);
  m_limit.get_style_context()->add_class("dim-label");
  m_limit.set_no_show_all(true);
  m_addRow.set_margin_start(6);
  m_addRow.set_margin_end(12);
  m_addRow.set_margin_top(4);
  m_addRow.set_margin_bottom(4);
  m_addRow.pack_start(m_add, Gtk::PACK_SHRINK);
  m_addRow.pack_start(m_limit, Gtk::PACK_EXPAND_WIDGET);
  m_numbers->addWidget(m_addRow);
}

void NumbersSettings::buildLinking() {
  auto& s = section("Linking a number");
  paragraph(m_linking);
  bindText(m_linking,
           "Each number needs its official WhatsApp app running on some phone: for example a second account in the "
           "WhatsApp app (WhatsApp › Settings › Add account), WhatsApp Business, or another phone. Link it like the "
           "first one: on that phone open Linked devices (iPhone: WhatsApp › Settings; Android: WhatsApp › ⋮), tap "
           "Link a device, then scan the QR code Quvo shows.");
  s.addWidget(m_linking);
  paragraph(m_linkingNote);
  PaneForm::captionLook(m_linkingNote);
  bindText(m_linkingNote,
           "WhatsApp signs a linked device out if its phone's WhatsApp isn't opened for about 14 days. Removing a "
           "number deletes its login from this computer at once; to unlink it from WhatsApp too, log out on its page "
           "first (WhatsApp's ⋮ menu › Log out).");
  s.addWidget(m_linkingNote);
}

std::vector<NumberRow*> NumbersSettings::rows() const {
  return {m_rows.begin(), m_rows.begin() + static_cast<std::ptrdiff_t>(m_shown)};
}

void NumbersSettings::update() {
  const auto& all = m_accounts.all();
  m_shown = std::min(all.size(), m_rows.size());
  const std::string& activeID = m_accounts.activeID();
  for (std::size_t i = 0; i < m_rows.size(); ++i) {
    NumberRow& row = *m_rows[i];
    const bool used = i < m_shown;
    if (used) row.update(all[i], i, all[i].id == activeID, NumbersStrip::unreadFor(m_state, all[i].id));
    // The list's row is kept out of the window's show_all, so the pane shows what it holds.
    if (used && !row.get_visible()) row.show_all();
    Gtk::Widget* line = row.get_parent();
    if (line && line->get_visible() != used) line->set_visible(used);
  }

  const bool canAdd = all.size() < Accounts::kMaxNumbers;
  setText(m_addLabel, L::t(all.size() == 1 ? "Add a Second WhatsApp Number…" : "Add Another WhatsApp Number…"));
  setText(m_limit, PaneForm::fill(L::t("Quvo supports up to {} numbers."), Accounts::kMaxNumbers));
  if (m_add.get_visible() != canAdd) m_add.set_visible(canAdd);
  if (m_limit.get_visible() == canAdd) m_limit.set_visible(!canAdd);
}

}  // namespace quvo
