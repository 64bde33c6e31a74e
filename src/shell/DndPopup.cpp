#include "shell/DndPopup.h"

#include "shell/Menus.h"
#include "shell/PointerMenu.h"

namespace quvo {

DndPopup::DndPopup(const AppServices& services, PointerMenu& pointerMenu)
    : m_services(services), m_pointerMenu(pointerMenu) {
  m_registration = services.commands.add(Command::popUpDoNotDisturb, [this](const CommandArgs&) { popUp(); });
}

void DndPopup::popUp() {
  const MenuEntry dnd = Menus::dndItem(m_services);
  if (!dnd.hasSubmenu) return;
  // The page's button reaches Quvo as a script message, with no GTK event to place the
  // menu by: it opens where the pointer is over the window.
  m_pointerMenu.popUp(dnd.submenu);
}

}  // namespace quvo
