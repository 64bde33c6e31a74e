#pragma once

#include "model/Account.h"
#include "model/CommandTable.h"
#include "settings/NumberImages.h"
#include "settings/NumberMenuItems.h"
#include "settings/ToolbarItems.h"

#include <gtkmm.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quvo {

class Accounts;
class AppState;
class Preferences;

// One number's round avatar: its initial on its colour, a ring while it is the shown
// number, an unread badge, and its menu on a right click. A click shows the number.
class NumberAvatar : public Gtk::Button {
 public:
  static constexpr int kWidth = 26;
  static constexpr int kHeight = 24;

  NumberAvatar(Accounts& accounts, const Preferences& prefs, CommandTable& commands);

  void update(const Account& account, std::size_t index, bool active, int unread);

  const Account& account() const { return m_account; }
  std::size_t index() const { return m_index; }
  bool isActive() const { return m_active; }
  int unread() const { return m_unread; }
  // The badge's text: none without a badge, "" for the plain dot of unread messages
  // without a count, else the count ("99+" from 100 on).
  std::optional<std::string> badge() const { return badgeFor(m_unread); }
  // The menu shown by the last right click, if any.
  NumberMenuItems* menu() { return m_menu.get(); }

  static std::optional<std::string> badgeFor(int unread);
  // The circle and letter colours of an avatar on `background`: the shown number's in full
  // colour with a black or white letter, whichever its colour's luminance calls for; the
  // others faded. Every letter has at least 4.5 contrast to its circle, hovered or not.
  static NumberImages::AvatarLook lookFor(const RgbColor& colour, bool active, bool hover, const RgbColor& background);
  static std::string helpText(const Account& account, std::size_t index, bool active, int unread);

  // Where the badge is drawn, in the avatar's own coordinates (empty without a badge): at
  // the top-trailing corner, off the letter and inside the avatar's width, which grows for
  // a wide badge so that no badge reaches a neighbouring avatar.
  Gdk::Rectangle badgeBox() const;
  // The circle's centre across: in the leading 26 points.
  double circleX() const;

  // Opens the number's menu at the pointer (what a right click does).
  void popupMenu(const GdkEvent* trigger);

 protected:
  void on_clicked() override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  bool on_button_press_event(GdkEventButton* event) override;
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;

 private:
  struct BadgeShape {
    double width = 0;  // 0: no badge
    double height = 0;
    double leading = 0;  // from the leading edge of the avatar
    double top = 0;
    Glib::RefPtr<Pango::Layout> layout;
    Pango::Rectangle logical;
  };
  BadgeShape badgeShape() const;
  int widthWithBadge() const;
  void drawBadge(const Cairo::RefPtr<Cairo::Context>& cr, double alpha);

  Accounts& m_accounts;
  const Preferences& m_prefs;
  CommandTable& m_commands;
  Account m_account;
  std::size_t m_index = 0;
  bool m_active = false;
  int m_unread = 0;
  std::unique_ptr<NumberMenuItems> m_menu;
};

// The plus that links another number.
class AddNumberButton : public Gtk::Button {
 public:
  explicit AddNumberButton(CommandTable& commands);
  void update(bool first);

 protected:
  void on_clicked() override;

 private:
  CommandTable& m_commands;
  Gtk::Image m_symbol;
};

// The toolbar strip of number avatars with the add button.
class NumbersStrip : public Gtk::Box {
 public:
  NumbersStrip(Accounts& accounts, AppState& state, const Preferences& prefs, CommandTable& commands);

  const std::vector<NumberAvatar*>& avatars() const { return m_avatars; }
  AddNumberButton& addButton() { return m_add; }

  // A number's unread value as shown: 0 during Do Not Disturb, else what its page
  // reported (negative: unread without a count), 0 when it reported nothing.
  static int unreadFor(const AppState& state, const std::string& id);

  void refresh();

 private:
  Accounts& m_accounts;
  AppState& m_state;
  const Preferences& m_prefs;
  CommandTable& m_commands;
  std::vector<NumberAvatar*> m_avatars;
  AddNumberButton m_add;
  ToolbarItems::Refresher m_refresher{[this] { refresh(); }};
};

}  // namespace quvo
