#pragma once

#include <giomm/dbusconnection.h>
#include <glibmm/variant.h>
#include <sigc++/sigc++.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quvo {

// Why the system is about to take the screen away from the user.
enum class WillLockReason { sleep, sessionSwitched, sessionLocked, screenSaver };
std::string_view toString(WillLockReason reason);

// The system going to sleep, the screen locking or blanking, or the user's session being
// switched away.
class SystemSignals {
 public:
  using SignalWillLock = sigc::signal<void(WillLockReason)>;

  virtual ~SystemSignals() = default;
  SignalWillLock& signalWillLock() { return m_willLock; }

 protected:
  SignalWillLock m_willLock;
};

// The real source, over D-Bus: login1 on the system bus (the manager's PrepareForSleep,
// and this process's session: its Lock signal and its Active and LockedHint properties),
// and the screen savers of the session bus (org.freedesktop.ScreenSaver and
// org.gnome.ScreenSaver, ActiveChanged). A bus that cannot be reached is simply not
// watched.
class DBusSystemSignals final : public SystemSignals, public sigc::trackable {
 public:
  static constexpr const char* kLogin1 = "org.freedesktop.login1";
  static constexpr const char* kLogin1Path = "/org/freedesktop/login1";
  static constexpr const char* kManager = "org.freedesktop.login1.Manager";
  static constexpr const char* kSession = "org.freedesktop.login1.Session";
  static constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

  // Watches the process's own system and session buses.
  DBusSystemSignals();
  // Watches the given connections; login1 is looked for on `system` (tests pass a private
  // bus for both).
  DBusSystemSignals(Glib::RefPtr<Gio::DBus::Connection> system, Glib::RefPtr<Gio::DBus::Connection> session);
  ~DBusSystemSignals() override;
  DBusSystemSignals(const DBusSystemSignals&) = delete;
  DBusSystemSignals& operator=(const DBusSystemSignals&) = delete;

  // The object path of this process's login1 session once it is known, else "".
  const std::string& sessionPath() const { return m_sessionPath; }

  // What one signal means; none for a signal that announces nothing of the kind
  // (waking up, the screen saver ending, a session becoming active, unrelated properties,
  // parameters of the wrong type).
  static std::optional<WillLockReason> interpret(std::string_view interface, std::string_view member,
                                                 const Glib::VariantContainerBase& parameters);

 private:
  void watchSystem(Glib::RefPtr<Gio::DBus::Connection> system);
  void watchSession(Glib::RefPtr<Gio::DBus::Connection> session);
  void findSession(bool byPid);
  void watchLoginSession(const std::string& path);
  void onSignal(const Glib::RefPtr<Gio::DBus::Connection>& connection, const Glib::ustring& sender,
                const Glib::ustring& path, const Glib::ustring& interface, const Glib::ustring& member,
                const Glib::VariantContainerBase& parameters);

  struct Subscription {
    Glib::RefPtr<Gio::DBus::Connection> connection;
    guint id;
  };
  Glib::RefPtr<Gio::DBus::Connection> m_system;
  std::vector<Subscription> m_subscriptions;
  std::string m_sessionPath;
  // Replies that arrive after the watcher is gone find this expired.
  std::shared_ptr<DBusSystemSignals*> m_self = std::make_shared<DBusSystemSignals*>(this);
};

}  // namespace quvo
