/*
 * Turns D-Bus signals into emissions of m_willLock. Once a bus connection is there, the watch
 * methods subscribe onSignal to it, and the system bus is also asked for this process's login
 * session, whose own signals are subscribed when the reply brings its path. What arrives goes
 * through interpret, which needs no object state and picks a reason or none. The subscriptions are
 * kept with their connections so that the destructor can end them.
 */
#include "shield/SystemSignals.h"

#include "platform/Log.h"

#include <unistd.h>

#include <cstdlib>

namespace quvo {

std::string_view toString(WillLockReason reason) {
  switch (reason) {
    case WillLockReason::sleep:
      return "sleep";
    case WillLockReason::sessionSwitched:
      return "sessionSwitched";
    case WillLockReason::sessionLocked:
      return "sessionLocked";
    case WillLockReason::screenSaver:
      return "screenSaver";
  }
  // Reached for a value outside the enumerators; the switch has no default, so a compiler can warn
  // when a new reason is not handled.
  return "sleep";
}

namespace {

// The first child of `parameters` as a Boolean, when it is one.
std::optional<bool> firstBool(const Glib::VariantContainerBase& parameters) {
  // The GVariant functions take a non-const pointer even for reading. The type is checked first
  // because g_variant_get requires a format that matches the value.
  GVariant* tuple = const_cast<GVariant*>(parameters.gobj());
  if (!tuple || !g_variant_is_of_type(tuple, G_VARIANT_TYPE("(b)"))) return std::nullopt;
  gboolean value = FALSE;
  g_variant_get(tuple, "(b)", &value);
  return value != FALSE;
}

}  // namespace

std::optional<WillLockReason> DBusSystemSignals::interpret(std::string_view interface, std::string_view member,
                                                           const Glib::VariantContainerBase& parameters) {
  if (interface == kManager && member == "PrepareForSleep") {
    auto going = firstBool(parameters);
    // login1 sends true before sleeping and false after waking, so (true) gives sleep and (false)
    // gives nothing.
    if (going && *going) return WillLockReason::sleep;
    return std::nullopt;
  }
  if (interface == kSession && member == "Lock") return WillLockReason::sessionLocked;
  if ((interface == "org.freedesktop.ScreenSaver" || interface == "org.gnome.ScreenSaver") &&
      member == "ActiveChanged") {
    auto active = firstBool(parameters);
    if (active && *active) return WillLockReason::screenSaver;
    return std::nullopt;
  }
  if (interface == kProperties && member == "PropertiesChanged") {
    GVariant* tuple = const_cast<GVariant*>(parameters.gobj());
    if (!tuple || !g_variant_is_of_type(tuple, G_VARIANT_TYPE("(sa{sv}as)"))) return std::nullopt;
    const gchar* changedInterface = nullptr;
    GVariant* changed = nullptr;
    // "&s" borrows the name from the tuple, "@a{sv}" hands out a new reference that is released
    // below, and the null skips the list of invalidated names.
    g_variant_get(tuple, "(&s@a{sv}@as)", &changedInterface, &changed, nullptr);
    std::optional<WillLockReason> out;
    if (std::string_view(changedInterface) == kSession) {
      // A lookup fails when the key is absent or not a Boolean, and then flag is not consulted.
      // With LockedHint false and Active false, the first test fails on the flag and the second
      // gives sessionSwitched; with LockedHint true, Active no longer matters.
      gboolean flag = FALSE;
      // Locking is the stronger news when both change at once.
      if (g_variant_lookup(changed, "LockedHint", "b", &flag) && flag) {
        out = WillLockReason::sessionLocked;
      } else if (g_variant_lookup(changed, "Active", "b", &flag) && !flag) {
        out = WillLockReason::sessionSwitched;
      }
    }
    // No return may come between g_variant_get and this line, or the dictionary's reference leaks.
    g_variant_unref(changed);
    return out;
  }
  return std::nullopt;
}

// Both connections are delivered later by the main loop, so nothing is watched when the
// constructor returns. The two requests are independent: one bus failing leaves the other watched.
DBusSystemSignals::DBusSystemSignals() {
  std::weak_ptr<DBusSystemSignals*> weak = m_self;
  Gio::DBus::Connection::get(Gio::DBus::BUS_TYPE_SYSTEM, [weak](const Glib::RefPtr<Gio::AsyncResult>& result) {
    try {
      auto connection = Gio::DBus::Connection::get_finish(result);
      if (auto self = weak.lock()) (*self)->watchSystem(connection);
    } catch (const Glib::Error& error) {
      Log::line("Quvo: the system bus cannot be reached; sleep and session locks go unnoticed (" +
                std::string(error.what()) + ")");
    }
  });
  Gio::DBus::Connection::get(Gio::DBus::BUS_TYPE_SESSION, [weak](const Glib::RefPtr<Gio::AsyncResult>& result) {
    try {
      auto connection = Gio::DBus::Connection::get_finish(result);
      if (auto self = weak.lock()) (*self)->watchSession(connection);
    } catch (const Glib::Error&) {
      // No session bus: no screen saver to listen to either.
    }
  });
}

// A null connection leaves its bus unwatched. The subscriptions to the given connections are made
// at once, but the login session still arrives by a later reply.
DBusSystemSignals::DBusSystemSignals(Glib::RefPtr<Gio::DBus::Connection> system,
                                     Glib::RefPtr<Gio::DBus::Connection> session) {
  if (system) watchSystem(std::move(system));
  if (session) watchSession(std::move(session));
}

DBusSystemSignals::~DBusSystemSignals() {
  // An id means something only to the connection that issued it, hence the stored pair.
  for (auto& s : m_subscriptions) s.connection->signal_unsubscribe(s.id);
}

void DBusSystemSignals::onSignal(const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring&,
                                 const Glib::ustring&, const Glib::ustring& interface, const Glib::ustring& member,
                                 const Glib::VariantContainerBase& parameters) {
  if (auto reason = interpret(interface.raw(), member.raw(), parameters)) m_willLock.emit(*reason);
}

void DBusSystemSignals::watchSystem(Glib::RefPtr<Gio::DBus::Connection> system) {
  // Set before findSession, which returns at once without it.
  m_system = system;
  const auto slot = sigc::mem_fun(*this, &DBusSystemSignals::onSignal);
  m_subscriptions.push_back({system, system->signal_subscribe(slot, kLogin1, kManager, "PrepareForSleep", kLogin1Path)});
  findSession(true);
}

void DBusSystemSignals::watchSession(Glib::RefPtr<Gio::DBus::Connection> session) {
  const auto slot = sigc::mem_fun(*this, &DBusSystemSignals::onSignal);
  // KDE publishes the screen saver under two paths; any path of the name counts.
  for (const char* name : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"})
    m_subscriptions.push_back({session, session->signal_subscribe(slot, name, name, "ActiveChanged")});
}

// This process's session: the one its process belongs to, else the one login1 picks for
// the user's display ("auto"), for programs started outside a session scope.
void DBusSystemSignals::findSession(bool byPid) {
  if (!m_system) return;
  std::weak_ptr<DBusSystemSignals*> weak = m_self;
  // The callback holds its own reference, so the reply can be finished on the same connection even
  // when the watcher is gone.
  auto system = m_system;
  // The lookup by process comes first and falls back to "auto" once; a failure of that second call
  // ends the search, so there is no endless retry.
  const char* method = byPid ? "GetSessionByPID" : "GetSession";
  Glib::VariantContainerBase parameters =
      byPid ? Glib::VariantContainerBase::create_tuple(Glib::Variant<guint32>::create(static_cast<guint32>(getpid())))
            : Glib::VariantContainerBase::create_tuple(Glib::Variant<Glib::ustring>::create("auto"));
  // The 5000 is a timeout in milliseconds. Running out of it raises Glib::Error, which leaves path
  // empty and counts as not found, so both lookups together wait about ten seconds at worst.
  system->call(
      kLogin1Path, kManager, method, parameters,
      [weak, system, byPid](const Glib::RefPtr<Gio::AsyncResult>& result) {
        std::string path;
        try {
          auto reply = system->call_finish(result);
          GVariant* tuple = reply.gobj();
          if (tuple && g_variant_is_of_type(tuple, G_VARIANT_TYPE("(o)"))) {
            const gchar* found = nullptr;
            g_variant_get(tuple, "(&o)", &found);
            // Copied, because "&o" points into the reply, which is gone after the try block.
            path = found;
          }
        } catch (const Glib::Error&) {
        }
        auto self = weak.lock();
        if (!self) return;
        if (!path.empty()) {
          (*self)->watchLoginSession(path);
        } else if (byPid) {
          (*self)->findSession(false);
        }
      },
      kLogin1, 5000);
}

void DBusSystemSignals::watchLoginSession(const std::string& path) {
  // The first session found stays for good; a second call would otherwise subscribe again and
  // report each lock twice.
  if (!m_sessionPath.empty()) return;
  const auto slot = sigc::mem_fun(*this, &DBusSystemSignals::onSignal);
  m_subscriptions.push_back({m_system, m_system->signal_subscribe(slot, kLogin1, kSession, "Lock", path)});
  // The last argument filters on the signal's first argument, the interface whose properties
  // changed, so changes of the object's other interfaces are not delivered.
  m_subscriptions.push_back(
      {m_system, m_system->signal_subscribe(slot, kLogin1, kProperties, "PropertiesChanged", path, kSession)});
  m_sessionPath = path;
}

}  // namespace quvo
