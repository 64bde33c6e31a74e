#pragma once

#include <giomm/dbusconnection.h>

#include <memory>
#include <optional>

namespace quvo {

// Seconds since the user's last input of any kind, system-wide.
class IdleTime {
 public:
  virtual ~IdleTime() = default;
  // None when the system does not tell.
  virtual std::optional<double> seconds() = 0;

  // The best source the session offers: the X server's screen-saver extension, else
  // (Wayland) GNOME's idle monitor on the session bus, else one that never tells.
  static std::unique_ptr<IdleTime> forSession();
};

// The X11 screen-saver extension (XScreenSaverQueryInfo) on GDK's display.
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
// question starts a call and gives the last answer, aged by the time since it came.
class MutterIdleTime final : public IdleTime {
 public:
  explicit MutterIdleTime(Glib::RefPtr<Gio::DBus::Connection> session);
  std::optional<double> seconds() override;

 private:
  struct Shared;
  Glib::RefPtr<Gio::DBus::Connection> m_session;
  std::shared_ptr<Shared> m_shared;
};

// A session that tells nothing.
class NoIdleTime final : public IdleTime {
 public:
  std::optional<double> seconds() override { return std::nullopt; }
};

}  // namespace quvo
