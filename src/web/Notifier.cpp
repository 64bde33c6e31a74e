#include "web/Notifier.h"

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/L.h"
#include "model/NotificationSounds.h"
#include "model/Preferences.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

#include <glib.h>
#include <glibmm/main.h>

#include <vector>

namespace quvo {

namespace {

constexpr const char* kScheduledPrefix = "scheduled-";
// What a message notification is, in the desktop's words. A type and nothing more: servers
// log the category and some show it, so it never names a chat or a number.
constexpr const char* kMessageCategory = "im.received";

std::string escapeMarkup(const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string result = escaped;
  g_free(escaped);
  return result;
}

// A sound file the server (or the sound device) can open: the named file in the user's
// sound folder. The name comes from a copy Quvo made, but it still must not climb out.
std::optional<std::string> soundPath(const std::optional<std::string>& fileName) {
  if (!fileName || fileName->empty() || *fileName == "." || *fileName == ".." ||
      fileName->find('/') != std::string::npos) {
    return std::nullopt;
  }
  return (NotificationSounds::folder() / *fileName).string();
}

}  // namespace

Notifier::Notifier(std::unique_ptr<NotificationServer> server, NotificationSoundHost& sounds, Preferences& prefs,
                   AppState& state, Accounts& accounts, Clock& clock)
    : m_server(std::move(server)),
      m_sounds(sounds),
      m_prefs(prefs),
      m_state(state),
      m_accounts(accounts),
      m_clock(clock) {
  m_server->signalActivated().connect(sigc::mem_fun(*this, &Notifier::activated));
  m_server->signalClosed().connect(sigc::mem_fun(*this, &Notifier::closed));
}

Notifier::~Notifier() = default;

std::string Notifier::identifier(const WebNotification& notification, const std::string& account) {
  std::string base = notification.tag.empty() ? notification.id : "tag-" + notification.tag;
  if (account == Accounts::kMainID) return base;
  return account + "|" + base;
}

void Notifier::post(const WebNotification& n, const std::string& account) {
  if (!m_prefs.notificationsEnabled()) return;
  // The pause ends at its time: only an end still ahead keeps the message quiet.
  if (m_clock.now() < m_prefs.notificationsPausedUntil()) return;

  // Under every cover, not only the lock: the Notifications pane promises the user that
  // nothing is named while Quvo is locked or covered.
  const bool generic = m_state.covered() || (n.hidden && !m_state.hiddenChatsRevealed()) ||
                       m_prefs.notificationContent() == NotificationContent::hidden;

  NotificationRequest request;
  request.openLabel = L::t("Open");
  request.category = kMessageCategory;
  bool revealing = false;
  if (generic) {
    request.summary = L::t("Quvo");
    request.body = L::t("You have a new message");
  } else {
    const bool full = m_prefs.notificationContent() == NotificationContent::full;
    if (full) request.body = n.body.empty() ? L::t("New message") : n.body;
    else request.body = L::t("New message");
    revealing = !n.hidden || (full && !n.body.empty());
    std::string title;
    if (n.hidden) {
      // A hidden chat's name never leaves Quvo, not even while hidden chats are shown: the
      // server may keep, log or show it anywhere. The click still finds the chat through
      // the user information kept here.
      title = L::t("Quvo");
    } else {
      title = n.title.empty() ? "WhatsApp" : n.title;
    }
    const auto subtitle = numberName(account);
    request.summary = subtitle ? withSubtitle(title, *subtitle) : title;
  }

  auto sound = NotificationRequest::Sound::none;
  std::string soundFile;
  if (m_prefs.notificationSound() && (!n.silent || n.away)) {
    std::optional<std::string> file = soundPath(m_sounds.pageSoundFile(n.sound));
    if (!file) file = soundPath(NotificationSounds::soundFileName(m_prefs.notificationSoundName()));
    if (file) {
      sound = NotificationRequest::Sound::file;
      soundFile = *file;
    } else {
      sound = NotificationRequest::Sound::serverDefault;
    }
  }

  // The chat's title is kept even when it is not shown: removing a read chat's notifications
  // and opening the chat on a click need it.
  UserInfo info{n.id, account, n.title, std::nullopt, revealing, n.hidden};
  show(identifier(n, account), std::move(request), sound, soundFile, std::move(info));
}

void Notifier::postScheduled(const ScheduledMessage& message) {
  // The label names whom the message is for: kept back under every cover, as a chat's name.
  const bool covered = m_state.covered();
  NotificationRequest request;
  request.openLabel = L::t("Open");
  request.summary = covered ? L::t("Quvo") : L::t("Scheduled message ready");
  request.body = covered ? L::t("A scheduled message is ready to send")
                         : L::fill(L::t("To {} — click to open it, then press Send"), {message.label});
  if (!covered && m_accounts.all().size() >= 2) {
    if (auto number = m_accounts.find(message.account.value_or(Accounts::kMainID))) {
      request.summary = withSubtitle(request.summary, L::fill(L::t("From {}"), {number->name}));
    }
  }
  UserInfo info{std::nullopt, std::nullopt, std::nullopt, message.id, !covered, false};
  show(kScheduledPrefix + message.id, std::move(request), NotificationRequest::Sound::serverDefault, {},
       std::move(info));
}

void Notifier::show(const std::string& identifier, NotificationRequest request, NotificationRequest::Sound sound,
                    const std::string& soundFile, UserInfo info) {
  const std::set<std::string> caps = m_server->capabilities();
  // Page text may hold anything; a server that reads markup must see it as text. The
  // summary is plain text by the protocol and stays as it is.
  if (caps.count("body-markup")) request.body = escapeMarkup(request.body);

  // A server that plays no sounds is asked for silence, and Quvo plays the sound itself.
  bool playHere = false;
  if (sound == NotificationRequest::Sound::none || caps.count("sound")) {
    request.sound = sound;
    if (sound == NotificationRequest::Sound::file) request.soundFile = soundFile;
  } else {
    request.sound = NotificationRequest::Sound::none;
    playHere = true;
  }

  if (!m_server->show(identifier, request)) return;
  m_delivered[identifier] = std::move(info);
  if (playHere) m_sounds.playSound(sound == NotificationRequest::Sound::file ? soundFile : std::string());
}

void Notifier::requestAuthorization() {
  if (m_requested) return;
  m_requested = true;
  // Desktop notifications need no permission; what can fail is that no server answers.
  m_server->check([](const std::string& error) {
    if (!error.empty()) Log::line("Quvo: notification authorization failed: " + error);
  });
}

void Notifier::removeMessages(const std::string& account) {
  removeWhere([&](const std::string& identifier, const UserInfo& info) {
    return !identifier.starts_with(kScheduledPrefix) && info.account.value_or(Accounts::kMainID) == account;
  });
}

void Notifier::removeAll() {
  removeWhere([](const std::string&, const UserInfo&) { return true; });
}

void Notifier::removeChats(const std::set<std::string>& titles, const std::string& account) {
  if (titles.empty()) return;
  removeWhere([&](const std::string&, const UserInfo& info) {
    return info.chat && titles.count(*info.chat) && info.account.value_or(Accounts::kMainID) == account;
  });
}

std::set<std::string> Notifier::chatTitles(const std::string& account) const {
  std::set<std::string> titles;
  for (const auto& [identifier, info] : m_delivered) {
    if (info.chat && info.account.value_or(Accounts::kMainID) == account) titles.insert(*info.chat);
  }
  return titles;
}

void Notifier::withdrawRevealing() {
  removeWhere([](const std::string&, const UserInfo& info) { return info.revealing; });
}

void Notifier::withdrawHiddenChats() {
  removeWhere([](const std::string&, const UserInfo& info) { return info.hiddenChat && info.revealing; });
}

void Notifier::removeWhere(const std::function<bool(const std::string&, const UserInfo&)>& matches) {
  std::vector<std::string> gone;
  for (const auto& [identifier, info] : m_delivered) {
    if (matches(identifier, info)) gone.push_back(identifier);
  }
  for (const auto& identifier : gone) {
    m_server->close(identifier);
    m_delivered.erase(identifier);
  }
}

std::string Notifier::withSubtitle(const std::string& title, const std::string& subtitle) {
  return title + " — " + subtitle;
}

std::optional<std::string> Notifier::numberName(const std::string& account) const {
  if (m_accounts.all().size() < 2) return std::nullopt;
  if (auto number = m_accounts.find(account)) return number->name;
  return std::nullopt;
}

void Notifier::activated(const std::string& identifier) {
  const auto found = m_delivered.find(identifier);
  if (found == m_delivered.end()) return;
  // Read now: the server usually closes a clicked notification right after, which drops
  // the entry. The application's callbacks run on a later turn of the main loop, after
  // the server's signal has been fully handled.
  const UserInfo info = found->second;
  Glib::signal_idle().connect_once(sigc::track_obj(
      [this, info] {
        if (info.id) {
          m_signalClick.emit(*info.id, info.account.value_or(Accounts::kMainID), info.chat.value_or(""));
        } else if (info.scheduled) {
          if (auto reminder = Uuid::canonical(*info.scheduled)) m_signalScheduledClick.emit(*reminder);
        }
      },
      *this));
}

void Notifier::closed(const std::string& identifier) { m_delivered.erase(identifier); }

}  // namespace quvo
