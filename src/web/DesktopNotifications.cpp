#include "web/DesktopNotifications.h"

#include "model/L.h"
#include "platform/Escaped.h"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <memory>

namespace quvo {

namespace {

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr int kCheckTimeoutMs = 10'000;

// The two actions of every notification: the one servers run when the notification itself
// is clicked, and a visible button for servers that only offer buttons.
constexpr const char* kDefaultAction = "default";
constexpr const char* kOpenAction = "open";

struct PendingCheck {
  Lifetime::Token alive;
  std::function<void(const std::string&)> done;
};

void answerCheck(GObject* source, GAsyncResult* result, gpointer data) try {
  std::unique_ptr<PendingCheck> pending(static_cast<PendingCheck*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) g_variant_unref(reply);
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  std::string text;
  if (error) {
    g_dbus_error_strip_remote_error(error);
    text = error->message;
    g_error_free(error);
  }
  if (cancelled || pending->alive.expired()) return;
  pending->done(text);
} catch (...) {
  logEscaped("DesktopNotifications::check");
}

// D-Bus carries only valid UTF-8; broken text (a damaged setting, a page's stray byte)
// would make libnotify drop the whole notification, so it goes with replacement marks.
std::string valid(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result = fixed;
  g_free(fixed);
  return result;
}

}  // namespace

DesktopNotifications::DesktopNotifications(std::string desktopEntry)
    : m_desktopEntry(std::move(desktopEntry)), m_cancellable(g_cancellable_new()) {
  // Once per process: libnotify keeps the name and its connection to the server.
  if (!notify_is_initted()) notify_init(L::brand("Quvo").c_str());
}

DesktopNotifications::~DesktopNotifications() {
  m_lifetime.end();
  g_cancellable_cancel(m_cancellable);
  g_object_unref(m_cancellable);
  // The notifications stay on the screen; they just no longer reach this object.
  for (auto& [identifier, notification] : m_live) release(notification);
  m_live.clear();
}

std::set<std::string> DesktopNotifications::capabilities() {
  std::set<std::string> result;
  GList* caps = notify_get_server_caps();
  for (GList* item = caps; item; item = item->next) {
    if (item->data) result.insert(static_cast<const char*>(item->data));
  }
  g_list_free_full(caps, g_free);
  return result;
}

bool DesktopNotifications::show(const std::string& identifier, const NotificationRequest& request) {
  // libnotify refuses an empty summary; a blank keeps the notification.
  const std::string summaryText = request.summary.empty() ? " " : valid(request.summary);
  const std::string body = valid(request.body);
  const std::string category = valid(request.category);
  const std::string label = valid(request.openLabel);
  const char* summary = summaryText.c_str();
  const char* icon = m_desktopEntry.c_str();

  NotifyNotification* notification = nullptr;
  const auto live = m_live.find(identifier);
  const bool replacing = live != m_live.end();
  if (replacing) {
    notification = live->second;
    notify_notification_update(notification, summary, body.c_str(), icon);
    notify_notification_clear_hints(notification);
    notify_notification_clear_actions(notification);
  } else {
    notification = notify_notification_new(summary, body.c_str(), icon);
    g_signal_connect(notification, "closed", G_CALLBACK(onClosed), this);
  }

  notify_notification_set_hint_string(notification, "desktop-entry", m_desktopEntry.c_str());
  if (!category.empty()) notify_notification_set_category(notification, category.c_str());
  switch (request.sound) {
    case NotificationRequest::Sound::none:
      notify_notification_set_hint(notification, "suppress-sound", g_variant_new_boolean(TRUE));
      break;
    case NotificationRequest::Sound::serverDefault:
      break;
    case NotificationRequest::Sound::file:
      notify_notification_set_hint_string(notification, "sound-file", valid(request.soundFile).c_str());
      break;
  }
  notify_notification_add_action(notification, kDefaultAction, label.c_str(),
                                 onAction, this, nullptr);
  notify_notification_add_action(notification, kOpenAction, label.c_str(),
                                 onAction, this, nullptr);

  // A failure (no server, a server that refuses) is not reported further: there is no one
  // to tell, and the next message tries again.
  GError* error = nullptr;
  const bool shown = notify_notification_show(notification, &error);
  if (error) g_error_free(error);
  if (!shown) {
    if (!replacing) release(notification);
    return false;
  }
  if (!replacing) m_live.emplace(identifier, notification);
  return true;
}

void DesktopNotifications::close(const std::string& identifier) {
  const auto live = m_live.find(identifier);
  if (live == m_live.end()) return;
  NotifyNotification* notification = live->second;
  m_live.erase(live);
  GError* error = nullptr;
  notify_notification_close(notification, &error);
  if (error) g_error_free(error);
  release(notification);
}

void DesktopNotifications::check(std::function<void(const std::string& error)> done) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    // Without a session bus there is nothing to ask; answer on the next turn, like a reply.
    struct Later {
      PendingCheck pending;
      std::string text;
    };
    auto* later = new Later{{m_lifetime.token(), std::move(done)}, error ? error->message : "no session bus"};
    if (error) g_error_free(error);
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          auto* later = static_cast<Later*>(data);
          try {
            if (!later->pending.alive.expired()) later->pending.done(later->text);
          } catch (...) {
            logEscaped("DesktopNotifications::check");
          }
          return G_SOURCE_REMOVE;
        },
        later, [](gpointer data) { delete static_cast<Later*>(data); });
    return;
  }
  g_dbus_connection_call(bus, kBusName, kObjectPath, kBusName, "GetServerInformation", nullptr,
                         G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, kCheckTimeoutMs, m_cancellable,
                         answerCheck, new PendingCheck{m_lifetime.token(), std::move(done)});
  g_object_unref(bus);
}

void DesktopNotifications::onAction(NotifyNotification* notification, char* /*action*/, void* self) try {
  auto* me = static_cast<DesktopNotifications*>(self);
  // Copied: a listener may replace or close the notification, which drops the map entry.
  if (const std::string* identifier = me->identifierOf(notification)) {
    const std::string copy = *identifier;
    me->m_activated.emit(copy);
  }
} catch (...) {
  logEscaped("DesktopNotifications::onAction");
}

void DesktopNotifications::onClosed(NotifyNotification* notification, void* self) try {
  auto* me = static_cast<DesktopNotifications*>(self);
  const std::string* found = me->identifierOf(notification);
  if (!found) return;
  const std::string identifier = *found;
  me->m_live.erase(identifier);
  // libnotify holds its own reference while it emits, so the object outlives this call.
  me->release(notification);
  me->m_closed.emit(identifier);
} catch (...) {
  logEscaped("DesktopNotifications::onClosed");
}

const std::string* DesktopNotifications::identifierOf(NotifyNotification* notification) const {
  for (const auto& [identifier, live] : m_live) {
    if (live == notification) return &identifier;
  }
  return nullptr;
}

void DesktopNotifications::release(NotifyNotification* notification) {
  // Its actions point at this object; a click on a notification this object no longer
  // holds must not reach it.
  notify_notification_clear_actions(notification);
  g_signal_handlers_disconnect_by_data(notification, this);
  g_object_unref(notification);
}

}  // namespace quvo
