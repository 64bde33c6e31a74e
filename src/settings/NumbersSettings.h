#pragma once

#include "model/Account.h"
#include "model/CommandTable.h"
#include "settings/NumberMenuItems.h"
#include "settings/PaneForm.h"

#include <gtkmm.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace quvo {

class Accounts;
class AppState;
class Preferences;

// A number's round avatar in the Numbers pane: its initial in white on a 28-point circle
// of its colour. No ring and no badge: the row's detail line says which number shows and
// what is unread.
class NumberRowAvatar : public Gtk::DrawingArea {
 public:
  static constexpr int kSize = 28;

  NumberRowAvatar();
  void update(const Account& account);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::string m_color;
  std::string m_initial;
};

// One line of the numbers list: avatar, name, detail line, "Show" while the number is not
// the shown one, and the number's menu (the same as its toolbar avatar's) behind an
// ellipsis button. Rows hold no state of their own: the pane puts the number in place.
class NumberRow : public Gtk::Box {
 public:
  NumberRow(Accounts& accounts, const Preferences& prefs, CommandTable& commands);

  void update(const Account& account, std::size_t index, bool active, int unread);

  const Account& account() const { return m_account; }
  bool isActive() const { return m_active; }

  // The detail line: "Showing now" or the number's shortcut ("Ctrl+Super+2 to show"), then
  // the unread part and "first number" for the first one, joined by " · ", each part
  // isolated (U+2068 … U+2069) so the line reads in order in both directions.
  static std::string detailText(const Account& account, std::size_t index, bool active, int unread);

  // The parts, for tests.
  NumberRowAvatar& avatar() { return m_avatar; }
  Gtk::Label& name() { return m_name; }
  Gtk::Label& detail() { return m_detail; }
  Gtk::Button& showButton() { return m_show; }
  Gtk::Button& menuButton() { return m_more; }
  // The menu the ellipsis button opened last, if any.
  NumberMenuItems* menu() { return m_menu.get(); }

 private:
  void openMenu();

  Accounts& m_accounts;
  const Preferences& m_prefs;
  CommandTable& m_commands;
  Account m_account;
  std::size_t m_index = 0;
  bool m_active = false;
  int m_unread = 0;

  NumberRowAvatar m_avatar;
  Gtk::Box m_texts{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Label m_name;
  Gtk::Label m_detail;
  Gtk::Button m_show;
  Gtk::Button m_more;
  Gtk::Image m_moreImage;
  std::unique_ptr<NumberMenuItems> m_menu;
};

// The settings window's Numbers pane: the linked numbers with their colour, name and
// unread state, showing one, its menu (rename, colour, reload, start fresh, remove),
// linking another one, and how linking works. Every action is a command of the command
// table: the questions, and finding the number again when they are answered, belong to
// the number commands. The list follows the numbers and the run state whoever changes them.
class NumbersSettings : public PaneForm {
 public:
  NumbersSettings(Preferences& prefs, Accounts& accounts, AppState& state, CommandTable& commands);

  // The rows of the numbers in order (only as many as there are numbers).
  std::vector<NumberRow*> rows() const;
  // "Add a Second WhatsApp Number…" and its kin; hidden once four numbers exist.
  Gtk::Button& addButton() { return m_add; }
  Gtk::Label& addLabel() { return m_addLabel; }
  // Shown instead of the button at the limit.
  Gtk::Label& limitText() { return m_limit; }
  PaneSection& numbersSection() { return *m_numbers; }
  Gtk::Label& linkingText() { return m_linking; }
  Gtk::Label& linkingNote() { return m_linkingNote; }

  // The footer under the list, in the interface language.
  static std::string footerText();

 private:
  void buildNumbers();
  void buildLinking();
  void update();

  Accounts& m_accounts;
  AppState& m_state;
  CommandTable& m_commands;
  PaneSection* m_numbers = nullptr;
  // One row per possible number; those beyond the count are hidden with their list rows.
  std::vector<NumberRow*> m_rows;
  std::size_t m_shown = 0;
  Gtk::Box m_addRow{Gtk::ORIENTATION_HORIZONTAL, 0};
  Gtk::Button m_add;
  Gtk::Box m_addContent{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Image m_addImage;
  Gtk::Label m_addLabel;
  Gtk::Label m_limit;
  Gtk::Label m_linking;
  Gtk::Label m_linkingNote;
};

}  // namespace quvo
