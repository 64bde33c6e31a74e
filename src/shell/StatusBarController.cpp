#include "shell/StatusBarController.h"

#include "model/AppState.h"
#include "model/L.h"

#include <gtkmm/menu.h>
#include <libayatana-appindicator/app-indicator.h>

#include <string>

namespace quvo {

AyatanaStatusItem::AyatanaStatusItem(const std::string& id)
    : m_indicator(app_indicator_new(id.c_str(), StatusBarController::kClearIcon,
                                    APP_INDICATOR_CATEGORY_COMMUNICATIONS)) {
  app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_ACTIVE);
}

AyatanaStatusItem::~AyatanaStatusItem() {
  app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_PASSIVE);
  // Unregisters the item and its menu from the bus and lets go of the menu; only then is
  // the menu destroyed, so the exported menu never points at a dead widget.
  g_object_unref(m_indicator);
  m_menu.reset();
}

void AyatanaStatusItem::setIcon(const std::string& iconName, const std::string& description) {
  app_indicator_set_icon_full(m_indicator, iconName.c_str(), description.c_str());
}

void AyatanaStatusItem::setLabel(const std::string& label) {
  // The guide is what a host sizes the label by; the label itself keeps the panel from
  // reserving room for a count that is not there.
  app_indicator_set_label(m_indicator, label.c_str(), label.c_str());
}

void AyatanaStatusItem::setTooltip(const std::string& tooltip) {
  app_indicator_set_title(m_indicator, tooltip.c_str());
}

void AyatanaStatusItem::setMenu(const Glib::RefPtr<Gio::MenuModel>& model,
                                const Glib::RefPtr<Gio::ActionGroup>& actions) {
  std::unique_ptr<Gtk::Menu> menu;
  if (model) {
    menu = std::make_unique<Gtk::Menu>(model);
    // The menu lives in a pop-up window of its own, outside the application's windows,
    // so the "app." actions are found only when given to it.
    if (actions) menu->insert_action_group("app", actions);
  }
  app_indicator_set_menu(m_indicator, menu ? menu->gobj() : nullptr);
  // The indicator has moved to the new menu; the old one can go.
  m_menu = std::move(menu);
}

StatusBarController::StatusBarController(const AppState& state, MenuFactory makeMenu,
                                         Glib::RefPtr<Gio::ActionGroup> actions, ItemFactory makeItem)
    : m_state(state),
      m_makeMenu(std::move(makeMenu)), m_actions(std::move(actions)), m_makeItem(std::move(makeItem)) {
  if (!m_makeItem) m_makeItem = [] { return std::make_unique<AyatanaStatusItem>(QUVO_APP_ID); };
}

StatusBarController::~StatusBarController() = default;

void StatusBarController::setVisible(bool visible) {
  if (visible == this->visible()) return;
  if (!visible) {
    m_item.reset();
    m_model.reset();
    return;
  }
  auto item = m_makeItem();
  if (!item) return;
  m_model = m_makeMenu ? m_makeMenu() : Glib::RefPtr<Gio::MenuModel>();
  item->setMenu(m_model, m_actions);
  m_item = std::move(item);
  refresh();
}

void StatusBarController::refresh() {
  if (!m_item) return;
  const StatusLook shown = look(m_state);
  m_item->setIcon(shown.icon, L::t("Quvo"));
  m_item->setLabel(shown.label);
  m_item->setTooltip(shown.tooltip);
}

void StatusBarController::setMenu(Glib::RefPtr<Gio::MenuModel> model) {
  if (!m_item) return;
  m_model = std::move(model);
  m_item->setMenu(m_model, m_actions);
}

StatusLook StatusBarController::look(const AppState& state) {
  StatusLook look;
  if (state.locked()) {
    look.icon = kLockedIcon;
  } else if (state.blurring()) {
    look.icon = kBlurringIcon;
  } else {
    look.icon = kClearIcon;
  }
  const int unread = state.unread();
  if (unread >= 1) {
    const std::string count = std::to_string(unread);
    look.label = " " + count;
    look.tooltip = L::fill(L::t("Quvo — {} unread"), {count});
  } else {
    look.tooltip = L::t("Quvo");
  }
  return look;
}

}  // namespace quvo
