#pragma once

#include "shell/Menus.h"

#include <giomm.h>
#include <gtkmm.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quvo {

// Turns menu descriptions into GIO menu models on the application, with one action per
// command and argument. An action's enabled flag is its command's check and its Boolean
// state the check mark; titles and icons that the check changes are written back into
// the models. An activation runs the command through the command table, which checks it
// again first, so an item that became unavailable since its menu was drawn (locked,
// panic) does nothing.
class MenuActions {
 public:
  MenuActions(Glib::RefPtr<Gtk::Application> application, CommandTable& commands);
  ~MenuActions();
  MenuActions(const MenuActions&) = delete;
  MenuActions& operator=(const MenuActions&) = delete;

  // A new menu model for `spec`, registering the actions its items send.
  Glib::RefPtr<Gio::Menu> render(const MenuSpec& spec);
  // Fills the live submenus of that name again, where their contents changed; true when
  // they did.
  bool refill(const std::string& liveName, const MenuSpec& spec);
  // Drops what is known of the menus rendered so far (before the menus are built anew).
  void forgetMenus();

  // Validates every registered action and every item whose title or icon follows the state.
  void validateAll();
  // Runs the item's command as a click on it would, validation included.
  bool activate(const std::string& actionName);

  Glib::RefPtr<Gio::SimpleAction> action(const std::string& name) const;
  const MenuEntry* entry(const std::string& name) const;

  // The mark for a category chosen while nothing is blurred: GTK's menus have no mixed check.
  static constexpr const char* kMixedIcon = "checkbox-mixed-symbolic";

 private:
  struct Registered {
    Glib::RefPtr<Gio::SimpleAction> action;
    MenuEntry entry;
    bool stateful = false;
  };
  // An item whose title or icon validation rewrites, where it sits in a model.
  struct Slot {
    Glib::RefPtr<Gio::Menu> menu;
    int index = 0;
    MenuEntry entry;
    std::string live;
  };
  struct Live {
    std::vector<Glib::RefPtr<Gio::Menu>> menus;
    MenuSpec spec;
  };

  void renderInto(const Glib::RefPtr<Gio::Menu>& menu, const MenuSpec& spec, const std::string& live);
  void appendItem(const Glib::RefPtr<Gio::Menu>& menu, const MenuEntry& entry, const std::string& live);
  Registered& registerAction(const MenuEntry& entry);
  void apply(Registered& registered, const MenuCheck& check);
  void updateSlot(Slot& slot, const MenuCheck& check);
  void activated(const std::string& name);

  Glib::RefPtr<Gtk::Application> m_application;
  MenuCheck check(const MenuEntry& entry) const { return m_commands.check(entry.command, entry.args()); }

  CommandTable& m_commands;
  std::map<std::string, Registered> m_actions;
  std::vector<Slot> m_slots;
  std::map<std::string, Live> m_live;
};

// What an item's model holds as its icon: a themed name, or "color:#RRGGBB" for a number's dot.
Glib::RefPtr<Gio::Icon> menuIcon(const std::string& icon);

}  // namespace quvo
