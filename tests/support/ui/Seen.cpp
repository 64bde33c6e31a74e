/*
 * Describes the toplevel windows GTK knows in this process, and the default pointer, as text. Each
 * function takes a fresh list from gtk_window_list_toplevels, filters it and builds strings from
 * it, so nothing is kept between calls. The list belongs to the caller but the windows in it do
 * not, so only the list is freed.
 */
#include "support/ui/Seen.h"

#include <gtk/gtk.h>

namespace quvo::test {

namespace {

// The quotes tell a real title from the fallback: a null or empty title gives the bare GObject
// type name, such as GtkWindow.
std::string nameOf(GtkWindow* window) {
  const char* title = gtk_window_get_title(window);
  if (title && *title) return std::string("'") + title + "'";
  return G_OBJECT_TYPE_NAME(window);
}

bool shown(GtkWindow* window) {
  return gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_widget_get_mapped(GTK_WIDGET(window));
}

}  // namespace

std::string focusSeen() {
  std::string out = "windows:";
  GList* windows = gtk_window_list_toplevels();
  bool any = false;
  for (GList* item = windows; item; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    // Popovers, menus and tooltips live in toplevels of their own; only the shown ones tell.
    if (!shown(window) && gtk_window_get_window_type(window) == GTK_WINDOW_POPUP) continue;
    // The comma depends on `any`, so a skipped window leaves no stray one: "windows: 'Main'
    // (active), GtkWindow (hidden)".
    out += std::string(any ? "," : "") + " " + nameOf(window) + (shown(window) ? "" : " (hidden)") +
           (gtk_window_is_active(window) ? " (active)" : "");
    any = true;
  }
  g_list_free(windows);
  if (!any) out += " none";
  return out;
}

std::string pointerSeen() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // A missing display, seat or pointer device each ends here, before any position is asked for.
  if (!pointer) return "no pointer";
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  std::string out = "pointer at " + std::to_string(x) + "," + std::to_string(y) + " over";
  GList* windows = gtk_window_list_toplevels();
  bool any = false;
  for (GList* item = windows; item; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (!shown(window)) continue;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(window)), &frame);
    // The right and bottom edges are exclusive: a frame at x 100 with width 50 holds 100 to 149.
    if (x < frame.x || y < frame.y || x >= frame.x + frame.width || y >= frame.y + frame.height) continue;
    out += std::string(any ? "," : "") + " " + nameOf(window);
    any = true;
  }
  g_list_free(windows);
  if (!any) out += " none of this program's windows";
  return out;
}

std::vector<std::string> filePanelsShown() {
  std::vector<std::string> titles;
  GList* all = gtk_window_list_toplevels();
  for (GList* item = all; item; item = item->next) {
    GtkWidget* window = GTK_WIDGET(item->data);
    if (GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_widget_get_visible(window)) {
      const char* title = gtk_window_get_title(GTK_WINDOW(window));
      titles.emplace_back(title ? title : "");
    }
  }
  g_list_free(all);
  return titles;
}

}  // namespace quvo::test
