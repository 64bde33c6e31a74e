/*
 * Puts a test's object and name on the session bus, and takes them off again. The constructor
 * connects, registers the object and only then asks for the name. The bus's answer arrives later
 * through the main context, so the caller must run that context to hear it. Without a connection
 * the constructor stops early, and the destructor skips the same steps.
 */
#include "support/ui/BusStandIn.h"

namespace quvo::test {

BusStandIn::BusStandIn(const char *name, const char *path, const char *introspection,
                       const GDBusInterfaceVTable &vtable, void *self, Answered answered)
    : m_answered(std::move(answered)) {
  GError *error = nullptr;
  gchar *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address) {
    m_connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
  }
  if (!m_connection) {
    m_error = error ? error->message : "no address";
    if (error) g_error_free(error);
    return;
  }
  m_node = g_dbus_node_info_new_for_xml(introspection, nullptr);
  // Registered before the name is requested, so a client that sees the name appear finds the
  // object already in place.
  m_registration =
      g_dbus_connection_register_object(m_connection, path, m_node->interfaces[0], &vtable, self, nullptr, nullptr);
  m_owner = g_bus_own_name_on_connection(
      m_connection, name, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection *, const gchar *, gpointer me) { static_cast<BusStandIn *>(me)->m_answered(true); },
      [](GDBusConnection *, const gchar *, gpointer me) { static_cast<BusStandIn *>(me)->m_answered(false); }, this,
      nullptr);
}

BusStandIn::~BusStandIn() {
  if (!m_connection) return;
  g_bus_unown_name(m_owner);
  g_dbus_connection_unregister_object(m_connection, m_registration);
  g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
  g_object_unref(m_connection);
  g_dbus_node_info_unref(m_node);
}

}  // namespace quvo::test
