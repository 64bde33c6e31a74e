#include "settings/NumbersStrip.h"

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/Bidi.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "settings/NumberImages.h"
#include "shield/CoverArt.h"

#include <algorithm>
#include <cmath>

namespace quvo {

using namespace ToolbarItems;

namespace {

// The badge: red, white text, and how far it sticks out of the avatar's corner.
constexpr RgbColor kBadgeRed{0.878, 0.106, 0.141};  // #E01B24
constexpr double kBadgeOffset = 3;
// The bar's own tint of the theme's foreground (toolbar.css, .quvo-bar).
constexpr double kBarTint = 0.06;
// Room drawn above the avatar's own box for the badge.
constexpr int kOverhang = 4;
// How far right of the circle's centre (left in Arabic) a badge starts at the least, so it
// stays off the letter.
constexpr double kBadgeLetterGap = 4;

Pango::FontDescription fontOf(Gtk::Widget& widget, double pixels, Pango::Weight weight) {
  Pango::FontDescription font = widget.get_style_context()->get_font(widget.get_state_flags());
  font.set_absolute_size(pixels * PANGO_SCALE);
  font.set_weight(weight);
  return font;
}

}  // namespace

// ---- NumberAvatar -----------------------------------------------------------------------

NumberAvatar::NumberAvatar(Accounts& accounts, const Preferences& prefs, CommandTable& commands)
    : m_accounts(accounts), m_prefs(prefs), m_commands(commands) {
  get_style_context()->add_class("quvo-avatar");
  set_relief(Gtk::RELIEF_NONE);
  keepKeyboardOff(*this);
  set_valign(Gtk::ALIGN_CENTER);
  // Hovering and disabling change only what this view draws itself, which the style
  // machinery does not know about.
  signal_state_flags_changed().connect([this](Gtk::StateFlags) { queue_draw(); });
}

std::optional<std::string> NumberAvatar::badgeFor(int unread) {
  if (unread == 0) return std::nullopt;
  if (unread < 0) return std::string();
  if (unread >= 100) return std::string("99+");
  return std::to_string(unread);
}

std::string NumberAvatar::helpText(const Account& account, std::size_t index, bool active, int unread) {
  // The name is the user's own and is never translated. Each piece is isolated, so a Latin
  // name, a count and the shortcut keep their order in an Arabic tooltip, and the tooltip
  // runs right to left although it starts with the name.
  std::string text = Bidi::isolate(account.name);
  if (unread > 0) {
    text += " — " + Bidi::isolate(L::fill(L::t("{} unread"), {std::to_string(unread)}));
  } else if (unread < 0) {
    text += " — " + Bidi::isolate(L::t("unread messages"));
  }
  if (active) {
    text += L::t(" (showing)");
  } else {
    text += " — " + Bidi::isolate(L::fill(L::t("click to show (Ctrl+Super+{})"), {std::to_string(index + 1)}));
  }
  return L::line(text);
}

void NumberAvatar::update(const Account& account, std::size_t index, bool active, int unread) {
  const bool changed = !(account == m_account) || index != m_index || active != m_active || unread != m_unread;
  const bool badgeChanged = badgeFor(unread) != badgeFor(m_unread);
  m_account = account;
  m_index = index;
  m_active = active;
  m_unread = unread;
  set_name(account.id);
  setTooltip(*this, helpText(account, index, active, unread));
  // The accessible texts are not translated; the value says what the badge and ring show.
  std::string value;
  if (active) {
    value = "Showing";
  } else if (unread > 0) {
    value = std::to_string(unread) + " unread";
  }
  setAccessible(*this, account.name, value);
  // A badge of another width makes the avatar another width.
  if (badgeChanged) queue_resize();
  if (changed) queue_draw();
}

void NumberAvatar::on_clicked() {
  if (!is_sensitive()) return;
  m_commands.run(Command::selectNumber, CommandArgs{std::nullopt, m_account.id, {}});
}

bool NumberAvatar::on_button_press_event(GdkEventButton* event) {
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_SECONDARY) {
    popupMenu(reinterpret_cast<const GdkEvent*>(event));
    return true;
  }
  return Gtk::Button::on_button_press_event(event);
}

void NumberAvatar::popupMenu(const GdkEvent* trigger) {
  if (!is_sensitive()) return;
  m_menu = std::make_unique<NumberMenuItems>(m_account, m_accounts, m_prefs, m_commands);
  m_menu->attach_to_widget(*this);
  m_menu->popup_at_pointer(trigger);
}

bool NumberAvatar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double h = get_allocated_height();
  const Gtk::StateFlags flags = get_state_flags();
  const bool hover = (flags & Gtk::STATE_FLAG_PRELIGHT) != Gtk::StateFlags(0);
  // The platform's disabled look: everything faded.
  const double alpha = (flags & Gtk::STATE_FLAG_INSENSITIVE) != Gtk::StateFlags(0) ? 0.45 : 1.0;
  const RgbColor colour = NumberImages::colour(m_account.color);
  const double cx = circleX();
  const double cy = h / 2;

  if (m_active) {
    // A 24-point ring drawn inside its circle.
    cr->set_line_width(1.6);
    cr->arc(cx, cy, 12 - 0.8, 0, 2 * M_PI);
    cr->set_source_rgba(colour.red, colour.green, colour.blue, alpha);
    cr->stroke();
  }
  const auto look = lookFor(colour, m_active, hover, NumberImages::backgroundOf(*this, kBarTint));
  cr->arc(cx, cy, 9, 0, 2 * M_PI);
  cr->set_source_rgba(look.fill.red, look.fill.green, look.fill.blue, alpha);
  cr->fill();

  auto letter = create_pango_layout(m_account.initial());
  letter->set_font_description(fontOf(*this, 10, Pango::WEIGHT_BOLD));
  Pango::Rectangle ink;
  Pango::Rectangle logical;
  letter->get_pixel_extents(ink, logical);
  cr->set_source_rgba(look.letter.red, look.letter.green, look.letter.blue, alpha);
  cr->move_to(cx - logical.get_width() / 2.0 - logical.get_x(), cy - logical.get_height() / 2.0 - logical.get_y());
  letter->show_in_cairo_context(cr);

  drawBadge(cr, alpha);
  return true;
}

NumberImages::AvatarLook NumberAvatar::lookFor(const RgbColor& colour, bool active, bool hover,
                                               const RgbColor& background) {
  // The shown number: full colour, and a letter in black or white by the colour's luminance.
  // White alone reads on none of the palette's light colours (1.7 to 3 to one).
  if (active) return {colour, HexColor::letterOn(colour)};
  // A number not shown keeps its faded circle, painted as it shows on the bar. White on a
  // faded circle cannot be read; its letter takes the number's own colour instead, darkened
  // (or, on a dark theme, lightened) until it reads on that circle.
  return NumberImages::avatarLook(colour, hover ? 0.55 : 0.38, background, colour);
}

double NumberAvatar::circleX() const {
  // The circle keeps to the leading 26 points; a wide badge makes the avatar wider on its
  // trailing side only.
  const bool rtl = get_direction() == Gtk::TEXT_DIR_RTL;
  return rtl ? get_allocated_width() - kWidth / 2.0 : kWidth / 2.0;
}

NumberAvatar::BadgeShape NumberAvatar::badgeShape() const {
  BadgeShape shape;
  const auto text = badge();
  if (!text) return shape;
  shape.width = 7;
  shape.height = 7;
  if (!text->empty()) {
    // Digits read left to right in both languages: without the mark an Arabic layout
    // would show "99+" as "+99".
    shape.layout = const_cast<NumberAvatar*>(this)->create_pango_layout("\u200E" + *text);
    shape.layout->set_font_description(fontOf(const_cast<NumberAvatar&>(*this), 8, Pango::WEIGHT_BOLD));
    Pango::Rectangle ink;
    shape.layout->get_pixel_extents(ink, shape.logical);
    shape.width = std::max(12.0, shape.logical.get_width() + 6.0);
    shape.height = std::max(12.0, static_cast<double>(shape.logical.get_height()));
  }
  // At the top-trailing corner, 3 points up. A wide badge ("99+") grows away from the
  // circle rather than over the letter, and never past the avatar's own box: the avatar
  // grows with it (see the width below), so the badge cannot reach the next avatar.
  shape.leading = std::max(kWidth / 2.0 + kBadgeLetterGap, kWidth - shape.width);
  shape.top = -kBadgeOffset;
  return shape;
}

Gdk::Rectangle NumberAvatar::badgeBox() const {
  const BadgeShape shape = badgeShape();
  if (shape.width <= 0) return {};
  const bool rtl = get_direction() == Gtk::TEXT_DIR_RTL;
  const double x = rtl ? get_allocated_width() - shape.leading - shape.width : shape.leading;
  return {static_cast<int>(std::floor(x)), static_cast<int>(std::floor(shape.top)),
          static_cast<int>(std::ceil(shape.width)), static_cast<int>(std::ceil(shape.height))};
}

int NumberAvatar::widthWithBadge() const {
  const BadgeShape shape = badgeShape();
  return std::max(kWidth, static_cast<int>(std::ceil(shape.leading + shape.width)));
}

void NumberAvatar::drawBadge(const Cairo::RefPtr<Cairo::Context>& cr, double alpha) {
  const BadgeShape shape = badgeShape();
  if (shape.width <= 0) return;
  const bool rtl = get_direction() == Gtk::TEXT_DIR_RTL;
  const double bw = shape.width;
  const double bh = shape.height;
  const double x = rtl ? get_allocated_width() - shape.leading - bw : shape.leading;
  const double y = shape.top;
  CoverArt::roundedRectangle(cr, x, y, bw, bh, std::min(bw, bh) / 2);
  cr->set_source_rgba(kBadgeRed.red, kBadgeRed.green, kBadgeRed.blue, alpha);
  cr->fill();
  if (shape.layout) {
    const Pango::Rectangle& logical = shape.logical;
    cr->set_source_rgba(1, 1, 1, alpha);
    cr->move_to(x + (bw - logical.get_width()) / 2 - logical.get_x(), y + (bh - logical.get_height()) / 2 - logical.get_y());
    shape.layout->show_in_cairo_context(cr);
  }
}

void NumberAvatar::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Button::on_size_allocate(allocation);
  // The badge sticks out above the top-trailing corner; let it draw there.
  Gtk::Allocation clip = get_clip();
  Gtk::Allocation wider(allocation.get_x(), allocation.get_y() - kOverhang, allocation.get_width(),
                        allocation.get_height() + kOverhang);
  clip.join(wider);
  set_clip(clip);
}

Gtk::SizeRequestMode NumberAvatar::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_CONSTANT_SIZE; }
void NumberAvatar::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = widthWithBadge();
}
void NumberAvatar::get_preferred_height_vfunc(int& minimum, int& natural) const { minimum = natural = kHeight; }
void NumberAvatar::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  minimum = natural = widthWithBadge();
}
void NumberAvatar::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
  minimum = natural = kHeight;
}

// ---- AddNumberButton --------------------------------------------------------------------

AddNumberButton::AddNumberButton(CommandTable& commands) : m_commands(commands) {
  get_style_context()->add_class("quvo-add");
  set_relief(Gtk::RELIEF_NONE);
  keepKeyboardOff(*this);
  set_valign(Gtk::ALIGN_CENTER);
  setSymbol(m_symbol, "plus", 12);
  add(m_symbol);
  m_symbol.show();
  set_name("addNumber");
  setAccessible(*this, "Add a WhatsApp number", "");
}

void AddNumberButton::update(bool first) {
  setTooltip(*this, L::t(first ? "Add a second WhatsApp number" : "Add another WhatsApp number"));
}

void AddNumberButton::on_clicked() {
  if (!is_sensitive()) return;
  m_commands.run(Command::addNumber);
}

// ---- NumbersStrip -----------------------------------------------------------------------

NumbersStrip::NumbersStrip(Accounts& accounts, AppState& state, const Preferences& prefs, CommandTable& commands)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 3),
      m_accounts(accounts),
      m_state(state),
      m_prefs(prefs),
      m_commands(commands),
      m_add(commands) {
  ensureStyle();
  get_style_context()->add_class("quvo-bar");
  set_valign(Gtk::ALIGN_CENTER);
  set_halign(Gtk::ALIGN_CENTER);
  // Shown and hidden by the number count alone, also when the window shows everything.
  m_add.set_no_show_all(true);
  pack_start(m_add, Gtk::PACK_SHRINK);
  refresh();
  m_refresher.watch(m_accounts);
  m_refresher.watch(m_state);
}

int NumbersStrip::unreadFor(const AppState& state, const std::string& id) {
  if (state.dnd()) return 0;
  const auto& byAccount = state.unreadByAccount();
  const auto it = byAccount.find(id);
  return it == byAccount.end() ? 0 : it->second;
}

void NumbersStrip::refresh() {
  const auto& all = m_accounts.all();
  bool same = all.size() == m_avatars.size();
  for (std::size_t i = 0; same && i < all.size(); ++i) same = m_avatars[i]->account().id == all[i].id;
  if (!same) {
    for (NumberAvatar* avatar : m_avatars) remove(*avatar);
    m_avatars.clear();
    for (std::size_t i = 0; i < all.size(); ++i) {
      auto* avatar = Gtk::make_managed<NumberAvatar>(m_accounts, m_prefs, m_commands);
      pack_start(*avatar, Gtk::PACK_SHRINK);
      reorder_child(*avatar, static_cast<int>(i));
      avatar->show();
      m_avatars.push_back(avatar);
    }
    // The direction is the interface language's, fixed like the rest of the window.
    applyDirection(*this, interfaceDirection(m_prefs));
  }
  const std::string& activeID = m_accounts.activeID();
  for (std::size_t i = 0; i < all.size(); ++i) {
    m_avatars[i]->update(all[i], i, all[i].id == activeID, unreadFor(m_state, all[i].id));
  }
  m_add.update(all.size() == 1);
  const bool canAdd = all.size() < Accounts::kMaxNumbers;
  if (m_add.get_visible() != canAdd) m_add.set_visible(canAdd);
  const bool enabled = !disabledBy(m_state);
  if (get_sensitive() != enabled) set_sensitive(enabled);
}

}  // namespace quvo
