/*
 * Plays the file manager's side of the bus on the test's own thread. The constructor registers the
 * object, asks for the name and spins the main loop until it is held; from then on each incoming
 * call is recorded in calls and either answered at once or kept in m_held. Calls arrive only while
 * the main loop runs. Without a session bus the constructor returns early and owned stays false.
 */
#include "support/ui/FakeFileManager1.h"

#include "platform/FileManager.h"
#include "support/ui/MainLoop.h"

namespace quvo::test {

FakeFileManager1::FakeFileManager1(Answers answers) : m_answers(answers) {
  static const char* xml = R"(<node><interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface></node>)";
  // A connection of its own, as a file manager has: the program's calls cross the bus, and
  // what it never answered fails once it goes.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (address) {
    m_bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
  }
  if (!m_bus) return;
  m_info = g_dbus_node_info_new_for_xml(xml, nullptr);
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* args,
         GDBusMethodInvocation* invocation, gpointer self) {
        auto* fake = static_cast<FakeFileManager1*>(self);
        GVariant* uris = g_variant_get_child_value(args, 0);
        std::vector<std::string> list;
        gsize n = 0;
        // The strings still belong to uris: only the array is freed here, and the texts are copied
        // before uris is released.
        const gchar** items = g_variant_get_strv(uris, &n);
        for (gsize i = 0; i < n; ++i) list.emplace_back(items[i]);
        g_free(items);
        g_variant_unref(uris);
        fake->calls.push_back({method, list});
        if (fake->m_answers == Answers::late) {
          fake->m_held.push_back(invocation);  // answered (and so released) later
        } else {
          // None of the methods has an out argument, so a null value is their full reply.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        }
      },
      nullptr, nullptr, {}};
  m_object = g_dbus_connection_register_object(m_bus, DesktopFileManager::kObjectPath, m_info->interfaces[0], &vtable,
                                               this, nullptr, nullptr);
  // With no flags, a name held by someone else is queued for, so owned turns true only once this
  // connection really has it.
  m_name = g_bus_own_name_on_connection(
      m_bus, DesktopFileManager::kBusName, G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeFileManager1*>(self)->owned = true; },
      nullptr, this, nullptr);
  spinUntil([&] { return owned; });
}

FakeFileManager1::~FakeFileManager1() {
  // A call still held here gets no reply; only its reference is dropped, and the closing
  // connection then ends the caller's wait.
  for (GDBusMethodInvocation* invocation : m_held) g_object_unref(invocation);
  if (!m_bus) return;
  g_bus_unown_name(m_name);
  g_dbus_connection_unregister_object(m_bus, m_object);
  g_dbus_node_info_unref(m_info);
  g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
  g_object_unref(m_bus);
}

std::size_t FakeFileManager1::answerHeld(bool shown) {
  const std::size_t n = m_held.size();
  for (GDBusMethodInvocation* invocation : m_held) {
    if (shown) {
      // Either kind of reply uses up the invocation's reference, so the list is just cleared
      // afterwards and the destructor cannot release the same call twice.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "the items could not be shown");
    }
  }
  m_held.clear();
  return n;
}

}  // namespace quvo::test
