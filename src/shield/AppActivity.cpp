/*
 * Keeps a cached answer to whether one of the process's toplevels is active. Focus, unmap and
 * delete events start a timer, and settle() then asks GTK afresh.
 */
#include "shield/AppActivity.h"

#include <gtk/gtk.h>

namespace quvo {

bool GtkAppActivity::anyWindowActive() {
  GList* windows = gtk_window_list_toplevels();
  bool active = false;
  for (GList* item = windows; item; item = item->next) {
    if (gtk_window_is_active(GTK_WINDOW(item->data))) {
      active = true;
      break;
    }
  }
  // Frees the list alone; the windows in it still belong to GTK.
  g_list_free(windows);
  return active;
}

GtkAppActivity::GtkAppActivity(Clock& clock)
    : m_clock(clock),
      m_active(anyWindowActive()),
      m_hook([this](GtkWidget*, GdkEvent* event) {
        // The window's own handler sets `is-active` after this hook has run; look later.
        if (event->type == GDK_FOCUS_CHANGE || event->type == GDK_UNMAP || event->type == GDK_DELETE)
          m_settle = m_clock.after(kSettleSeconds, [this] { settle(); });
      }) {}

void GtkAppActivity::settle() {
  const bool active = anyWindowActive();
  if (active == m_active) return;
  // Stored before the signal goes out, so a handler that calls isActive() reads the new answer.
  m_active = active;
  m_changed.emit(active);
}

}  // namespace quvo
