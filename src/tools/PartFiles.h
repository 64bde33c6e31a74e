#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quvo {

// What the page tools write into the user's own folders (a chat's media, an exported chat
// PDF) arrives there under a hidden part name first, ".quvo-r7-<UUID>.part", and takes its
// own name only once it is whole. While a part may be in a folder, the folder is listed in
// the cache folder, so that what a run that ended without tidying left there is removed at
// the next start, by the Quvo that owns the home. The writer of a part holds a lock on it
// (flock): a part that is locked belongs to a living writer and is never removed.
//
// The list is this process's: only the Quvo that owns the home keeps it (a second Quvo on
// the same home writes no parts into the user's folders). The list is kept on the main
// thread; createPart() and the writes through a Part may run on any thread.
namespace PartFiles {

// A new part name.
std::string newName();
// Whether a name is one that newName() makes.
bool isPartName(std::string_view name);

// The list of folders that may hold parts: $XDG_CACHE_HOME/Quvo/media-part-folders (hexadecimal
// bytes, a folder a line, so no name is bent).
std::filesystem::path ledgerFile();

// Lists `folder` until as many release() calls as hold() calls were made for it.
void hold(const std::filesystem::path& folder);
void release(const std::filesystem::path& folder);

// Removes the parts in `folder`: plain files of this user with a part's name that no writer
// holds, never through a link. Nothing when the folder is not there.
void removeParts(const std::filesystem::path& folder);

// At the owner's start: removes the parts in every folder the list names, then the list
// (except what this run holds).
void clearLeftovers();

// Creates a new, empty part in the open folder `folder` (exclusively, mode 0600, never
// through a link) and locks it; gives 0 with its name and open descriptor, or the system's
// error number. Callable from any thread.
int createPart(int folder, std::string& name, int& fd);

// A file on its way to its name: a new part in the folder it goes to, locked, written
// through fd(), then committed (synced and renamed to its name) or, when it goes without,
// removed. With `listed`, its folder is listed while it lives; a folder Quvo clears by
// itself at the start (its models) needs no list. A crash while it lives leaves a part that
// the next start removes. Movable, not copyable.
class Part {
 public:
  // None, with the system's text in `error`, when the folder takes no file.
  static std::optional<Part> create(const std::filesystem::path& folder, bool listed, std::string& error);
  Part(Part&& other) noexcept;
  Part& operator=(Part&&) = delete;
  Part(const Part&) = delete;
  ~Part();

  int fd() const { return m_fd; }
  // Gives the part its file mode (less the process's mask), syncs it and renames it to
  // `name` in its folder, replacing what is there. "" when done; otherwise the error's
  // text, and the part is gone.
  std::string commit(const std::string& name, unsigned mode);

 private:
  Part() = default;
  void drop();

  std::filesystem::path m_folderPath;
  int m_folder = -1;
  int m_fd = -1;
  std::string m_name;
  bool m_listed = false;
};

// The process's file mode mask (its umask), read without changing it; safe on any thread.
// 022 when it cannot be read.
unsigned processMask();

// Writes all of `bytes` to `fd` (going on after an interruption); false on a failure, with
// errno set. Callable from any thread.
bool writeAll(int fd, std::string_view bytes);

// Writes `contents` to `target` whole or not at all, through a listed part. Gives "" or the
// error's text.
std::string writeWhole(const std::filesystem::path& target, const std::string& contents, unsigned mode);

}  // namespace PartFiles

}  // namespace quvo
