#include "settings/PaneExtras.h"

namespace quvo::PaneExtras {

namespace {
// The row of the section's list that holds `widget`, or the widget itself outside a list.
Gtk::Widget& listRowOf(Gtk::Widget& widget) {
  for (Gtk::Widget* w = &widget; w; w = w->get_parent()) {
    if (dynamic_cast<Gtk::ListBoxRow*>(w)) return *w;
  }
  return widget;
}
}  // namespace

void red(Gtk::Label& label) {
  Pango::AttrList attributes = label.get_attributes();
  if (!attributes.gobj()) attributes = Pango::AttrList();
  Pango::Attribute colour = Pango::Attribute::create_attr_foreground(0xE5E5, 0x4848, 0x4D4D);
  attributes.insert(colour);
  label.set_attributes(attributes);
}

void makeOptional(Gtk::Widget& row) {
  row.show_all();
  listRowOf(row).set_no_show_all(true);
}

void showRow(Gtk::Widget& row, bool shown) {
  Gtk::Widget& listRow = listRowOf(row);
  if (listRow.get_visible() != shown) listRow.set_visible(shown);
}

bool rowShown(Gtk::Widget& row) { return listRowOf(row).get_visible(); }

}  // namespace quvo::PaneExtras
