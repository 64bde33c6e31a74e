#include "shell/LauncherBadge.h"

#include <gio/gio.h>

namespace quvo {

DesktopLauncherBadge::DesktopLauncherBadge(std::string desktopId) : m_desktopId(std::move(desktopId)) {}

void DesktopLauncherBadge::setLabel(const std::optional<std::string>& label) {
  m_label = label;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  gint64 count = 0;
  bool counted = false;
  bool urgent = false;
  if (label) {
    if (*label == "•") {
      urgent = true;
    } else {
      count = g_ascii_strtoll(label->c_str(), nullptr, 10);
      counted = true;
    }
  }
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(counted));
  g_variant_builder_add(&properties, "{sv}", "urgent", g_variant_new_boolean(urgent));
  const std::string uri = "application://" + m_desktopId;
  g_dbus_connection_emit_signal(bus, nullptr, "/app/quvo/Quvo/LauncherEntry", "com.canonical.Unity.LauncherEntry",
                                "Update", g_variant_new("(sa{sv})", uri.c_str(), &properties), nullptr);
  g_object_unref(bus);
}

}  // namespace quvo
