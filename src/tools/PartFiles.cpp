/*
 * Puts files into folders so that a target name changes only once its new content is complete. A
 * Part opens the destination folder, creates a locked temporary file in it, takes bytes through
 * its descriptor and gives the file its name in commit(), while drop() undoes whatever is left.
 * Folders of listed parts are counted in held() and mirrored to a ledger on disk, which
 * clearLeftovers() reads at the next start to find what removeParts() should delete. The count has
 * no mutex, so listed parts must be created, committed and destroyed on the thread that keeps the
 * list.
 */
#include "tools/PartFiles.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"

#include <glib.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <vector>

namespace quvo::PartFiles {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = ".quvo-r7-";
constexpr std::string_view kSuffix = ".part";

// The folders this run holds, each as often as it was held.
std::map<std::string, int>& held() {
  static std::map<std::string, int> folders;
  return folders;
}

// Rewrites the whole ledger from held(), one folder a line: "/a" becomes "2f61", so even a newline
// in a folder's name cannot split its line. A failed write is only logged, and the caller goes on.
void writeLedger() {
  std::string text;
  static constexpr char kHex[] = "0123456789abcdef";
  for (const auto& [folder, uses] : held()) {
    for (unsigned char c : folder) {
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
    text += '\n';
  }
  const fs::path file = ledgerFile();
  std::error_code ec;
  if (text.empty()) {
    fs::remove(file, ec);
    return;
  }
  fs::create_directories(file.parent_path(), ec);
  const std::string error = Paths::writeFileAtomically(file, text, 0600);
  if (!error.empty()) Log::line("Quvo R7: the list of folders that may hold parts could not be kept: " + error);
}

std::string errorText(int error) { return g_strerror(error); }

}  // namespace

unsigned processMask() {
  // Read from the process's status, without changing it: umask() would, for a moment, for
  // every thread.
  std::ifstream in("/proc/self/status");
  // The line reads like "Umask: 0022"; sscanf starts after the six characters of the label, skips
  // the blanks and reads the number as octal.
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Umask:", 0) != 0) continue;
    unsigned long mask = 0;
    if (std::sscanf(line.c_str() + 6, "%lo", &mask) == 1) return static_cast<unsigned>(mask & 0777);
  }
  return 022;
}

bool writeAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write() may take fewer bytes than it was given: if 4 of 10 are taken, the next round starts
    // at offset 4 with 6 left.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string newName() { return std::string(kPrefix) + Uuid::random() + std::string(kSuffix); }

bool isPartName(std::string_view name) {
  // 9 characters of prefix, 36 of UUID and 5 of suffix make exactly 50. Checking the length first
  // keeps the substr() calls below in range.
  if (name.size() != kPrefix.size() + 36 + kSuffix.size()) return false;
  if (name.substr(0, kPrefix.size()) != kPrefix || name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
  return Uuid::canonical(name.substr(kPrefix.size(), 36)).has_value();
}

fs::path ledgerFile() { return Paths::cache() / "Quvo" / "media-part-folders"; }

void hold(const fs::path& folder) {
  // Only the step from 0 to 1 touches the disk. The key is the path as spelled, so release() must
  // be given the same spelling or it finds nothing.
  if (held()[folder.string()]++ == 0) writeLedger();
}

void release(const fs::path& folder) {
  auto it = held().find(folder.string());
  if (it == held().end()) return;
  if (--it->second > 0) return;
  held().erase(it);
  writeLedger();
}

void removeParts(const fs::path& path) {
  const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  // fdopendir() takes over its descriptor and closedir() closes it, so the listing runs on a
  // duplicate and `folder` stays open for openat() and unlinkat().
  const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (!dir && copy >= 0) ::close(copy);
  std::vector<std::string> parts;
  if (dir) {
    // The names are gathered first, so that the folder is not changed while it is being read.
    while (dirent* entry = ::readdir(dir)) {
      if (isPartName(entry->d_name)) parts.emplace_back(entry->d_name);
    }
    ::closedir(dir);
  }
  for (const auto& name : parts) {
    // Opened without following a link and without waiting on a pipe; a part a writer
    // still holds is the writer's.
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlinkat(folder, name.c_str(), 0);
    }
    ::close(fd);
  }
  ::close(folder);
}

void clearLeftovers() {
  std::ifstream in(ledgerFile());
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.size() % 2 != 0) continue;
    std::string folder;
    bool ok = true;
    for (std::size_t i = 0; i < line.size() && ok; i += 2) {
      // g_ascii_xdigit_value() gives -1 for anything but a hex digit, which ends this line without
      // ending the whole pass. "2f" gives 2 * 16 + 15 = 47, a slash.
      const auto high = g_ascii_xdigit_value(line[i]), low = g_ascii_xdigit_value(line[i + 1]);
      ok = high >= 0 && low >= 0;
      folder += static_cast<char>(high * 16 + low);
    }
    // A relative path would be looked up from the current working directory, so it is skipped.
    if (ok && fs::path(folder).is_absolute()) removeParts(folder);
  }
  in.close();
  // What this run holds is listed anew.
  writeLedger();
}

int createPart(int folder, std::string& name, int& fd) {
  // Only a name already taken leads to another try; any other error is returned at once, and eight
  // collisions give up with EEXIST.
  for (int tries = 0; tries < 8; ++tries) {
    name = newName();
    fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return errno;
    // Not every file system locks; a part that cannot be locked is still written.
    ::flock(fd, LOCK_EX | LOCK_NB);
    return 0;
  }
  return EEXIST;
}

std::optional<Part> Part::create(const fs::path& folder, bool listed, std::string& error) {
  Part part;
  part.m_folderPath = folder;
  part.m_folder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (part.m_folder < 0) {
    error = errorText(errno);
    return std::nullopt;
  }
  // Listed before the part exists, so no crash can leave it unlisted.
  if (listed) hold(folder);
  // Set only after hold(), so that drop() makes exactly one matching release().
  part.m_listed = listed;
  if (const int failed = createPart(part.m_folder, part.m_name, part.m_fd)) {
    error = errorText(failed);
    part.m_name.clear();  // no part of ours under that name
    return std::nullopt;  // the listing and the folder go with `part`
  }
  return std::optional<Part>(std::move(part));
}

Part::Part(Part&& other) noexcept
    : m_folderPath(std::move(other.m_folderPath)),
      m_folder(other.m_folder),
      m_fd(other.m_fd),
      m_name(std::move(other.m_name)),
      m_listed(other.m_listed) {
  // The source's destructor still runs drop(). Left filled, it would close the descriptors, delete
  // the part and release the listing that now belong to the new object.
  other.m_folder = -1;
  other.m_fd = -1;
  other.m_name.clear();
  other.m_listed = false;
}

Part::~Part() { drop(); }

// Each field is reset as it is dealt with, so a second call, as from the destructor after
// commit(), does nothing. A cleared m_name means there is no file to remove, and the listing is
// released only after the unlink.
void Part::drop() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  if (m_folder >= 0) {
    if (!m_name.empty()) ::unlinkat(m_folder, m_name.c_str(), 0);
    ::close(m_folder);
  }
  m_folder = -1;
  m_name.clear();
  if (m_listed) release(m_folderPath);
  m_listed = false;
}

std::string Part::commit(const std::string& name, unsigned mode) {
  if (m_fd < 0) return errorText(EBADF);
  int error = 0;
  // The mode is set here because the part was created as 0600: 0644 under a mask of 077 stays
  // 0600. The data is synced before the rename, so the final name does not come to point at
  // content not yet on disk.
  if (::fchmod(m_fd, static_cast<mode_t>(mode & ~processMask())) != 0 || ::fsync(m_fd) != 0) error = errno;
  if (::close(m_fd) != 0 && error == 0) error = errno;
  m_fd = -1;
  // Both names are relative to the same open folder. The error number is saved at once because the
  // calls in drop() may overwrite errno.
  if (error == 0 && ::renameat(m_folder, m_name.c_str(), m_folder, name.c_str()) != 0) error = errno;
  if (error != 0) {
    drop();
    return errorText(error);
  }
  // From here the file has its final name; with m_name empty, drop() closes and unlists but
  // deletes nothing.
  m_name.clear();
  ::fsync(m_folder);  // the rename is durable once the folder is
  drop();
  return {};
}

// `target` must include its folder: a bare file name has an empty parent path, which cannot be
// opened. Returning early on a failed write destroys the part, which removes the unfinished file.
std::string writeWhole(const fs::path& target, const std::string& contents, unsigned mode) {
  std::string error;
  auto part = Part::create(target.parent_path(), true, error);
  if (!part) return error;
  if (!writeAll(part->fd(), contents)) return errorText(errno);
  return part->commit(target.filename().string(), mode);
}

}  // namespace quvo::PartFiles
