#pragma once

#include "model/Account.h"
#include "model/CommandTable.h"

#include <gtkmm.h>

#include <functional>
#include <string>
#include <string_view>

namespace quvo {

class Accounts;
class Preferences;

// The display name of a number colour: the palette's colours by name (translated), any
// other text unchanged.
namespace ColorName {
std::string of(std::string_view hex);
}

// The menu of one number: show it, rename it, give it another colour, reload its page,
// start it fresh, remove it. It is the context menu of the number's avatar in the toolbar
// and the menu of its row in the Numbers settings. Titles are translated and name the
// number; every command goes through the command table.
class NumberMenuItems : public Gtk::Menu {
 public:
  NumberMenuItems(Account account, Accounts& accounts, const Preferences& prefs, CommandTable& commands);

  const Account& account() const { return m_account; }
  Gtk::Menu& colours() { return m_colours; }

 private:
  Gtk::MenuItem& addItem(const std::string& title, std::function<void()> action);

  Account m_account;
  Accounts& m_accounts;
  CommandTable& m_commands;
  Gtk::Menu m_colours;
};

}  // namespace quvo
