/*
 * Tracks open menus through emission hooks on GTK's "map" and "unmap" signals, so no menu has to
 * register itself. The hooks pass menu widgets to mapped(), which keeps the set of open ones. A
 * weak reference on each brings a menu destroyed while open to forget() instead.
 */
#include "shield/MenuWatch.h"

#include "platform/Escaped.h"

#include <gtk/gtk.h>

namespace quvo {

namespace {

bool isMenu(GtkWidget* widget) { return GTK_IS_MENU(widget) || GTK_IS_POPOVER_MENU(widget); }

guint signalId(const char* name) { return g_signal_lookup(name, GTK_TYPE_WIDGET); }

struct HookData {
  GtkMenuWatch* watch;
  bool on;
};

}  // namespace

GtkMenuWatch::GtkMenuWatch() {
  // The widget class registers these signals when it is initialised, so it is referenced before
  // the lookups, which could otherwise return 0.
  gpointer klass = g_type_class_ref(GTK_TYPE_WIDGET);
  auto hook = [](GSignalInvocationHint*, guint count, const GValue* params, gpointer data) -> gboolean {
    if (count < 1) return TRUE;
    auto* widget = GTK_WIDGET(g_value_get_object(&params[0]));
    auto* hookData = static_cast<HookData*>(data);
    try {
      if (widget && isMenu(widget)) hookData->watch->mapped(widget, hookData->on);
    } catch (...) {
      logEscaped("GtkMenuWatch's hook");
    }
    // FALSE would remove the hook after its first call.
    return TRUE;
  };
  m_mapHook = g_signal_add_emission_hook(signalId("map"), 0, hook, new HookData{this, true},
                                         [](gpointer data) { delete static_cast<HookData*>(data); });
  m_unmapHook = g_signal_add_emission_hook(signalId("unmap"), 0, hook, new HookData{this, false},
                                           [](gpointer data) { delete static_cast<HookData*>(data); });
  g_type_class_unref(klass);
}

GtkMenuWatch::~GtkMenuWatch() {
  g_signal_remove_emission_hook(signalId("map"), m_mapHook);
  g_signal_remove_emission_hook(signalId("unmap"), m_unmapHook);
  for (GtkWidget* menu : m_open) g_object_weak_unref(G_OBJECT(menu), &GtkMenuWatch::forget, this);
}

void GtkMenuWatch::forget(void* self, GObject* menu) {
  auto* watch = static_cast<GtkMenuWatch*>(self);
  const bool wasOpen = watch->anyOpen();
  // The weak reference is already spent here, and the dying object serves only as a key.
  watch->m_open.erase(reinterpret_cast<GtkWidget*>(menu));
  if (wasOpen && !watch->anyOpen()) watch->m_closed.emit();
}

void GtkMenuWatch::mapped(GtkWidget* menu, bool on) {
  const bool wasOpen = anyOpen();
  if (on) {
    // A repeated map adds no second weak reference, so one unref on unmap is enough.
    if (m_open.insert(menu).second) g_object_weak_ref(G_OBJECT(menu), &GtkMenuWatch::forget, this);
  } else if (m_open.erase(menu)) {
    g_object_weak_unref(G_OBJECT(menu), &GtkMenuWatch::forget, this);
  }
  // A submenu takes the set from 1 to 2 and back without a signal; only 0 to 1 and 1 to 0 count.
  if (!wasOpen && anyOpen()) m_opened.emit();
  if (wasOpen && !anyOpen()) m_closed.emit();
}

}  // namespace quvo
