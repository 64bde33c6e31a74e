#pragma once

#include <filesystem>

namespace quvo::Paths {

// The per-user folders of the XDG base-directory rules ($XDG_CONFIG_HOME and so on),
// with GLib's fallbacks. Quvo's own files live in a "Quvo" folder inside each.
std::filesystem::path home();
std::filesystem::path config();
std::filesystem::path data();
std::filesystem::path cache();
// The XDG download folder, or the home folder when none is configured.
std::filesystem::path downloads();

// The file: address of a local path; empty when it has none.
std::string fileURI(const std::filesystem::path& path);
// The last part of a path as the user reads it (valid UTF-8 whatever the file system's
// encoding).
std::string displayName(const std::filesystem::path& path);

// Writes `contents` to `target` so that a reader sees the old file or the new one,
// never a part: a temporary file in the same folder, synced, renamed over the target,
// then the folder synced. Gives an error text, empty on success, and the system error
// number in `errorNumber` when given (0 on success).
std::string writeFileAtomically(const std::filesystem::path& target, const std::string& contents,
                                unsigned mode = 0600, int* errorNumber = nullptr);

}  // namespace quvo::Paths
