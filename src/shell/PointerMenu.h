#pragma once

#include "shell/Menus.h"

#include <gtkmm.h>

#include <memory>

namespace quvo {

class MainWindowController;
class MenuActions;

// Pops a menu up where the pointer is. Buttons that reach Quvo as page messages or
// toolbar clicks have no menu of their own to open.
class PointerMenu {
 public:
  virtual ~PointerMenu() = default;
  virtual void popUp(const MenuSpec& menu) = 0;
};

// The real one: the menu is rendered on the application's actions, so its items run and
// are checked like every other menu's, and it opens over the main window at the pointer.
class GtkPointerMenu final : public PointerMenu {
 public:
  GtkPointerMenu(Glib::RefPtr<Gtk::Application> application, MenuActions& menus, MainWindowController& mainWindow);
  GtkPointerMenu(const GtkPointerMenu&) = delete;
  GtkPointerMenu& operator=(const GtkPointerMenu&) = delete;

  void popUp(const MenuSpec& menu) override;

 private:
  Glib::RefPtr<Gtk::Application> m_application;
  MenuActions& m_menus;
  MainWindowController& m_mainWindow;
  std::unique_ptr<Gtk::Menu> m_popup;
};

}  // namespace quvo
