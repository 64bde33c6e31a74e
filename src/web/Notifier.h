#pragma once

#include "model/NotificationSoundHost.h"
#include "model/ScheduledMessage.h"
#include "web/NotificationServer.h"
#include "web/WebNotification.h"

#include <sigc++/sigc++.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace quvo {

class Accounts;
class AppState;
class Clock;
class Preferences;

// Turns the pages' new-message reports and the due reminders into desktop notifications,
// takes notifications of read chats away again, and routes clicks back to the application.
// It decides how much a notification says: nothing while Quvo is locked or covered (the
// soft cover for any reason, panic, Do Not Disturb), nothing for a hidden chat, otherwise
// the sender and, when the settings allow, the message. What it showed of a chat it takes
// away again when the lock or panic comes, or when hidden chats are hidden again.
//
// What a click needs (message, number, chat) stays in this object's memory; only the shown
// texts go to the server.
class Notifier : public sigc::trackable {
 public:
  // What Quvo remembers of each notification it showed.
  struct UserInfo {
    std::optional<std::string> id;         // message id
    std::optional<std::string> account;    // number id
    std::optional<std::string> chat;       // the chat's title as the page reported it
    std::optional<std::string> scheduled;  // reminder id
    bool revealing = false;                // shows a chat's name or a message (or a reminder's label)
    bool hiddenChat = false;               // from a hidden chat
    bool operator==(const UserInfo&) const = default;
  };

  // The sound host is held by reference and must outlive the notifier.
  Notifier(std::unique_ptr<NotificationServer> server, NotificationSoundHost& sounds, Preferences& prefs,
           AppState& state, Accounts& accounts, Clock& clock);
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // A message notification was clicked: message id, number id and the chat's title as the
  // page reported it. Emitted on a later turn of the main loop.
  using SignalClick =
      sigc::signal<void(const std::string& messageID, const std::string& accountID, const std::string& chat)>;
  SignalClick& signalClick() { return m_signalClick; }
  // A reminder was clicked: its id in canonical form. Emitted on a later turn of the main loop.
  using SignalScheduledClick = sigc::signal<void(const std::string& reminderID)>;
  SignalScheduledClick& signalScheduledClick() { return m_signalScheduledClick; }

  // Shows a notification for a message the page of number `account` reported.
  void post(const WebNotification& notification, const std::string& account);
  // Shows a due reminder.
  void postScheduled(const ScheduledMessage& message);
  // Checks once per run that a notification server answers; logs when none does. Desktop
  // notifications need no permission.
  void requestAuthorization();
  bool requested() const { return m_requested; }
  // Takes a number's message notifications away (its reminders stay).
  void removeMessages(const std::string& account);
  // Takes every notification Quvo shows away, reminders too.
  void removeAll();
  // Takes the notifications of these chats of a number away.
  void removeChats(const std::set<std::string>& titles, const std::string& account);
  // The chats' titles, as the page reported them, of a number's notifications on screen.
  std::set<std::string> chatTitles(const std::string& account) const;
  // Takes away every notification that shows a chat's name or a message: the lock or panic
  // came, and what was on the screen must not stay there.
  void withdrawRevealing();
  // Takes away what shown hidden chats' notifications showed: they are hidden again.
  void withdrawHiddenChats();

  // The notifications shown and not yet closed, by identifier.
  const std::map<std::string, UserInfo>& delivered() const { return m_delivered; }
  NotificationServer& server() { return *m_server; }

  // The identifier of a message notification: "tag-" + tag, or the message id without a
  // tag; other numbers than "main" put their id and "|" in front.
  static std::string identifier(const WebNotification& notification, const std::string& account);

 private:
  void show(const std::string& identifier, NotificationRequest request, NotificationRequest::Sound sound,
            const std::string& soundFile, UserInfo info);
  // The subtitle's place on Linux: after the title in the summary.
  static std::string withSubtitle(const std::string& title, const std::string& subtitle);
  // The number's name when several numbers are linked and `account` is one of them.
  std::optional<std::string> numberName(const std::string& account) const;
  void activated(const std::string& identifier);
  void closed(const std::string& identifier);
  void removeWhere(const std::function<bool(const std::string&, const UserInfo&)>& matches);

  std::unique_ptr<NotificationServer> m_server;
  NotificationSoundHost& m_sounds;
  Preferences& m_prefs;
  AppState& m_state;
  Accounts& m_accounts;
  Clock& m_clock;
  bool m_requested = false;
  std::map<std::string, UserInfo> m_delivered;
  SignalClick m_signalClick;
  SignalScheduledClick m_signalScheduledClick;
};

}  // namespace quvo
