/*
 * Builds GIO menus out of menu entries and keeps them in step with what the command table answers.
 * Rendering registers an action for each new action name and appends the items; an entry whose
 * title or icon can change also leaves a slot holding its model and index. Validation asks the
 * table again, writes enabled flags and check marks into the actions, and rewrites the items
 * behind the slots. A click passes from the GIO action to activated(), which checks, runs the
 * command and validates once more.
 */
#include "shell/MenuActions.h"

#include "platform/SelfTranslating.h"
#include "settings/NumberImages.h"

#include <gio/gio.h>

#include <utility>

namespace quvo {

namespace {

constexpr int kDotSize = 14;

// Menus read an underscore as a mnemonic mark; the user's own text shows it as typed.
std::string literalLabel(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    // A doubled underscore is drawn as a single one, so "a_b" is stored as "a__b".
    if (c == '_') out += '_';
  }
  return out;
}

// Items whose title or icon follows the state, not only their check mark.
bool followsState(const MenuEntry& e) {
  // The first four get a title from validation and toggleCategory can get the mixed icon. A
  // command whose check begins to set a title has to be listed here too, or its items keep the
  // title they were rendered with.
  switch (e.command) {
    case Command::toggleClear:
    case Command::coverNow:
    case Command::lockNow:
    case Command::toggleHiddenChats:
    case Command::toggleCategory:
      return true;
    default:
      return false;
  }
}

// Gives an empty string for an item without a label. GLib hands over a copy of the text, hence the
// g_free.
std::string labelAt(GMenuModel* model, int index) {
  gchar* label = nullptr;
  std::string text;
  if (g_menu_model_get_item_attribute(model, index, G_MENU_ATTRIBUTE_LABEL, "s", &label)) {
    text = label;
    g_free(label);
  }
  return text;
}

}  // namespace

Glib::RefPtr<Gio::Icon> menuIcon(const std::string& icon) {
  if (icon.empty()) return {};
  // The prefix is six characters long, so "color:#112233" asks for a dot in "#112233". Glib::wrap
  // takes over a reference, so one is added for it while `dot` releases its own.
  if (icon.rfind("color:", 0) == 0) {
    auto dot = NumberImages::dot(icon.substr(6), kDotSize);
    if (!dot) return {};
    return Glib::wrap(G_ICON(g_object_ref(dot->gobj())));
  }
  return Gio::ThemedIcon::create(icon);
}

MenuActions::MenuActions(Glib::RefPtr<Gtk::Application> application, CommandTable& commands)
    : m_application(std::move(application)), m_commands(commands) {}

MenuActions::~MenuActions() {
  // The activate handlers captured this object's address, so the actions leave the application
  // before it goes.
  for (auto& [name, registered] : m_actions) m_application->remove_action(name);
}

Glib::RefPtr<Gio::Menu> MenuActions::render(const MenuSpec& spec) {
  auto menu = Gio::Menu::create();
  renderInto(menu, spec, {});
  return menu;
}

void MenuActions::renderInto(const Glib::RefPtr<Gio::Menu>& menu, const MenuSpec& spec, const std::string& live) {
  // Separators become sections, which is how GIO menus draw them.
  std::vector<std::vector<const MenuEntry*>> groups(1);
  for (const MenuEntry& e : spec) {
    if (e.kind == MenuEntry::Kind::separator) {
      // Leading, doubled and trailing separators leave no empty section: A, ---, ---, B, --- gives
      // the groups {A} and {B}, the empty last one being dropped after the loop.
      if (!groups.back().empty()) groups.emplace_back();
      continue;
    }
    groups.back().push_back(&e);
  }
  if (groups.back().empty()) groups.pop_back();
  if (groups.size() <= 1) {
    if (!groups.empty()) {
      for (const MenuEntry* e : groups.front()) appendItem(menu, *e, live);
    }
    return;
  }
  for (const auto& group : groups) {
    auto section = Gio::Menu::create();
    for (const MenuEntry* e : group) appendItem(section, *e, live);
    menu->append_section(section);
  }
}

void MenuActions::appendItem(const Glib::RefPtr<Gio::Menu>& menu, const MenuEntry& entry, const std::string& live) {
  GMenuItem* item = g_menu_item_new(entry.literal ? literalLabel(entry.title).c_str() : entry.title.c_str(), nullptr);
  if (entry.literal) g_menu_item_set_attribute(item, kLiteralKey, "b", TRUE);
  if (auto icon = menuIcon(entry.icon)) g_menu_item_set_icon(item, icon->gobj());

  // Entries inside a live submenu carry that submenu's name, while the item that opens it keeps
  // the outer name. A refill can then drop the slots of the contents without losing the opener's.
  std::string childLive = live;
  if (entry.hasSubmenu) {
    auto submenu = Gio::Menu::create();
    if (!entry.liveSubmenu.empty()) {
      childLive = entry.liveSubmenu;
      Live& known = m_live[entry.liveSubmenu];
      known.menus.push_back(submenu);
      known.spec = entry.submenu;
    }
    renderInto(submenu, entry.submenu, childLive);
    g_menu_item_set_submenu(item, G_MENU_MODEL(submenu->gobj()));
  }
  if (entry.command != Command::none) {
    registerAction(entry);
    const std::string detailed = "app." + Menus::actionName(entry);
    g_menu_item_set_detailed_action(item, detailed.c_str());
  }
  const int index = static_cast<int>(g_menu_model_get_n_items(G_MENU_MODEL(menu->gobj())));
  g_menu_append_item(menu->gobj(), item);
  g_object_unref(item);
  if (followsState(entry)) {
    Slot slot{menu, index, entry, live};
    // The item was appended with its plain title; this puts the current one in at once, before any
    // validation round.
    updateSlot(slot, check(entry));
    m_slots.push_back(std::move(slot));
  }
}

MenuActions::Registered& MenuActions::registerAction(const MenuEntry& entry) {
  const std::string name = Menus::actionName(entry);
  auto found = m_actions.find(name);
  if (found != m_actions.end()) {
    found->second.entry = entry;  // the newest argument (a tag worked out again)
    return found->second;
  }
  const MenuCheck initial = check(entry);
  Registered registered;
  registered.entry = entry;
  registered.stateful = initial.state.has_value();
  // A GIO Boolean has no third value, so a mixed state starts as off. Whether the action has a
  // state at all is settled here, by the first entry registered under the name.
  registered.action = registered.stateful ? Gio::SimpleAction::create_bool(name, initial.state == MenuCheck::State::on)
                                          : Gio::SimpleAction::create(name);
  registered.action->set_enabled(initial.enabled);
  // With a handler connected, GIO no longer toggles a Boolean action by itself; its check mark
  // moves only when apply() sets it.
  registered.action->signal_activate().connect([this, name](const Glib::VariantBase&) { activated(name); });
  m_application->add_action(registered.action);
  if (!entry.accels.empty()) {
    m_application->set_accels_for_action("app." + name,
                                         std::vector<Glib::ustring>(entry.accels.begin(), entry.accels.end()));
  }
  return m_actions.emplace(name, std::move(registered)).first->second;
}

bool MenuActions::refill(const std::string& liveName, const MenuSpec& spec) {
  auto found = m_live.find(liveName);
  if (found == m_live.end() || found->second.spec == spec) return false;
  found->second.spec = spec;
  // Slots of the old contents must go before the models are filled again, because their indexes
  // would point at unrelated new items.
  std::erase_if(m_slots, [&liveName](const Slot& slot) { return slot.live == liveName; });
  // A copy, since rendering can add to the list of live menus while this loop runs.
  const auto menus = found->second.menus;
  for (const auto& menu : menus) {
    menu->remove_all();
    renderInto(menu, spec, liveName);
  }
  return true;
}

void MenuActions::forgetMenus() {
  m_slots.clear();
  m_live.clear();
}

void MenuActions::apply(Registered& registered, const MenuCheck& check) {
  if (registered.action->get_enabled() != check.enabled) registered.action->set_enabled(check.enabled);
  // A check without a state leaves the last check mark standing. Mixed counts as off here;
  // updateSlot() shows it through the icon instead.
  if (registered.stateful && check.state) {
    const bool on = *check.state == MenuCheck::State::on;
    bool current = false;
    registered.action->get_state(current);
    if (current != on) registered.action->set_state(Glib::Variant<bool>::create(on));
  }
}

void MenuActions::updateSlot(Slot& slot, const MenuCheck& check) {
  GMenuModel* model = G_MENU_MODEL(slot.menu->gobj());
  if (slot.index >= g_menu_model_get_n_items(model)) return;
  std::string icon = slot.entry.icon;
  if (check.state == MenuCheck::State::mixed) icon = kMixedIcon;
  const bool retitle = check.title && labelAt(model, slot.index) != *check.title;

  GVariant* shownIcon = g_menu_model_get_item_attribute_value(model, slot.index, G_MENU_ATTRIBUTE_ICON, nullptr);
  auto wanted = menuIcon(icon);
  GVariant* wantedIcon = wanted ? g_icon_serialize(wanted->gobj()) : nullptr;
  bool reicon = false;
  if (shownIcon || wantedIcon) reicon = !shownIcon || !wantedIcon || !g_variant_equal(shownIcon, wantedIcon);
  if (shownIcon) g_variant_unref(shownIcon);
  if (wantedIcon) g_variant_unref(wantedIcon);
  // Writing to the model makes the menus bound to it redraw the item, so an unchanged one is left
  // alone.
  if (!retitle && !reicon) return;

  // A GIO menu cannot edit an item in place. The copy keeps the action, submenu and other
  // attributes, and going back in at the same index keeps the other slots' indexes right.
  GMenuItem* item = g_menu_item_new_from_model(model, slot.index);
  if (retitle) g_menu_item_set_label(item, check.title->c_str());
  if (reicon) g_menu_item_set_icon(item, wanted ? wanted->gobj() : nullptr);
  g_menu_remove(slot.menu->gobj(), slot.index);
  g_menu_insert_item(slot.menu->gobj(), slot.index, item);
  g_object_unref(item);
}

void MenuActions::validateAll() {
  for (auto& [name, registered] : m_actions) apply(registered, check(registered.entry));
  for (Slot& slot : m_slots) updateSlot(slot, check(slot.entry));
}

// True means that the action exists, not that the command ran: a failed check still gives true.
bool MenuActions::activate(const std::string& actionName) {
  auto found = m_actions.find(actionName);
  if (found == m_actions.end()) return false;
  activated(actionName);
  return true;
}

void MenuActions::activated(const std::string& name) {
  auto found = m_actions.find(name);
  if (found == m_actions.end()) return;
  // A copy: the command may rebuild the menus and with them this registry's entries.
  const MenuEntry entry = found->second.entry;
  const MenuCheck now = check(entry);
  apply(found->second, now);
  if (!now.enabled) return;
  m_commands.run(entry.command, entry.args());
  // What the command changed outside the settings and the run state (spell checking) shows
  // at once; what it changed in them is validated again by the apply that follows.
  validateAll();
}

Glib::RefPtr<Gio::SimpleAction> MenuActions::action(const std::string& name) const {
  auto found = m_actions.find(name);
  return found == m_actions.end() ? Glib::RefPtr<Gio::SimpleAction>() : found->second.action;
}

// The pointer stays valid while later actions are registered, since a std::map does not move its
// nodes, but a new rendering can replace the entry it points to.
const MenuEntry* MenuActions::entry(const std::string& name) const {
  auto found = m_actions.find(name);
  return found == m_actions.end() ? nullptr : &found->second.entry;
}

}  // namespace quvo
