#pragma once

#include "model/L.h"
#include "settings/ToolbarItems.h"
#include "support/ui/MainLoop.h"

#include <gtkmm.h>

namespace quvo::test {

// What every test of the toolbar views and the quick controls needs once: GTK started
// through its C interface, the C++ wrappers' own start, the interface texts and the style.
inline void startViews() {
  ensureGtk();
  Gtk::Main::init_gtkmm_internals();
  L::load();
  ToolbarItems::ensureStyle();
}

}  // namespace quvo::test
