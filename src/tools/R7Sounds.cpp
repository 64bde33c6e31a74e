#include "tools/R7Sounds.h"

#include "model/NotificationSounds.h"
#include "model/L.h"
#include "platform/Paths.h"
#include "platform/Resources.h"

#include <canberra.h>

#include <algorithm>
#include <system_error>

namespace quvo::R7Sounds {

namespace {

constexpr std::size_t kMaxNameLength = 64;
// The freedesktop sound theme's name for an incoming chat message.
constexpr const char* kMessageEvent = "message-new-instant";
constexpr const char* kFallbackSystemSound = "Glass";

// Puts the resource at `target` unless a file of the same size is already there. The file
// is written under a temporary name and renamed, so a crash never leaves a half copy that
// would later pass the size check. Gives whether a file is at the target afterwards (a
// failed write can leave an older copy in place, which is still used).
bool place(const std::string& resource, const std::filesystem::path& target) {
  const auto bytes = Resources::read(resource);
  if (!bytes) return false;
  std::error_code ec;
  const auto existing = std::filesystem::file_size(target, ec);
  if (ec || existing != bytes->size()) {
    std::filesystem::create_directories(target.parent_path(), ec);
    Paths::writeFileAtomically(target, *bytes, 0644);
  }
  return std::filesystem::is_regular_file(target, ec);
}

}  // namespace

bool acceptableName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  for (const char c : name) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
                         c == '_' || c == '.' || c == '-';
    if (!allowed) return false;
  }
  return name.find("..") == std::string_view::npos;
}

std::optional<std::string> bundled(const std::string& name) {
  if (!acceptableName(name)) return std::nullopt;
  std::string resource = "sounds/" + name + ".wav";
  if (!Resources::exists(resource)) return std::nullopt;
  return resource;
}

std::optional<std::string> notificationFile(const std::string& name) {
  const auto resource = bundled(name);
  if (!resource) return std::nullopt;
  std::string fileName = "Quvo R7-" + name + ".wav";
  if (!place(*resource, NotificationSounds::folder() / fileName)) return std::nullopt;
  return fileName;
}

// ---- The device -----------------------------------------------------------------------

CanberraDevice::~CanberraDevice() {
  if (m_context) ca_context_destroy(m_context);
}

std::optional<std::uint32_t> CanberraDevice::start(const std::filesystem::path& file, const std::string& eventID) {
  ca_context* context = this->context();
  if (!context) return std::nullopt;
  const std::uint32_t id = m_nextID++;
  int result;
  if (!file.empty()) {
    // "never": a page sound is short and rarely repeated; keeping it in the sound
    // server's cache gains nothing.
    result = ca_context_play(context, id, CA_PROP_MEDIA_FILENAME, file.c_str(), CA_PROP_MEDIA_ROLE, "event",
                             CA_PROP_CANBERRA_CACHE_CONTROL, "never", nullptr);
  } else {
    result = ca_context_play(context, id, CA_PROP_EVENT_ID, eventID.c_str(), CA_PROP_MEDIA_ROLE, "event", nullptr);
  }
  if (result != CA_SUCCESS) return std::nullopt;
  return id;
}

bool CanberraDevice::isPlaying(std::uint32_t id) {
  int playing = 0;
  return m_context && ca_context_playing(m_context, id, &playing) == CA_SUCCESS && playing != 0;
}

ca_context* CanberraDevice::context() {
  if (!m_context && !m_failed) {
    if (ca_context_create(&m_context) != CA_SUCCESS) {
      m_context = nullptr;
      m_failed = true;
      return nullptr;
    }
    const std::string name = L::brand("Quvo");
    ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, name.c_str(), CA_PROP_APPLICATION_ID,
                            "app.quvo.Quvo", nullptr);
  }
  return m_context;
}

// ---- The player -----------------------------------------------------------------------

void Player::play(const std::string& name) {
  const auto resource = bundled(name);
  if (!resource) return;
  // The sound device reads files, not the program's built-in resources, so the sound is
  // put in Quvo's cache folder first (once per size, like the notification copies).
  const std::filesystem::path file = Paths::cache() / "Quvo" / "sounds" / (name + ".wav");
  if (!place(*resource, file)) return;
  start(file, {});
}

void Player::playNotificationSound(const std::string& file) {
  if (!file.empty()) {
    start(file, {});
    return;
  }
  if (auto id = m_device.start({}, kMessageEvent)) {
    track(*id);
    return;
  }
  if (auto copy = NotificationSounds::soundFileName(kFallbackSystemSound)) {
    start(NotificationSounds::folder() / *copy, {});
  }
}

void Player::start(const std::filesystem::path& file, const std::string& eventID) {
  if (auto id = m_device.start(file, eventID)) track(*id);
}

// Keeps the list of started plays short: the ones found finished go, the rest keep their
// order, and the new one is added at the end.
void Player::track(std::uint32_t id) {
  m_playing.erase(std::remove_if(m_playing.begin(), m_playing.end(),
                                 [this](std::uint32_t other) { return !m_device.isPlaying(other); }),
                  m_playing.end());
  m_playing.push_back(id);
}

}  // namespace quvo::R7Sounds
