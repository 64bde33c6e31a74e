#include "settings/NumberMenuItems.h"

#include "model/Accounts.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "settings/NumberImages.h"
#include "settings/ToolbarItems.h"

#include <gdk/gdk.h>
#include <glib.h>

#include <array>
#include <utility>

namespace quvo {

namespace {

struct PaletteName {
  std::string_view hex;
  const char* name;
};

constexpr std::array<PaletteName, 6> kPaletteNames = {{
    {"#00A884", "Green"},
    {"#4DABF7", "Blue"},
    {"#F783AC", "Pink"},
    {"#FFA94D", "Orange"},
    {"#B197FC", "Purple"},
    {"#69DB7C", "Lime"},
}};

constexpr int kDotSize = 12;

std::string upper(std::string_view text) {
  gchar* up = g_ascii_strup(text.data(), static_cast<gssize>(text.size()));
  std::string out = up ? up : std::string(text);
  g_free(up);
  return out;
}


}  // namespace

std::string ColorName::of(std::string_view hex) {
  const std::string key = upper(hex);
  for (const auto& entry : kPaletteNames) {
    if (entry.hex == key) return L::t(entry.name);
  }
  return std::string(hex);
}

NumberMenuItems::NumberMenuItems(Account account, Accounts& accounts, const Preferences& prefs,
                                 CommandTable& commands)
    : m_account(std::move(account)), m_accounts(accounts), m_commands(commands) {
  const std::string id = m_account.id;
  const std::string& name = m_account.name;
  // Each item gives its command for this number.
  auto give = [this, id](Command command) {
    return [this, id, command] { m_commands.run(command, CommandArgs{std::nullopt, id, {}}); };
  };

  if (id != m_accounts.activeID()) {
    addItem(L::fill(L::t("Show {}"), {name}), give(Command::selectNumber));
    auto* separator = Gtk::make_managed<Gtk::SeparatorMenuItem>();
    append(*separator);
    separator->show();
  }
  addItem(L::t("Rename…"), give(Command::renameNumber));

  Gtk::MenuItem& colour = addItem(L::t("Colour"), nullptr);
  for (std::string_view hex : Accounts::palette) {
    auto* item = Gtk::make_managed<Gtk::MenuItem>();
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    // Drawn at twice the pixels and shown at the item's size, so the dot stays round and
    // sharp on high-density screens too.
    auto pixbuf = NumberImages::dot(hex, kDotSize, 2);
    auto* image = Gtk::make_managed<Gtk::Image>();
    cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(pixbuf->gobj(), 2, nullptr);
    image->set(Cairo::RefPtr<Cairo::Surface>(new Cairo::Surface(surface, true)));
    auto* label = Gtk::make_managed<Gtk::Label>(ColorName::of(hex));
    label->set_xalign(0);
    row->pack_start(*image, Gtk::PACK_SHRINK);
    row->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
    item->add(*row);
    item->set_name(std::string(hex));
    const std::string chosen(hex);
    Accounts* accounts = &m_accounts;
    // Choosing the colour the number already has writes nothing (the registry checks).
    item->signal_activate().connect([accounts, id, chosen] { accounts->recolor(id, chosen); });
    m_colours.append(*item);
    item->show_all();
  }
  colour.set_submenu(m_colours);

  auto* separator = Gtk::make_managed<Gtk::SeparatorMenuItem>();
  append(*separator);
  separator->show();
  addItem(L::t("Reload"), give(Command::reloadNumber));
  addItem(L::t("Start Fresh (Sign In Again)…"), give(Command::startFresh));
  if (id != Accounts::kMainID) {
    addItem(L::fill(L::t("Remove {}…"), {name}), give(Command::removeNumber));
  }
  const auto direction = ToolbarItems::interfaceDirection(prefs);
  ToolbarItems::applyDirection(*this, direction);
  ToolbarItems::applyDirection(m_colours, direction);
}

Gtk::MenuItem& NumberMenuItems::addItem(const std::string& title, std::function<void()> action) {
  // Plain text: a number's name may hold underscores, which must not turn into mnemonics.
  auto* item = Gtk::make_managed<Gtk::MenuItem>(title, false);
  if (action) item->signal_activate().connect(std::move(action));
  append(*item);
  item->show();
  return *item;
}

}  // namespace quvo
