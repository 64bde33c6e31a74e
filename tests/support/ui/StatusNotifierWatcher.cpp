/*
 * Serves the watcher interface over D-Bus from the main context and, through static helpers, acts
 * as a client that queries items and their menus. The constructor waits for the bus to answer the
 * name request; from then on registrations arrive in onMethodCall, which fills the item list that
 * onGetProperty reads out. The client side goes through call(), which runs the default main
 * context while it waits, so incoming registrations can also be handled during a query.
 */
#include "support/ui/StatusNotifierWatcher.h"

#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quvo::test {

namespace {

constexpr const char* kName = "org.kde.StatusNotifierWatcher";
constexpr const char* kPath = "/StatusNotifierWatcher";
constexpr const char* kInterface = "org.kde.StatusNotifierWatcher";

constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg direction="in" type="s"/></method>
    <method name="RegisterStatusNotifierHost"><arg direction="in" type="s"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Collects the labelled entries of a dbusmenu layout node (ia{sv}av) and its children.
void collectEntries(GVariant* node, std::vector<StatusNotifierWatcher::MenuEntry>& into) {
  // Adds a node before its children, so entries come out in menu order with a submenu's title
  // ahead of its contents. The "@" formats hand over new references to both containers, released
  // at the end.
  gint32 id = 0;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &id, &properties, &children);
  const gchar* label = nullptr;
  // The label is borrowed from `properties` and copied into the entry while that is still held. A
  // node without a string label, such as a separator, adds nothing, but its children are still
  // visited.
  if (g_variant_lookup(properties, "label", "&s", &label)) into.push_back({id, label});
  GVariantIter iter;
  g_variant_iter_init(&iter, children);
  GVariant* child = nullptr;
  while ((child = g_variant_iter_next_value(&iter))) {
    // Children of an "av" array are boxed, so each must be unwrapped before its (ia{sv}av) tuple
    // can be read. The box and its content are separate references, and both are released.
    GVariant* inner = g_variant_get_variant(child);
    collectEntries(inner, into);
    g_variant_unref(inner);
    g_variant_unref(child);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
}

}  // namespace

StatusNotifierWatcher::StatusNotifierWatcher() {
  // The null slot is the property setter: the introspection data declares its properties
  // read-only.
  static const GDBusInterfaceVTable vtable = {&StatusNotifierWatcher::onMethodCall,
                                              &StatusNotifierWatcher::onGetProperty, nullptr, {}};
  // Not the program's shared connection: the items must reach the watcher as another peer
  // on the bus, as they do on a desktop.
  m_service = std::make_unique<BusStandIn>(kName, kPath, kIntrospection, vtable, this, [this](bool owned) {
    m_owned = owned;
    // Tells a refusal from an answer still to come, since `m_owned` is false in both cases.
    m_answered = true;
  });
  // ADD_FAILURE does not stop the test, so without a connection the constructor returns with
  // owned() false.
  if (!m_service->connection()) {
    ADD_FAILURE() << "the test watcher has no session bus: " << m_service->error();
    return;
  }
  spinUntil([this] { return m_answered; });
  if (!m_owned) ADD_FAILURE() << "the test watcher could not own " << kName;
}

StatusNotifierWatcher::~StatusNotifierWatcher() = default;

void StatusNotifierWatcher::onMethodCall(GDBusConnection* connection, const char* sender, const char*, const char*,
                                         const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                         void* self) {
  auto* me = static_cast<StatusNotifierWatcher*>(self);
  const std::string name = method;
  if (name == "RegisterStatusNotifierItem") {
    const gchar* given = nullptr;
    g_variant_get(parameters, "(&s)", &given);
    // Items give either their object path (then they answer on the caller's name) or a bus
    // name (then they answer on the protocol's default path).
    Item item = given[0] == '/' ? Item{sender, given} : Item{given, "/StatusNotifierItem"};
    // An item that registers again keeps its first place in the list, yet still gets its reply and
    // its signal.
    if (std::find(me->m_items.begin(), me->m_items.end(), item) == me->m_items.end()) me->m_items.push_back(item);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // The id is the name followed directly by the path, as in the RegisteredStatusNotifierItems
    // property: "org.example.App" becomes "org.example.App/StatusNotifierItem".
    const std::string id = item.service + item.path;
    g_dbus_connection_emit_signal(connection, nullptr, kPath, kInterface, "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", id.c_str()), nullptr);
  } else if (name == "RegisterStatusNotifierHost") {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    // Every branch answers the invocation exactly once, as GDBus requires; otherwise the caller
    // would wait until its timeout.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

GVariant* StatusNotifierWatcher::onGetProperty(GDBusConnection*, const char*, const char*, const char*,
                                               const char* property, GError** error, void* self) {
  auto* me = static_cast<StatusNotifierWatcher*>(self);
  const std::string name = property;
  if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (name == "ProtocolVersion") return g_variant_new_int32(0);
  if (name == "RegisteredStatusNotifierItems") {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const auto& item : me->m_items) g_variant_builder_add(&list, "s", (item.service + item.path).c_str());
    return g_variant_builder_end(&list);
  }
  // GDBus expects a null result to come with an error set, so the two go together here.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

Glib::VariantBase StatusNotifierWatcher::call(const std::string& service, const std::string& path,
                                              const char* interface, const char* method, GVariant* parameters,
                                              const char* replyType) {
  struct Pending {
    bool done = false;
    GVariant* reply = nullptr;
  } pending;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    // `parameters` normally arrives floating and g_dbus_connection_call would consume it. With no
    // bus nobody does, so it is sunk and released here.
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return {};
  }
  g_dbus_connection_call(
      bus, service.c_str(), path.c_str(), interface, method, parameters,
      replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NONE,
      static_cast<int>(kWaitSeconds * 1000), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        // The error is dropped: a timeout, an error reply or a reply not matching `replyType` each
        // leave `reply` null, which call() turns into an empty variant.
        p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        p->done = true;
      },
      &pending);
  // The call times out after kWaitSeconds (an item answering on a loaded machine can take
  // seconds), so the callback always comes, and `pending` outlives it.
  while (!pending.done) g_main_context_iteration(nullptr, TRUE);
  g_object_unref(bus);
  // Passing false hands the reply's reference to the wrapper instead of taking another.
  return pending.reply ? Glib::VariantBase(pending.reply, false) : Glib::VariantBase();
}

Glib::VariantBase StatusNotifierWatcher::itemProperty(const Item& item, const char* name) {
  auto reply = call(item.service, item.path, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), "(v)");
  if (!reply) return {};
  GVariant* value = nullptr;
  // Get wraps the value in a "(v)" tuple; callers receive the inner value, whose new reference the
  // returned wrapper takes over.
  g_variant_get(reply.gobj(), "(v)", &value);
  return Glib::VariantBase(value, false);
}

std::vector<StatusNotifierWatcher::MenuEntry> StatusNotifierWatcher::menuEntries(const std::string& service,
                                                                                 const std::string& menuPath) {
  std::vector<MenuEntry> entries;
  const gchar* noProperties[] = {nullptr};
  auto reply = call(service, menuPath, "com.canonical.dbusmenu", "GetLayout",
                    g_variant_new("(ii^as)", 0, -1, noProperties), "(u(ia{sv}av))");
  if (!reply) return entries;
  // Child 0 of the reply is the layout's revision, child 1 the root node.
  GVariant* layout = g_variant_get_child_value(reply.gobj(), 1);
  collectEntries(layout, entries);
  g_variant_unref(layout);
  return entries;
}

}  // namespace quvo::test
