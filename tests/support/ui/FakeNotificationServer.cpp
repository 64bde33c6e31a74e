/*
 * Runs a notification server for tests on its own thread, and can start a private bus for it. The
 * constructor starts the thread and waits until run has an answer about the name; run then serves
 * calls in its main loop until the destructor quits it. Client calls fill the records under
 * m_lock, and the test thread reads copies of them under the same lock. User actions are played
 * from the test thread, which updates what is shown and emits the signals itself.
 */
#include "support/ui/FakeNotificationServer.h"

#include "support/TestHome.h"
#include "support/ui/BusStandIn.h"
#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

namespace quvo::test {

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// GDBus checks calls against this description before onMethodCall sees them, so the types of
// Notify's arguments must stay in step with the format string that unpacks them there.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg direction="out" type="as"/></method>
    <method name="Notify">
      <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
      <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
      <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/><arg direction="out" type="u"/>
    </method>
    <method name="CloseNotification"><arg direction="in" type="u"/></method>
    <method name="GetServerInformation">
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

}  // namespace

void usePrivateSessionBus() {
  // The lambda runs on the first call alone; a later call only checks the stored result again, so
  // one failed start fails each test that asks for the bus.
  static bool done = [] {
    // A bus with no activatable services: a name nobody owns stays unowned, instead of
    // starting whatever notification daemon the machine has installed.
    const std::string folder = (testHome() / "bus").string();
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return false;
    const std::string config = folder + "/session.conf";
    const std::string text =
        "<busconfig><type>session</type><listen>unix:dir=" + folder +
        "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
    if (!g_file_set_contents(config.c_str(), text.c_str(), -1, nullptr)) return false;

    const std::string configArg = "--config-file=" + config;
    // The daemon prints its address on standard output, the pipe read below. With --nofork it
    // stays the very process spawned here, which the death signal needs.
    std::vector<const char*> argv = {"dbus-daemon", configArg.c_str(), "--nofork", "--print-address=1", nullptr};
    // Static, so that the child's setup function can read it without a capture. It is taken before
    // the fork and so holds this program's id.
    static pid_t parent = getpid();
    gint out = -1;
    GPid pid = 0;
    // The daemon ends with this program, however it ends, and it holds none of the test
    // runner's output pipes, so a test that dies never leaves the runner waiting.
    const bool spawned = g_spawn_async_with_pipes(
        nullptr, const_cast<char**>(argv.data()), nullptr,
        // A direct child (no intermediate process), so that the death signal is tied to
        // this program.
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_DO_NOT_REAP_CHILD),
        [](gpointer) {
          // The signal is sent only for a parent that dies after this call. The check that follows
          // covers one that died between the fork and here: the child then has another parent and
          // exits.
          prctl(PR_SET_PDEATHSIG, SIGKILL);
          if (getppid() != parent) _exit(1);
        },
        nullptr, &pid, nullptr, &out, nullptr, nullptr);
    if (!spawned) return false;
    // The address is the first line printed, so reading it also waits for the daemon to be
    // listening. If the daemon fails to start, the pipe closes, the read ends at once and the
    // address stays empty.
    std::string address;
    char c = 0;
    while (::read(out, &c, 1) == 1 && c != '\n') address += c;
    ::close(out);
    if (address.empty()) return false;
    g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
    g_unsetenv("DBUS_STARTER_ADDRESS");
    g_unsetenv("DBUS_STARTER_BUS_TYPE");
    return true;
  }();
  ASSERT_TRUE(done) << "could not start a private session bus";
}

FakeNotificationServer::FakeNotificationServer(std::set<std::string> capabilities)
    : m_capabilities(std::move(capabilities)) {
  // The context and the loop are made before the thread, which uses both from its start.
  m_context = g_main_context_new();
  m_loop = g_main_loop_new(m_context, FALSE);
  m_thread = std::thread([this] { run(); });
  std::unique_lock lock(m_lock);
  // run sets m_started whether the name was won, refused or could not be asked for, so the
  // time-out is only for a bus that never answers. The condition is tested before waiting, so an
  // answer that came first is not missed.
  const bool started =
      m_ready.wait_for(lock, std::chrono::duration<double>(kWaitSeconds), [this] { return m_started; });
  if (!started || !m_owned) ADD_FAILURE() << "the test notification server could not own " << kName;
}

FakeNotificationServer::~FakeNotificationServer() {
  // Ends the loop in run, whose BusStandIn then gives the name up on the server's thread. The loop
  // and context are released only after the join, because the thread uses them until it ends.
  g_main_loop_quit(m_loop);
  if (m_thread.joinable()) m_thread.join();
  g_main_loop_unref(m_loop);
  g_main_context_unref(m_context);
}

void FakeNotificationServer::run() {
  g_main_context_push_thread_default(m_context);
  {
    // Made after the push, so calls are dispatched on this thread's context.
    static const GDBusInterfaceVTable vtable = {&FakeNotificationServer::onMethodCall, nullptr, nullptr, {}};
    // The answer is dispatched by the loop below, after m_connection is set, so the connection is
    // ready to emit on by the time the constructor's wait succeeds.
    BusStandIn service(kName, kPath, kIntrospection, vtable, this, [this](bool owned) {
      std::lock_guard lock(m_lock);
      m_owned = owned;
      m_started = true;
      m_ready.notify_all();
    });
    m_connection = service.connection();
    if (m_connection) {
      g_main_loop_run(m_loop);
    } else {
      // With no connection no answer about the name can come, so the waiting constructor is woken
      // here, with m_owned still false.
      std::lock_guard lock(m_lock);
      m_started = true;
      m_ready.notify_all();
    }
    m_connection = nullptr;
  }
  g_main_context_pop_thread_default(m_context);
}

// Runs on the server's thread. Each branch holds the lock only while it touches the shared records
// and sends its reply after letting go, so a test reading the records does not wait on the bus.
void FakeNotificationServer::onMethodCall(GDBusConnection*, const char*, const char*, const char*,
                                          const char* method, GVariant* parameters,
                                          GDBusMethodInvocation* invocation, void* self) {
  auto* me = static_cast<FakeNotificationServer*>(self);
  const std::string name = method;
  if (name == "GetCapabilities") {
    GVariantBuilder caps;
    g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
    {
      std::lock_guard lock(me->m_lock);
      for (const auto& cap : me->m_capabilities) g_variant_builder_add(&caps, "s", cap.c_str());
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "quvo-test-server", "Quvo tests", "1.0", "1.2"));
  } else if (name == "Notify") {
    const gchar* appName = nullptr;
    const gchar* icon = nullptr;
    const gchar* summary = nullptr;
    const gchar* body = nullptr;
    guint32 replaces = 0;
    GVariant* actions = nullptr;
    GVariant* hints = nullptr;
    gint32 timeout = -1;
    // The texts taken with & point into parameters and are not freed. The two values taken with @
    // are references of our own, released below once their contents are copied.
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &appName, &replaces, &icon, &summary, &body, &actions,
                  &hints, &timeout);
    Notification n;
    n.appName = appName;
    n.replacesID = replaces;
    n.icon = icon;
    n.summary = summary;
    n.body = body;
    n.timeout = timeout;
    gsize count = 0;
    const gchar** list = g_variant_get_strv(actions, &count);
    for (gsize i = 0; i < count; ++i) n.actions.emplace_back(list[i]);
    g_free(list);
    GVariantIter iter;
    g_variant_iter_init(&iter, hints);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
      // Printing a text would put quotes around it, so texts are stored directly: normal stays
      // normal, not 'normal'. Other types are printed without a type name, so a boolean becomes
      // true.
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        n.hints[key] = g_variant_get_string(value, nullptr);
      } else {
        gchar* printed = g_variant_print(value, FALSE);
        n.hints[key] = printed;
        g_free(printed);
      }
      g_variant_unref(value);
    }
    g_variant_unref(actions);
    g_variant_unref(hints);
    {
      // For example, with m_nextID at 5 and notification 3 still up, a call replacing 3 gets 3
      // back and overwrites its entry in m_shown. A call replacing 4, closed earlier, gets 5 as a
      // new one. Both are added to m_calls.
      std::lock_guard lock(me->m_lock);
      // Like the usual servers: a replacement keeps its id while the old one is still up.
      n.id = (replaces != 0 && me->m_shown.count(replaces)) ? replaces : me->m_nextID++;
      me->m_calls.push_back(n);
      me->m_shown[n.id] = n;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", n.id));
  } else if (name == "CloseNotification") {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    bool wasShown = false;
    {
      std::lock_guard lock(me->m_lock);
      me->m_closeCalls.push_back(id);
      // An id that is not up is still recorded and answered, but no closed signal follows for it.
      wasShown = me->m_shown.erase(id) != 0;
    }
    // Replied to before the signal is emitted, so the caller has its answer ahead of
    // NotificationClosed.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Reason 3: closed by a call to CloseNotification.
    if (wasShown) me->emitClosed(id, 3);
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

void FakeNotificationServer::emitClosed(std::uint32_t id, std::uint32_t reason) {
  // The null destination broadcasts the signal to all subscribers. This runs on the server's
  // thread for CloseNotification and on the test's for invoke and dismiss.
  g_dbus_connection_emit_signal(m_connection, nullptr, kPath, kInterface, "NotificationClosed",
                                g_variant_new("(uu)", id, reason), nullptr);
  // Waits until the signal is written out, so it has left this connection when the caller goes on.
  g_dbus_connection_flush_sync(m_connection, nullptr, nullptr);
}

void FakeNotificationServer::setCapabilities(std::set<std::string> capabilities) {
  std::lock_guard lock(m_lock);
  m_capabilities = std::move(capabilities);
}

std::vector<FakeNotificationServer::Notification> FakeNotificationServer::notifyCalls() const {
  std::lock_guard lock(m_lock);
  return m_calls;
}

std::vector<std::uint32_t> FakeNotificationServer::closeCalls() const {
  std::lock_guard lock(m_lock);
  return m_closeCalls;
}

std::map<std::uint32_t, FakeNotificationServer::Notification> FakeNotificationServer::shown() const {
  std::lock_guard lock(m_lock);
  return m_shown;
}

std::optional<FakeNotificationServer::Notification> FakeNotificationServer::last() const {
  std::lock_guard lock(m_lock);
  if (m_calls.empty()) return std::nullopt;
  return m_calls.back();
}

void FakeNotificationServer::clearCalls() {
  std::lock_guard lock(m_lock);
  m_calls.clear();
  m_closeCalls.clear();
}

void FakeNotificationServer::reset() {
  // No closed signals are sent for what is dropped. The capabilities stay, and m_nextID keeps
  // counting, so a late message about an old id cannot be mistaken for a new notification.
  std::lock_guard lock(m_lock);
  m_calls.clear();
  m_closeCalls.clear();
  m_shown.clear();
}

void FakeNotificationServer::invoke(std::uint32_t id, const std::string& action, bool closeAfter) {
  // Sent before the closed signal, so the client still knows the notification when it handles the
  // click. The id is not looked up: a signal goes out for an unknown one too.
  g_dbus_connection_emit_signal(m_connection, nullptr, kPath, kInterface, "ActionInvoked",
                                g_variant_new("(us)", id, action.c_str()), nullptr);
  if (closeAfter) {
    {
      std::lock_guard lock(m_lock);
      m_shown.erase(id);
    }
    emitClosed(id, 2);
  } else {
    // emitClosed flushes on the other branch; here the action signal needs a flush of its own.
    g_dbus_connection_flush_sync(m_connection, nullptr, nullptr);
  }
}

void FakeNotificationServer::dismiss(std::uint32_t id, std::uint32_t reason) {
  {
    // Removed before the signal goes out, so a test woken by the signal already finds shown()
    // without it.
    std::lock_guard lock(m_lock);
    m_shown.erase(id);
  }
  emitClosed(id, reason);
}

}  // namespace quvo::test
