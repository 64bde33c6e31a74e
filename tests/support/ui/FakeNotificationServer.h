#pragma once

#include <gio/gio.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quvo::test {

// Gives this test program a session bus of its own (a private dbus-daemon, ended with the
// program). Test programs run side by side on the suite's one session bus, and only one of
// them can own the notification server's name there. Call it before anything connects to
// the session bus; later calls do nothing.
void usePrivateSessionBus();

// A notification server (org.freedesktop.Notifications) for tests: it owns the name on the
// session bus, records every call, and can click or dismiss what it shows. It answers on a
// thread of its own, so a client blocking the main thread on a call still gets its answer.
class FakeNotificationServer {
 public:
  // One Notify call as it arrived.
  struct Notification {
    std::uint32_t id = 0;  // the id the server gave back
    std::string appName;
    std::uint32_t replacesID = 0;
    std::string icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;           // key, label, key, label, ...
    std::map<std::string, std::string> hints;   // texts as they are, other values printed
    int timeout = -1;

    bool hasHint(const std::string& key) const { return hints.count(key) != 0; }
    std::string hint(const std::string& key) const {
      auto found = hints.find(key);
      return found == hints.end() ? std::string() : found->second;
    }
  };

  // Owns the name with the given capabilities; fails the test when the name is taken.
  explicit FakeNotificationServer(std::set<std::string> capabilities = {"actions", "body"});
  ~FakeNotificationServer();
  FakeNotificationServer(const FakeNotificationServer&) = delete;
  FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

  bool owned() const { return m_owned; }
  void setCapabilities(std::set<std::string> capabilities);

  // Every Notify call, in order.
  std::vector<Notification> notifyCalls() const;
  // The ids of every CloseNotification call, in order.
  std::vector<std::uint32_t> closeCalls() const;
  // What is on the screen: the latest content of each notification not closed yet.
  std::map<std::uint32_t, Notification> shown() const;
  // The last Notify call; none when there was none.
  std::optional<Notification> last() const;
  void clearCalls();
  // Forgets the calls and what is shown, for the next test on the same server.
  void reset();

  // The user clicks an action of notification `id` ("default" for the notification
  // itself); the server then closes it, as servers do unless told otherwise.
  void invoke(std::uint32_t id, const std::string& action, bool closeAfter = true);
  // The notification goes away without a click (reason 1 expired, 2 dismissed).
  void dismiss(std::uint32_t id, std::uint32_t reason = 2);

 private:
  void run();
  void emitClosed(std::uint32_t id, std::uint32_t reason);
  static void onMethodCall(GDBusConnection*, const char* sender, const char* path, const char* interface,
                           const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, void* self);

  mutable std::mutex m_lock;
  std::condition_variable m_ready;
  bool m_started = false;
  bool m_owned = false;
  std::set<std::string> m_capabilities;
  std::vector<Notification> m_calls;
  std::vector<std::uint32_t> m_closeCalls;
  std::map<std::uint32_t, Notification> m_shown;
  std::uint32_t m_nextID = 1;

  GMainContext* m_context = nullptr;
  GMainLoop* m_loop = nullptr;
  GDBusConnection* m_connection = nullptr;
  std::thread m_thread;
};

}  // namespace quvo::test
