#pragma once

#include "platform/Lifetime.h"
#include "web/NotificationServer.h"

#include <map>
#include <string>

typedef struct _NotifyNotification NotifyNotification;
typedef struct _GCancellable GCancellable;

namespace quvo {

// The desktop's notification server (org.freedesktop.Notifications) through libnotify.
//
// Each notification offers the "default" action and a visible "open" action: some servers
// ignore the default action, and either one counts as a click. Clicks and closes come back
// on the main loop, as libnotify delivers the server's signals there.
class DesktopNotifications final : public NotificationServer {
 public:
  // `desktopEntry` is the .desktop file's id without ".desktop"; servers use it to show the
  // program's name and icon.
  explicit DesktopNotifications(std::string desktopEntry = "app.quvo.Quvo");
  ~DesktopNotifications() override;
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  std::set<std::string> capabilities() override;
  bool show(const std::string& identifier, const NotificationRequest& request) override;
  void close(const std::string& identifier) override;
  void check(std::function<void(const std::string& error)> done) override;

  // How many notifications this object still holds as shown.
  std::size_t liveCount() const { return m_live.size(); }

 private:
  static void onAction(NotifyNotification* notification, char* action, void* self);
  static void onClosed(NotifyNotification* notification, void* self);
  const std::string* identifierOf(NotifyNotification* notification) const;
  void release(NotifyNotification* notification);

  std::string m_desktopEntry;
  // The live notification behind each identifier, one reference each. A replacement reuses
  // the same object, so libnotify sends the server's id along and the server swaps the
  // notification in place.
  std::map<std::string, NotifyNotification*> m_live;
  GCancellable* m_cancellable = nullptr;
  Lifetime m_lifetime;
};

}  // namespace quvo
