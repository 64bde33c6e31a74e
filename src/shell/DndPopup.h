#pragma once

#include "model/AppServices.h"
#include "model/CommandTable.h"

#include <gtkmm.h>

#include <memory>

namespace quvo {

class MainWindowController;
class MenuActions;

// The page's Do Not Disturb button: pops the Do Not Disturb choices up where the pointer
// is. Owns "popUpDoNotDisturb".
class DndPopup {
 public:
  DndPopup(Glib::RefPtr<Gtk::Application> application, const AppServices& services, MenuActions& menus,
           MainWindowController& mainWindow);
  DndPopup(const DndPopup&) = delete;
  DndPopup& operator=(const DndPopup&) = delete;

  void popUp();

 private:
  Glib::RefPtr<Gtk::Application> m_application;
  const AppServices& m_services;
  MenuActions& m_menus;
  MainWindowController& m_mainWindow;
  std::unique_ptr<Gtk::Menu> m_popup;
  CommandTable::Registration m_registration;
};

}  // namespace quvo
