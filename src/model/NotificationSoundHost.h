#pragma once

#include <optional>
#include <string>

namespace quvo {

// What the notifier asks of the sound side: the page sounds it may name, and the sound
// device for notification servers that play no sounds themselves. Both are required: a
// notifier without them would post silent notifications without telling anyone. The page
// tools' sound player (R7Sounds::Player) provides it in the program; tests pass a
// stand-in. Main thread only.
class NotificationSoundHost {
 public:
  virtual ~NotificationSoundHost() = default;

  // The file name, inside NotificationSounds::folder(), of a copy of the page sound with
  // this name, or none when there is no such sound.
  virtual std::optional<std::string> pageSoundFile(const std::string& pageSoundName) = 0;
  // Plays the file at the absolute path, or the desktop's message sound for an empty path.
  virtual void playSound(const std::string& file) = 0;
};

}  // namespace quvo
