#include "shell/PointerMenu.h"

#include "shell/LiveLabels.h"
#include "shell/MainWindowController.h"
#include "shell/MenuActions.h"

namespace quvo {

GtkPointerMenu::GtkPointerMenu(Glib::RefPtr<Gtk::Application> application, MenuActions& menus,
                               MainWindowController& mainWindow)
    : m_application(std::move(application)), m_menus(menus), m_mainWindow(mainWindow) {}

void GtkPointerMenu::popUp(const MenuSpec& menu) {
  Glib::RefPtr<Gio::Menu> model = m_menus.render(menu);
  // Made now, so in the interface language now: the live relabelling sweeps the menu bar
  // and the tray icon's menu, never this one.
  L::apply(model);
  m_popup = std::make_unique<Gtk::Menu>(model);
  m_popup->insert_action_group("app", m_application);
  m_menus.validateAll();
  Glib::RefPtr<Gdk::Window> window = m_mainWindow.window().get_window();
  if (!window) {
    m_popup->popup_at_pointer(nullptr);
    return;
  }
  m_popup->attach_to_widget(m_mainWindow.window());
  int x = 0, y = 0;
  Gdk::ModifierType mask;
  if (auto seat = window->get_display()->get_default_seat()) {
    if (auto pointer = seat->get_pointer()) window->get_device_position(pointer, x, y, mask);
  }
  m_popup->popup_at_rect(window, Gdk::Rectangle(x, y, 1, 1), Gdk::GRAVITY_NORTH_WEST, Gdk::GRAVITY_NORTH_WEST,
                         nullptr);
}

}  // namespace quvo
