#pragma once

#include <giomm/actiongroup.h>
#include <giomm/menumodel.h>

#include <functional>
#include <memory>
#include <string>

typedef struct _AppIndicator AppIndicator;

namespace Gtk {
class Menu;
}

namespace quvo {

class AppState;

// What the menu-bar item shows for a run state.
struct StatusLook {
  std::string icon;     // an icon name of the desktop's icon theme
  std::string label;    // shown beside the icon: " 12", or "" without a count
  std::string tooltip;  // the item's title, which hosts show as its tooltip

  bool operator==(const StatusLook&) const = default;
};

// One item in the desktop's status area (the panel's tray of application indicators).
class StatusItem {
 public:
  virtual ~StatusItem() = default;
  // The icon by its theme name, with the description screen readers give for it.
  virtual void setIcon(const std::string& iconName, const std::string& description) = 0;
  virtual void setLabel(const std::string& label) = 0;
  virtual void setTooltip(const std::string& tooltip) = 0;
  // The menu the item opens; its actions are looked up in `actions` under the prefix "app".
  virtual void setMenu(const Glib::RefPtr<Gio::MenuModel>& model, const Glib::RefPtr<Gio::ActionGroup>& actions) = 0;
};

// The item as an application indicator (StatusNotifierItem on the session bus, with its
// menu exported over com.canonical.dbusmenu). Without a watcher on the bus it neither
// shows nor complains.
class AyatanaStatusItem final : public StatusItem {
 public:
  explicit AyatanaStatusItem(const std::string& id);
  // Turns the item passive first, so a host drops it at once rather than when it notices
  // that the object went away.
  ~AyatanaStatusItem() override;
  AyatanaStatusItem(const AyatanaStatusItem&) = delete;
  AyatanaStatusItem& operator=(const AyatanaStatusItem&) = delete;

  void setIcon(const std::string& iconName, const std::string& description) override;
  void setLabel(const std::string& label) override;
  void setTooltip(const std::string& tooltip) override;
  void setMenu(const Glib::RefPtr<Gio::MenuModel>& model, const Glib::RefPtr<Gio::ActionGroup>& actions) override;

 private:
  AppIndicator* m_indicator = nullptr;
  // The indicator only holds a reference to its menu, and a menu is never freed while
  // GTK keeps its pop-up window: the item destroys the menus it made.
  std::unique_ptr<Gtk::Menu> m_menu;
};

// The optional menu-bar item: whether Quvo is locked, blurring or showing everything, and
// the unread count over all numbers.
class StatusBarController {
 public:
  using MenuFactory = std::function<Glib::RefPtr<Gio::MenuModel>()>;
  using ItemFactory = std::function<std::unique_ptr<StatusItem>()>;

  // The icon names standing in for the symbols the item shows: "lock.fill",
  // "eye.slash.fill" and "bubble.left.fill". They are looked up by the panel, which knows
  // nothing of Quvo's own symbols, so they come from the standard icon theme.
  static constexpr const char* kLockedIcon = "changes-prevent-symbolic";
  static constexpr const char* kBlurringIcon = "view-conceal-symbolic";
  static constexpr const char* kClearIcon = "user-available-symbolic";

  // `makeMenu` builds the item's menu each time the item is made; `actions` carries the
  // "app." actions its entries name. `makeItem` defaults to an application indicator.
  StatusBarController(const AppState& state, MenuFactory makeMenu, Glib::RefPtr<Gio::ActionGroup> actions,
                      ItemFactory makeItem = {});
  ~StatusBarController();
  StatusBarController(const StatusBarController&) = delete;
  StatusBarController& operator=(const StatusBarController&) = delete;

  // Shows the item (made once, with a fresh menu) or removes it. Repeating either does
  // nothing.
  void setVisible(bool visible);
  bool visible() const { return m_item != nullptr; }
  // Brings the item's icon, label and tooltip in line with the shared run state; nothing
  // while the item is hidden.
  void refresh();

  // Replaces the shown item's menu, for a change of language. While the item is hidden
  // nothing is kept: showing it builds a fresh menu anyway.
  void setMenu(Glib::RefPtr<Gio::MenuModel> model);
  // The shown item's menu; null while hidden.
  Glib::RefPtr<Gio::MenuModel> menuModel() const { return m_model; }
  // The shown item; null while hidden.
  StatusItem* item() const { return m_item.get(); }

  // The look for a run state: locked wins over blurring; the count shows from one unread
  // message up (a negative count is unread without a number, and shows none).
  static StatusLook look(const AppState& state);

 private:
  const AppState& m_state;
  MenuFactory m_makeMenu;
  Glib::RefPtr<Gio::ActionGroup> m_actions;
  ItemFactory m_makeItem;
  std::unique_ptr<StatusItem> m_item;
  Glib::RefPtr<Gio::MenuModel> m_model;
};

}  // namespace quvo
