/*
 * Installs a GLib emission hook on GTK's "event" signal and passes the widget and event to a
 * callback kept in a heap slot. Private windows are marked separately, with data on the toplevel;
 * the hook does not look at that mark, so a callback must ask isPrivate itself.
 */
#include "shield/WidgetEventHook.h"

#include "platform/Escaped.h"

#include <gtk/gtk.h>

namespace quvo {

struct WidgetEventHook::Slot {
  Callback callback;
};

namespace {

constexpr const char* kPrivateKey = "quvo-private-input";

// Exceptions must not pass through GLib's C frames, and returning FALSE would remove the hook.
gboolean onEvent(GSignalInvocationHint*, guint count, const GValue* params, gpointer data) try {
  if (count < 2) return TRUE;
  auto* widget = GTK_WIDGET(g_value_get_object(&params[0]));
  auto* event = static_cast<GdkEvent*>(g_value_get_boxed(&params[1]));
  if (widget && event) static_cast<WidgetEventHook::Callback*>(data)->operator()(widget, event);
  return TRUE;  // stay installed
} catch (...) {
  logEscaped("WidgetEventHook's hook");
  return TRUE;
}

}  // namespace

WidgetEventHook::WidgetEventHook(Callback callback) : m_slot(new Slot{std::move(callback)}) {
  // The widget class must exist before its signals can be looked up.
  gpointer klass = g_type_class_ref(GTK_TYPE_WIDGET);
  const guint signal = g_signal_lookup("event", GTK_TYPE_WIDGET);
  m_hookId = g_signal_add_emission_hook(signal, 0, onEvent, &m_slot->callback, nullptr);
  g_type_class_unref(klass);
}

WidgetEventHook::~WidgetEventHook() {
  // The hook goes before the slot, because onEvent reaches the callback through a raw pointer into
  // it.
  if (m_hookId) g_signal_remove_emission_hook(g_signal_lookup("event", GTK_TYPE_WIDGET), m_hookId);
  delete m_slot;
}

void WidgetEventHook::markPrivate(GtkWidget* window) {
  g_object_set_data(G_OBJECT(window), kPrivateKey, GINT_TO_POINTER(1));
}

bool WidgetEventHook::isPrivate(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  return top && g_object_get_data(G_OBJECT(top), kPrivateKey) != nullptr;
}

}  // namespace quvo
