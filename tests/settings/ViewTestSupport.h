#pragma once

#include "model/L.h"
#include "settings/ToolbarItems.h"
#include "support/ui/MainLoop.h"

#include <gtkmm.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quvo::test {

// The items of a menu as their labels ("-" for a separator).
inline std::vector<std::string> titles(Gtk::Menu& menu) {
  std::vector<std::string> out;
  for (Gtk::Widget* child : menu.get_children()) {
    if (dynamic_cast<Gtk::SeparatorMenuItem*>(child)) {
      out.push_back("-");
    } else if (auto* item = dynamic_cast<Gtk::MenuItem*>(child)) {
      out.push_back(item->get_label());
    }
  }
  return out;
}

// The item of a menu with that label; null when there is none.
inline Gtk::MenuItem* itemNamed(Gtk::Menu& menu, const std::string& label) {
  for (Gtk::Widget* child : menu.get_children()) {
    auto* item = dynamic_cast<Gtk::MenuItem*>(child);
    if (item && !dynamic_cast<Gtk::SeparatorMenuItem*>(child) && item->get_label() == label) return item;
  }
  return nullptr;
}

// The pop-up menu on screen, waited for up to `seconds`; null when none comes.
inline Gtk::Menu* shownPopupMenu(double seconds = kWaitSeconds) {
  Gtk::Menu* shown = nullptr;
  spinUntil(
      [&] {
        for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
          auto* menu = dynamic_cast<Gtk::Menu*>(window->get_child());
          if (menu && menu->get_mapped()) shown = menu;
        }
        return shown != nullptr;
      },
      seconds);
  return shown;
}

// The labels of a menu's items, without its separators.
inline std::vector<std::string> itemLabels(Gtk::Menu& menu) {
  std::vector<std::string> out = titles(menu);
  std::erase(out, "-");
  return out;
}

// Where tests leave pictures for a person to look at: test-artefacts/ in the build folder.
inline std::filesystem::path artefacts() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  auto dir = (ec ? std::filesystem::current_path() : exe.parent_path().parent_path()) / "test-artefacts";
  std::filesystem::create_directories(dir, ec);
  return dir;
}

// What every test of the toolbar views and the quick controls needs once: GTK started
// through its C interface, the C++ wrappers' own start and the style. The interface texts
// are each test's own: it loads them on its own stores (L::load).
inline void startViews() {
  ensureGtk();
  Gtk::Main::init_gtkmm_internals();
  ToolbarItems::ensureStyle();
}

}  // namespace quvo::test
