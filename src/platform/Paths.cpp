/*
 * Finds the per-user folders through GLib, turns paths into addresses and display names, and
 * replaces files atomically. A write goes to a temporary file beside the target, which takes the
 * target's name only after its contents are written, synced and closed without error.
 */
#include "platform/Paths.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quvo::Paths {

std::filesystem::path home() { return g_get_home_dir(); }
std::filesystem::path config() { return g_get_user_config_dir(); }
std::filesystem::path data() { return g_get_user_data_dir(); }
std::filesystem::path cache() { return g_get_user_cache_dir(); }

std::filesystem::path downloads() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return (dir && *dir) ? std::filesystem::path(dir) : home();
}

namespace {
std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A single write may take only part of the data, so the loop goes on from where it stopped and
// retries when a signal interrupts it.
bool writeAll(int fd, const std::string& contents) {
  const char* p = contents.data();
  size_t left = contents.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

std::string writeFileAtomically(const std::filesystem::path& target, const std::string& contents, unsigned mode,
                                int* errorNumber) {
  int number = 0;
  auto failed = [&number](const char* what) {
    // Saved at once because the clean-up calls that follow can change errno.
    if (number == 0) number = errno;
    return errnoText(what);
  };
  if (errorNumber) *errorNumber = 0;
  const std::filesystem::path folder = target.parent_path();
  // For settings.json this gives .settings.json.XXXXXX, whose X's are filled in place. Sharing the
  // target's folder keeps the rename within one file system.
  std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = g_mkstemp_full(temp.data(), O_WRONLY | O_CLOEXEC, static_cast<int>(mode));
  if (fd < 0) {
    std::string error = failed("create temporary file");
    if (errorNumber) *errorNumber = number;
    return error;
  }

  std::string error;
  if (!writeAll(fd, contents)) error = failed("write");
  else if (::fsync(fd) != 0) error = failed("sync");
  // Runs after a failed write too, so the descriptor is not leaked; the earlier error is the one
  // reported.
  if (::close(fd) != 0 && error.empty()) error = failed("close");
  if (error.empty() && ::rename(temp.c_str(), target.c_str()) != 0) error = failed("rename");
  if (!error.empty()) {
    ::unlink(temp.c_str());
    if (errorNumber) *errorNumber = number;
    return error;
  }
  // The rename is durable only once the folder itself is on disk.
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failing to open or sync the folder is not reported, since the new file is already in place
  // under its name.
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return {};
}

std::string fileURI(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

std::string displayName(const std::filesystem::path& path) {
  gchar* name = g_filename_display_basename(path.c_str());
  std::string out = name ? name : "";
  g_free(name);
  return out;
}

}  // namespace quvo::Paths
