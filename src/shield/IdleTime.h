#pragma once

#include <giomm/dbusconnection.h>
#include <sigc++/sigc++.h>

#include <memory>
#include <optional>
#include <vector>

namespace quvo {

// Seconds since the user's last input of any kind, system-wide, and word of the moments
// the guardian's rules care about: the idle time reaching a threshold, and input ending a
// long enough idle spell. A source that can tell of them (the X server's alarms, GNOME's
// idle watches) lets nothing run while the user is away or busy; one that cannot is asked
// on a timer by its user.
class IdleTime {
 public:
  using SignalCrossed = sigc::signal<void()>;

  virtual ~IdleTime() = default;
  // None when the system does not tell.
  virtual std::optional<double> seconds() = 0;

  // Whether signalCrossed() tells of the thresholds given to watch(), so nobody need ask
  // for the idle time on a timer.
  virtual bool tellsCrossings() const { return false; }
  // The thresholds to be told of, replacing the earlier ones: the idle time growing to each
  // of `away`, and input setting it back from above `back` to at most `back` (none: not
  // wanted). Thresholds that are not finite and positive are never reached.
  virtual void watch(const std::vector<double>& away, std::optional<double> back) {
    static_cast<void>(away);
    static_cast<void>(back);
  }
  // A watched threshold was crossed; seconds() then gives the idle time after the crossing.
  SignalCrossed& signalCrossed() { return m_crossed; }

  // The best source the session offers: the X server's idle counter with alarms (the SYNC
  // extension), else its screen-saver extension (asked on a timer), else (Wayland) GNOME's
  // idle monitor on the session bus, else one that never tells.
  static std::unique_ptr<IdleTime> forSession();

 protected:
  SignalCrossed m_crossed;
};

// The X server's IDLETIME counter (SYNC extension) on GDK's display, with an alarm per
// threshold whose events arrive through a GDK event filter: nothing is asked on a timer.
class XSyncIdleTime final : public IdleTime {
 public:
  // None when the display is not X11, lacks the extension or has no IDLETIME counter.
  static std::unique_ptr<XSyncIdleTime> open();
  ~XSyncIdleTime() override;
  XSyncIdleTime(const XSyncIdleTime&) = delete;
  XSyncIdleTime& operator=(const XSyncIdleTime&) = delete;

  std::optional<double> seconds() override;
  bool tellsCrossings() const override { return true; }
  void watch(const std::vector<double>& away, std::optional<double> back) override;

 private:
  struct Impl;
  explicit XSyncIdleTime(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

// The X11 screen-saver extension (XScreenSaverQueryInfo) on GDK's display: for servers
// without the idle counter. It cannot tell of crossings.
class X11IdleTime final : public IdleTime {
 public:
  // None when the display is not X11 or lacks the extension.
  static std::unique_ptr<X11IdleTime> open();
  std::optional<double> seconds() override;

 private:
  explicit X11IdleTime(void* display) : m_display(display) {}
  void* m_display;  // the X Display, owned by GDK
};

// GNOME's idle monitor (org.gnome.Mutter.IdleMonitor). Asked without blocking: each
// question starts a call and gives the last answer, aged by the time since it came. Its
// idle and user-active watches tell of crossings, and set the answer they imply.
class MutterIdleTime final : public IdleTime {
 public:
  explicit MutterIdleTime(Glib::RefPtr<Gio::DBus::Connection> session);
  ~MutterIdleTime() override;
  std::optional<double> seconds() override;
  bool tellsCrossings() const override { return true; }
  void watch(const std::vector<double>& away, std::optional<double> back) override;

 private:
  struct Shared;
  void addWatch(double seconds);
  void addUserActiveWatch();
  // Asks the monitor for a watch; its id is kept with the idle time it stands for.
  void request(const char* method, const Glib::VariantContainerBase& parameters, double stands);
  Glib::RefPtr<Gio::DBus::Connection> m_session;
  std::shared_ptr<Shared> m_shared;
  guint m_subscription = 0;
};

// A session that tells nothing; asking it on a timer would learn nothing either.
class NoIdleTime final : public IdleTime {
 public:
  std::optional<double> seconds() override { return std::nullopt; }
  bool tellsCrossings() const override { return true; }
};

}  // namespace quvo
