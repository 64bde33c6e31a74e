#include "shell/DndPopup.h"

#include "shell/MainWindowController.h"
#include "shell/MenuActions.h"
#include "shell/Menus.h"

namespace quvo {

DndPopup::DndPopup(Glib::RefPtr<Gtk::Application> application, const AppServices& services, MenuActions& menus,
                   MainWindowController& mainWindow)
    : m_application(std::move(application)), m_services(services), m_menus(menus), m_mainWindow(mainWindow) {
  m_registration = services.commands.add(Command::popUpDoNotDisturb, [this](const CommandArgs&) { popUp(); });
}

void DndPopup::popUp() {
  const MenuEntry dnd = Menus::dndItem(m_services);
  if (!dnd.hasSubmenu) return;
  m_popup = std::make_unique<Gtk::Menu>(m_menus.render(dnd.submenu));
  m_popup->insert_action_group("app", m_application);
  m_menus.validateAll();
  // The page's button reaches Quvo as a script message, with no GTK event to place the
  // menu by: it opens where the pointer is over the window.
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
