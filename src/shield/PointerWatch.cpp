#include "shield/PointerWatch.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace quvo {

namespace {

GdkDevice* pointerDevice() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

bool isX11() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display);
#else
  return false;
#endif
}

bool shown(GtkWindow* window) {
  GtkWidget* widget = GTK_WIDGET(window);
  if (!gtk_widget_get_visible(widget) || !gtk_widget_get_mapped(widget)) return false;
  GdkWindow* surface = gtk_widget_get_window(widget);
  return surface && !(gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED);
}

}  // namespace

GdkPointerWatch::GdkPointerWatch()
    : m_hook([this](GtkWidget* widget, GdkEvent* event) {
        switch (event->type) {
          case GDK_MOTION_NOTIFY:
          case GDK_ENTER_NOTIFY:
          case GDK_LEAVE_NOTIFY:
          case GDK_BUTTON_RELEASE: {
            Seen seen{event->type, gdk_event_get_time(event), 0, 0};
            gdk_event_get_root_coords(event, &seen.x, &seen.y);
            if (seen == m_last) break;
            const bool release = event->type == GDK_BUTTON_RELEASE;
            // Neither is the user's doing, and taking them for a return would drop the
            // idle cover that brought them, again and again: motion and crossings without
            // a time, which the toolkit makes up as its own windows come and go and the
            // web view makes to refresh its hover state (without a position); and
            // crossings at the very spot of the last event, which a window appearing or
            // going under a resting pointer brings.
            const bool crossing = event->type == GDK_ENTER_NOTIFY || event->type == GDK_LEAVE_NOTIFY;
            if (!release && seen.time == GDK_CURRENT_TIME) {
              if (crossing) m_windowsChanged.emit();
              break;
            }
            const bool moved = seen.x != m_last.x || seen.y != m_last.y;
            m_last = seen;
            if (moved || release) {
              m_moved.emit();
            } else if (crossing) {
              m_windowsChanged.emit();
            }
            break;
          }
          case GDK_MAP:
          case GDK_UNMAP:
          case GDK_WINDOW_STATE:
          case GDK_CONFIGURE:
            if (GTK_IS_WINDOW(widget) && gtk_widget_is_toplevel(widget)) m_windowsChanged.emit();
            break;
          default:
            break;
        }
      }) {}

bool GdkPointerWatch::isOverApp() {
  GdkDevice* pointer = pointerDevice();
  if (!pointer) return false;
  if (!isX11()) {
    // Only the surface under the pointer is known, and only when it is one of ours.
    GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
    if (!under) return false;
    GdkWindow* top = gdk_window_get_toplevel(under);
    gpointer owner = nullptr;
    gdk_window_get_user_data(top, &owner);
    return owner && GTK_IS_WINDOW(owner) && shown(GTK_WINDOW(owner));
  }
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GList* windows = gtk_window_list_toplevels();
  bool over = false;
  for (GList* item = windows; item && !over; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (!shown(window)) continue;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(window)), &frame);
    over = x >= frame.x - kMargin && x < frame.x + frame.width + kMargin && y >= frame.y - kMargin &&
           y < frame.y + frame.height + kMargin;
  }
  g_list_free(windows);
  return over;
}

bool GdkPointerWatch::buttonsHeld() {
  GdkDevice* pointer = pointerDevice();
  if (!pointer) return false;
  GdkDisplay* display = gdk_device_get_display(pointer);
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  GdkModifierType mask{};
  gdk_window_get_device_position(root, pointer, nullptr, nullptr, &mask);
  return (mask & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK)) != 0;
}

}  // namespace quvo
