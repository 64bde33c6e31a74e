#pragma once

#include "model/L.h"
#include "settings/ToolbarItems.h"
#include "support/ui/MainLoop.h"

#include <gtkmm.h>

#include <filesystem>

namespace quvo::test {

// Where tests leave pictures for a person to look at: test-artefacts/ in the build folder.
inline std::filesystem::path artefacts() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  auto dir = (ec ? std::filesystem::current_path() : exe.parent_path().parent_path()) / "test-artefacts";
  std::filesystem::create_directories(dir, ec);
  return dir;
}

// What every test of the toolbar views and the quick controls needs once: GTK started
// through its C interface, the C++ wrappers' own start, the interface texts and the style.
inline void startViews() {
  ensureGtk();
  Gtk::Main::init_gtkmm_internals();
  L::load();
  ToolbarItems::ensureStyle();
}

}  // namespace quvo::test
