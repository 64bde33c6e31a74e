#pragma once

#include <gtkmm.h>

namespace quvo {

// Small helpers the Appearance and General panes share on top of the pane form.
namespace PaneExtras {

// Sets the label's text in red (a failure the pane reports), keeping its font.
void red(Gtk::Label& label);

// A row of a section that comes and goes with the settings: made visible inside, and from
// now on shown or hidden only through `showRow` (a window's show_all leaves it alone). The
// whole row of the section's list goes, separator included.
void makeOptional(Gtk::Widget& row);
void showRow(Gtk::Widget& row, bool shown);
// Whether the row that holds `widget` is shown.
bool rowShown(Gtk::Widget& widget);

}  // namespace PaneExtras

}  // namespace quvo
