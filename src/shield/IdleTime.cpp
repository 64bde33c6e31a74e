#include "shield/IdleTime.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/extensions/scrnsaver.h>
#include <gdk/gdkx.h>
#endif
#include <glib.h>

namespace quvo {

std::unique_ptr<IdleTime> IdleTime::forSession() {
  if (auto x11 = X11IdleTime::open()) return x11;
  try {
    auto session = Gio::DBus::Connection::get_sync(Gio::DBus::BUS_TYPE_SESSION);
    if (session) return std::make_unique<MutterIdleTime>(session);
  } catch (const Glib::Error&) {
  }
  return std::make_unique<NoIdleTime>();
}

std::unique_ptr<X11IdleTime> X11IdleTime::open() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  int event = 0;
  int error = 0;
  if (!XScreenSaverQueryExtension(x, &event, &error)) return nullptr;
  return std::unique_ptr<X11IdleTime>(new X11IdleTime(x));
#else
  return nullptr;
#endif
}

std::optional<double> X11IdleTime::seconds() {
#ifdef GDK_WINDOWING_X11
  auto* x = static_cast<Display*>(m_display);
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  if (!info) return std::nullopt;
  std::optional<double> out;
  if (XScreenSaverQueryInfo(x, DefaultRootWindow(x), info)) out = static_cast<double>(info->idle) / 1000.0;
  XFree(info);
  return out;
#else
  return std::nullopt;
#endif
}

// The answer and its age live apart from the object, so a call that returns after the
// object is gone writes into memory that still exists and is read by nobody.
struct MutterIdleTime::Shared {
  std::optional<double> seconds;
  gint64 answeredAt = 0;  // monotonic microseconds
  bool asking = false;
};

MutterIdleTime::MutterIdleTime(Glib::RefPtr<Gio::DBus::Connection> session)
    : m_session(std::move(session)), m_shared(std::make_shared<Shared>()) {}

std::optional<double> MutterIdleTime::seconds() {
  if (!m_shared->asking) {
    m_shared->asking = true;
    std::weak_ptr<Shared> weak = m_shared;
    m_session->call(
        "/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor", "GetIdletime",
        Glib::VariantContainerBase(),
        [weak, session = m_session](const Glib::RefPtr<Gio::AsyncResult>& result) {
          auto shared = weak.lock();
          if (!shared) return;
          shared->asking = false;
          try {
            auto reply = session->call_finish(result);
            Glib::Variant<guint64> ms;
            reply.get_child(ms, 0);
            shared->seconds = static_cast<double>(ms.get()) / 1000.0;
            shared->answeredAt = g_get_monotonic_time();
          } catch (const Glib::Error&) {
            shared->seconds.reset();
          } catch (const std::bad_cast&) {
            shared->seconds.reset();
          }
        },
        "org.gnome.Mutter.IdleMonitor", 1000);
  }
  if (!m_shared->seconds) return std::nullopt;
  return *m_shared->seconds + static_cast<double>(g_get_monotonic_time() - m_shared->answeredAt) / 1e6;
}

}  // namespace quvo
