#pragma once

#include "model/NotificationSoundHost.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct ca_context ca_context;

namespace quvo::R7Sounds {

// The page sounds: Quvo's own short tones in the resources ("sounds/" + name + ".wav"). The
// page tools play them, and a page notification may name one as its sound. Main thread only.

// Page sound names: 1 to 64 characters, each a Latin letter, a digit, a space, "_", "." or
// "-", and no "..". The name comes from the page and ends up in a file name, so nothing
// else gets through (no "/", no line break, not even a trailing one).
bool acceptableName(std::string_view name);

// The resource name of the sound ("sounds/<name>.wav"), or none when the name is not
// acceptable or no such sound is bundled.
std::optional<std::string> bundled(const std::string& name);

// The file name of a copy of the sound that the notification server can play: "Quvo R7-" +
// name + ".wav" in the user's sound folder (NotificationSounds::folder()). The copy is made
// or replaced unless a file of the same size is already there. None when the sound is not
// bundled (even if an old copy exists) or no file is in place afterwards.
std::optional<std::string> notificationFile(const std::string& name);

// The sound device behind the plays: libcanberra in the program, a stand-in in tests.
class Device {
 public:
  virtual ~Device() = default;
  // Starts a sound file, or, with an empty file, the sound theme's event `eventID`. Gives
  // the play's id, or none when it could not start.
  virtual std::optional<std::uint32_t> start(const std::filesystem::path& file, const std::string& eventID) = 0;
  virtual bool isPlaying(std::uint32_t id) = 0;
};

// The desktop's sound server through libcanberra. Its context is made on the first play
// and kept for the device's life: plays run on the context's own threads and must not lose
// it while a sound is still going.
class CanberraDevice final : public Device {
 public:
  CanberraDevice() = default;
  ~CanberraDevice() override;
  CanberraDevice(const CanberraDevice&) = delete;
  CanberraDevice& operator=(const CanberraDevice&) = delete;

  std::optional<std::uint32_t> start(const std::filesystem::path& file, const std::string& eventID) override;
  bool isPlaying(std::uint32_t id) override;

 private:
  ca_context* context();

  ca_context* m_context = nullptr;
  bool m_failed = false;
  std::uint32_t m_nextID = 1;
};

// The sound player: plays the page sounds and the sounds of notifications on one device.
// The program makes one and hands it to the page tools, the notifier and the settings;
// tests make one over a stand-in device. Main thread only.
class Player final : public NotificationSoundHost {
 public:
  // `device` must outlive the player.
  explicit Player(Device& device) : m_device(device) {}
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Plays the page sound once. Sounds overlap: a new one does not stop one that is still
  // playing. An unknown name or a sound that cannot start does nothing.
  void play(const std::string& name);

  // Plays a notification's sound for a server that plays none itself: the file at `file`
  // (an absolute path), or, when it is empty, the desktop's message sound, falling back to
  // Quvo's copy of "Glass" where the desktop has no sound theme.
  void playNotificationSound(const std::string& file);

  // The plays started so far that were not yet found finished. Finished ones are dropped
  // each time a new one starts.
  const std::vector<std::uint32_t>& playing() const { return m_playing; }

  // What the notifier asks of the sound side: notificationFile() and
  // playNotificationSound().
  std::optional<std::string> pageSoundFile(const std::string& pageSoundName) override {
    return notificationFile(pageSoundName);
  }
  void playSound(const std::string& file) override { playNotificationSound(file); }

 private:
  void start(const std::filesystem::path& file, const std::string& eventID);
  void track(std::uint32_t id);

  Device& m_device;
  std::vector<std::uint32_t> m_playing;
};

}  // namespace quvo::R7Sounds
