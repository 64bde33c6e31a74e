#pragma once

#include "model/NotificationSoundHost.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Plays the sound once. Sounds overlap: a new one does not stop one that is still
// playing. An unknown name or a sound that cannot start does nothing.
void play(const std::string& name);

// The file name of a copy of the sound that the notification server can play: "Quvo R7-" +
// name + ".wav" in the user's sound folder (NotificationSounds::folder()). The copy is made
// or replaced unless a file of the same size is already there. None when the sound is not
// bundled (even if an old copy exists) or no file is in place afterwards.
std::optional<std::string> notificationFile(const std::string& name);

// Plays a notification's sound for a server that plays none itself: the file at `file`
// (an absolute path), or, when it is empty, the desktop's message sound, falling back to
// Quvo's copy of "Glass" where the desktop has no sound theme.
void playNotificationSound(const std::string& file);

// The notifier's sounds in the program: notificationFile() and playNotificationSound().
class NotificationHost final : public NotificationSoundHost {
 public:
  std::optional<std::string> pageSoundFile(const std::string& pageSoundName) override {
    return notificationFile(pageSoundName);
  }
  void playSound(const std::string& file) override { playNotificationSound(file); }
};

// The sound device behind the plays: libcanberra in the program, a stand-in in tests.
class Player {
 public:
  virtual ~Player() = default;
  // Starts a sound file, or, with an empty file, the sound theme's event `eventID`. Gives
  // the play's id, or none when it could not start.
  virtual std::optional<std::uint32_t> start(const std::filesystem::path& file, const std::string& eventID) = 0;
  virtual bool isPlaying(std::uint32_t id) = 0;
};

// Replaces the player (tests) and forgets the plays of the old one; null restores
// libcanberra.
void setPlayer(Player* player);

// The plays started so far that were not yet found finished. Finished ones are dropped
// each time a new one starts.
const std::vector<std::uint32_t>& playing();

}  // namespace quvo::R7Sounds
