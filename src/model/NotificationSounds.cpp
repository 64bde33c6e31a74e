#include "model/NotificationSounds.h"

#include "platform/Paths.h"
#include "platform/Resources.h"

#include <algorithm>

namespace quvo::NotificationSounds {

const std::vector<std::string>& systemNames() {
  static const std::vector<std::string> names = {"Default", "Basso", "Blow",  "Bottle", "Frog",
                                                 "Funk",    "Glass", "Hero",  "Morse",  "Ping",
                                                 "Pop",     "Purr",  "Sosumi", "Submarine", "Tink"};
  return names;
}

std::filesystem::path folder() { return Paths::data() / "sounds"; }

std::optional<std::string> soundFileName(const std::string& name) {
  if (name == "Default") return std::nullopt;
  const auto& names = systemNames();
  if (std::find(names.begin(), names.end(), name) == names.end()) return std::nullopt;

  const std::string fileName = "Quvo R7-" + name + ".wav";
  const std::filesystem::path target = folder() / fileName;
  std::error_code ec;
  if (!std::filesystem::exists(target, ec)) {
    std::filesystem::create_directories(folder(), ec);
    // Written under a temporary name and renamed, so a crash never leaves a half copy
    // that would then be taken as the finished file.
    if (auto bytes = Resources::read("system-sounds/" + name + ".wav")) {
      Paths::writeFileAtomically(target, *bytes, 0644);
    }
  }
  if (std::filesystem::exists(target, ec)) return fileName;
  return std::nullopt;
}

}  // namespace quvo::NotificationSounds
