#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

namespace quvo::test {

// What a test's stand-in for a desktop service holds on the session bus: a connection of
// its own, one object with the first interface of its introspection, and the service's
// name (never queued for: a name already taken is answered as not owned). Not the
// program's shared connection: the program reaches the stand-in as another peer, as it
// reaches the real service. Calls are served on the main context that was the thread's
// default when the stand-in was made.
class BusStandIn {
 public:
  // Called once the bus answered the name request: whether the name is this stand-in's.
  using Answered = std::function<void(bool owned)>;

  BusStandIn(const char *name, const char *path, const char *introspection, const GDBusInterfaceVTable &vtable,
             void *self, Answered answered);
  // Gives the name up, removes the object and closes the connection.
  ~BusStandIn();
  BusStandIn(const BusStandIn &) = delete;
  BusStandIn &operator=(const BusStandIn &) = delete;

  // The connection; null when there is no session bus (error() says why).
  GDBusConnection *connection() const { return m_connection; }
  const std::string &error() const { return m_error; }

 private:
  Answered m_answered;
  std::string m_error;
  GDBusConnection *m_connection = nullptr;
  GDBusNodeInfo *m_node = nullptr;
  guint m_registration = 0;
  guint m_owner = 0;
};

}  // namespace quvo::test
