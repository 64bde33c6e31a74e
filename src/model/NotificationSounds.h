#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quvo::NotificationSounds {

// The selectable notification sounds, "Default" first.
const std::vector<std::string>& systemNames();

// The folder the desktop's sound theme reads from: $XDG_DATA_HOME/sounds.
std::filesystem::path folder();

// The file (name only, inside folder()) to play for the sound `name`: "Quvo R7-" + name +
// ".wav", copied there from the program's resources the first time. None for "Default",
// for a name outside the list, and when the copy could not be made; then the default
// sound plays. An existing copy is never replaced.
std::optional<std::string> soundFileName(const std::string& name);

}  // namespace quvo::NotificationSounds
