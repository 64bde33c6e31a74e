#include "platform/Defaults.h"

#include "platform/DefaultsReader.h"
#include "platform/JsonText.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"

#include <gio/gio.h>
#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quvo {

using json = nlohmann::json;

DefaultsValue DefaultsValue::textList(const std::vector<std::string>& texts) {
  List list;
  list.reserve(texts.size());
  for (const auto& t : texts) list.emplace_back(t);
  return DefaultsValue(std::move(list));
}

// ---- Stored form ------------------------------------------------------------------
//
// {"format": "quvo-defaults", "version": 1, "values": {"key": {"<tag>": payload}}}
// with the tags bool, int, uint, real, text, list, dict and data (base64). A real that
// JSON cannot hold (NaN, infinities) is written as the text "nan", "inf" or "-inf".

namespace {

std::string base64(const Bytes& bytes) {
  gchar* text = g_base64_encode(bytes.data(), bytes.size());
  std::string out = text;
  g_free(text);
  return out;
}

json toJson(const DefaultsValue& value) {
  return std::visit(
      [](const auto& v) -> json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) return {{"bool", v}};
        else if constexpr (std::is_same_v<T, std::int64_t>) return {{"int", v}};
        else if constexpr (std::is_same_v<T, DefaultsValue::UInt>) return {{"uint", v}};
        else if constexpr (std::is_same_v<T, double>) {
          if (std::isnan(v)) return {{"real", "nan"}};
          if (std::isinf(v)) return {{"real", v > 0 ? "inf" : "-inf"}};
          return {{"real", v}};
        } else if constexpr (std::is_same_v<T, std::string>) return {{"text", v}};
        else if constexpr (std::is_same_v<T, DefaultsValue::List>) {
          json items = json::array();
          for (const auto& item : v) items.push_back(toJson(item));
          return {{"list", std::move(items)}};
        } else if constexpr (std::is_same_v<T, DefaultsValue::Dict>) {
          json members = json::object();
          for (const auto& [k, item] : v) members[k] = toJson(item);
          return {{"dict", std::move(members)}};
        } else {
          return {{"data", base64(v)}};
        }
      },
      value.storage());
}

std::string stamp() {
  GDateTime* now = g_date_time_new_now_utc();
  gchar* text = g_date_time_format(now, "%Y%m%dT%H%M%S");
  std::string out = text;
  g_free(text);
  g_date_time_unref(now);
  return out;
}

}  // namespace

std::string Defaults::encode(const std::map<std::string, DefaultsValue>& values) {
  json members = json::object();
  for (const auto& [key, value] : values) members[key] = toJson(value);
  json doc = {{"format", DefaultsReader::kFormat}, {"version", 1}, {"values", std::move(members)}};
  // Text from pages can hold broken UTF-8; store a replacement character rather than
  // refusing the whole write.
  return JsonText::write(doc, 1, '\t') + "\n";
}

Defaults::Decoded Defaults::decodeFile(const std::string& text) {
  DefaultsReader reader;
  const std::size_t size = std::min(text.size(), kMaxFileBytes);
  reader.feed(text.data(), size);
  return reader.finish(text.size() > kMaxFileBytes ? "is larger than the " + std::to_string(kMaxFileBytes >> 20) +
                                                         " MB that are read"
                                                   : "");
}

std::optional<std::map<std::string, DefaultsValue>> Defaults::decode(const std::string& text) {
  return decodeFile(text).values;
}

namespace {

// `now` merged with what the holder has: over a value the holder did not change since, the
// giver's wins; a list of texts that both changed keeps the holder's items and takes the
// giver's additions and removals (two sessions hiding different chats keep both hidden).
std::optional<DefaultsValue> mergedValue(const std::optional<DefaultsValue>& held, const std::optional<DefaultsValue>& was,
                                         const std::optional<DefaultsValue>& now) {
  auto texts = [](const std::optional<DefaultsValue>& v) -> std::optional<std::vector<std::string>> {
    const DefaultsValue::List* list = v ? v->get<DefaultsValue::List>() : nullptr;
    if (!list) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : *list) {
      const std::string* text = item.get<std::string>();
      if (!text) return std::nullopt;
      out.push_back(*text);
    }
    return out;
  };
  if (held == was) return now;
  const auto heldList = texts(held), nowList = texts(now);
  const std::vector<std::string> wasList = texts(was).value_or(std::vector<std::string>{});
  // A value both made anew where there was none (the hidden chats' salt of a first start):
  // the holder's stays, its readers already use it.
  if (!was && !(heldList && nowList)) return held;
  if (!heldList || !nowList || (was && !texts(was))) return now;
  auto has = [](const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  };
  std::vector<std::string> out;
  for (const auto& item : *heldList) {
    if (has(wasList, item) && !has(*nowList, item)) continue;  // removed there
    if (!has(out, item)) out.push_back(item);
  }
  for (const auto& item : *nowList) {
    if (!has(wasList, item) && !has(out, item)) out.push_back(item);  // added there
  }
  return DefaultsValue::textList(out);
}

}  // namespace

// ---- The store ----------------------------------------------------------------------

namespace {

Clock& mainLoopClock() {
  static MainLoopClock clock;
  return clock;
}

}  // namespace

Defaults::Defaults(std::filesystem::path folder) : Defaults(std::move(folder), mainLoopClock()) {}

Defaults::Defaults(std::filesystem::path folder, Clock& clock, Claim claim)
    : m_clock(clock), m_folder(std::move(folder)), m_file(m_folder / kFileName) {
  // Private when made; a folder that exists keeps the mode its owner gave it.
  g_mkdir_with_parents(m_folder.c_str(), 0700);
  const bool readOnly = ::faccessat(AT_FDCWD, m_folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0;
  if (readOnly) {
    m_notWritingErrno = errno;
    m_notWriting = "the folder " + m_folder.string() + " cannot be written (" + std::strerror(errno) + ")";
    // Nothing can be written here, but the lock file, when there is one, still tells whether
    // another Quvo holds the home.
    m_readLockFd = ::open((m_folder / "lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  } else if (claim == Claim::now) {
    openLock();
  } else {
    // Read now, written once claim() has the store; until then changes wait in memory.
    m_claiming = true;
  }
  clearTemporaries(kFileName);
  if (auto values = read(m_file)) m_values = std::move(*values);
  // What other Quvos hand over from now on. What they handed over while none held the store
  // is merged once the files kept apart were read too (they win over the main file's
  // copies), else with the first write.
  if (m_lockFd >= 0 && m_notWriting.empty()) watchHandOvers();
  if (readOnly) {
    // Said once, now: every change would otherwise find it out again.
    Log::line("Quvo: " + m_notWriting + "; Quvo runs on the settings it read and keeps changes in memory until it quits");
    m_notOwnerLogged = true;
  }
}

void Defaults::clearTemporaries(const std::string& fileName) {
  if (m_lockFd < 0) return;
  // Temporary files of a writer that was killed mid-write are ours to clear.
  const std::string prefix = "." + fileName + ".";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(m_folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name.size() == prefix.size() + 6) std::filesystem::remove(entry.path(), ec);
  }
}

Defaults::~Defaults() {
  m_write.cancel();
  m_claimRetry.cancel();
  m_merge.cancel();
  if (m_monitor) {
    g_signal_handlers_disconnect_by_data(m_monitor, this);
    g_file_monitor_cancel(m_monitor);
    g_object_unref(m_monitor);
    m_monitor = nullptr;
  }
  // What was handed over until now is kept; the observers may be gone already.
  if (m_lockFd >= 0 && m_notWriting.empty()) mergeHandOvers(false);
  flush();
  if (m_lockFd >= 0) ::close(m_lockFd);
  if (m_readLockFd >= 0) ::close(m_readLockFd);
}

bool Defaults::heldElsewhere() const {
  if (m_lockFd >= 0) return false;
  if (m_notWriting == kHeldElsewhere) return true;
  if (m_readLockFd < 0 || m_readLocked) return false;
  if (::flock(m_readLockFd, LOCK_EX | LOCK_NB) == 0) {
    m_readLocked = true;  // this Quvo's now: another one starting later hands over to it
    return false;
  }
  return errno == EWOULDBLOCK;
}

Defaults& Defaults::standard() {
  // Claimed by the program once it knows it is the Quvo that runs: a second one started at
  // the same moment only hands its request over, and must not hold the store meanwhile.
  static Defaults store(Paths::config() / "Quvo", mainLoopClock(), Claim::later);
  return store;
}

bool Defaults::openLock() {
  const std::filesystem::path lock = m_folder / "lock";
  m_lockFd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (m_lockFd < 0) {
    m_notWritingErrno = errno;
    m_notWriting = "the lock file " + lock.string() + " cannot be opened (" + std::strerror(errno) + ")";
    return false;
  }
  if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    m_notWritingErrno = error == EWOULDBLOCK ? 0 : error;
    m_notWriting = error == EWOULDBLOCK ? std::string(kHeldElsewhere)
                                        : "the lock file " + lock.string() + " cannot be locked (" +
                                              std::strerror(error) + ")";
    ::close(m_lockFd);
    m_lockFd = -1;
    return error == EWOULDBLOCK;
  }
  m_notWriting.clear();
  m_notWritingErrno = 0;
  return true;
}

bool Defaults::claim() {
  if (m_lockFd >= 0) return true;
  // A folder that cannot be written is nobody's to claim; a store opened while another Quvo
  // held it waits for it as one opened to be claimed does.
  if (!m_claiming && m_notWriting != kHeldElsewhere) return false;
  m_claiming = true;
  m_claimRetry.cancel();
  if (!openLock()) {
    m_claiming = false;
    Log::line("Quvo: " + m_notWriting + "; Quvo runs on the settings it read and keeps changes in memory until it quits");
    m_notOwnerLogged = true;
    return false;
  }
  if (m_lockFd < 0) {
    // Another Quvo holds it: one that is ending now, or one of another session on this home.
    if (!m_notOwnerLogged) {
      Log::line("Quvo: " + m_notWriting + "; changes here are handed over to it");
      m_notOwnerLogged = true;
    }
    const double wait = m_claimWait;
    m_claimWait = std::min(m_claimWait * 2, kClaimRetryLongest);
    m_claimRetry = m_clock.after(wait, [this] {
      if (claim()) m_signalClaimed.emit();
    });
    // Changes made before the launch knew are handed over now.
    if (!m_handOver.empty()) changed();
    return false;
  }
  m_claiming = false;
  m_notOwnerLogged = false;
  m_claimWait = kClaimRetryFirst;
  takeOver();
  return true;
}

void Defaults::takeOver() {
  // The file as it is now: another Quvo may have written it since it was read. What this
  // process changed meanwhile is laid over it.
  std::map<std::string, DefaultsValue> mine;
  for (const auto& key : m_changedHere) {
    if (auto it = m_values.find(key); it != m_values.end()) mine.emplace(key, it->second);
  }
  const std::set<std::string> touched = std::move(m_changedHere);
  m_changedHere.clear();
  // What each of those had before this process changed it: merged as a hand-over is.
  const auto before = std::move(m_handOver);
  m_recovered.clear();
  clearTemporaries(kFileName);
  m_values.clear();
  if (auto values = read(m_file)) m_values = std::move(*values);
  if (!m_apartFile.empty()) {
    clearTemporaries(m_apartFile.filename().string());
    readApart();
  }
  // Nobody else hands over to this store now: what others handed over is merged, then what
  // this process changed and did not hand over yet, the same way (a list both changed keeps
  // the items both added).
  m_handOver.clear();
  watchHandOvers();
  std::set<std::string> merged = mergeHandOvers();
  for (const auto& key : touched) {
    std::optional<DefaultsValue> now;
    if (auto it = mine.find(key); it != mine.end()) now = it->second;
    std::optional<DefaultsValue> result = now;
    if (auto was = before.find(key); was != before.end()) {
      // Changed here and back: what the file holds stays.
      result = was->second == now ? object(key) : mergedValue(object(key), was->second, now);
    }
    if (result) {
      m_values.insert_or_assign(key, *result);
    } else {
      m_values.erase(key);
    }
    // The observers take what differs from what this process had.
    if (result == now) merged.erase(key);
    else merged.insert(key);
  }
  if (!touched.empty() || m_dirty || !merged.empty()) changed();
  if (!merged.empty()) m_signalMerged.emit(std::vector<std::string>(merged.begin(), merged.end()));
}

void Defaults::keepApart(const std::string& fileName, std::vector<std::string> keys) {
  if (!m_apartFile.empty()) return;
  m_apartFile = m_folder / fileName;
  m_apartKeys = std::move(keys);
  clearTemporaries(fileName);
  readApart();
  mergeHandOvers(false);  // before anyone reads the values
}

void Defaults::readApart() {
  std::error_code ec;
  // No file counts as one holding nothing: it is written once there is something to keep.
  if (!std::filesystem::exists(std::filesystem::symlink_status(m_apartFile, ec))) m_apartOnDisk = encode({});
  const std::size_t recoveredBefore = m_recovered.size();
  bool mainDiffers = false;
  if (auto apart = read(m_apartFile)) {
    for (const auto& key : m_apartKeys) {
      auto it = apart->find(key);
      if (it == apart->end()) continue;
      auto held = m_values.find(key);
      if (held != m_values.end() && held->second == it->second) continue;
      m_values.insert_or_assign(key, it->second);
      mainDiffers = true;
    }
    if (m_recovered.size() == recoveredBefore) m_apartOnDisk = encode(*apart);
  }
  // One file lacks what the other holds (an older Quvo wrote only the main one; the main
  // one was damaged or restored from a backup): both are written with the coming write.
  if (mainDiffers || apartText() != m_apartOnDisk) changed();
}

std::string Defaults::apartText() const {
  std::map<std::string, DefaultsValue> apart;
  for (const auto& key : m_apartKeys) {
    auto it = m_values.find(key);
    if (it != m_values.end()) apart.emplace(key, it->second);
  }
  return encode(apart);
}

namespace {

std::string joined(const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& key : keys) out += (out.empty() ? "\"" : ", \"") + key + "\"";
  return out;
}

std::string megabytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace

std::optional<std::filesystem::path> Defaults::moveAside(const std::filesystem::path& file, std::string& error) {
  const std::string base = file.filename().string() + kAsideInfix + stamp();
  for (int n = 1; n < 1000; ++n) {
    const std::filesystem::path aside = m_folder / (n == 1 ? base : base + "-" + std::to_string(n));
    // Never over an earlier copy, not even one made in the same second.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno == EEXIST) continue;
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system without the no-replace rename: look first (the store's lock keeps
      // other Quvos out of this folder meanwhile).
      struct stat st {};
      if (::lstat(aside.c_str(), &st) == 0) continue;
      if (::rename(file.c_str(), aside.c_str()) == 0) return aside;
    }
    error = std::strerror(errno);
    return std::nullopt;
  }
  error = "no free name for the copy";
  return std::nullopt;
}

std::optional<std::filesystem::path> Defaults::copyAside(const std::filesystem::path& file, int fd, bool mayLink,
                                                         std::string& error) {
  const std::string base = file.filename().string() + kAsideInfix + stamp();
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int n = 1; n < 1000; ++n) {
    const std::filesystem::path aside = m_folder / (n == 1 ? base : base + "-" + std::to_string(n));
    // A second name for the file costs nothing, whatever its size, and stays as it is:
    // writes replace the file by renaming a new one over it, never in place.
    if (mayLink && ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, aside.c_str(), AT_SYMLINK_FOLLOW) == 0) return aside;
    if (mayLink && errno == EEXIST) continue;
    const int out = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
      if (errno == EEXIST) continue;
      error = std::strerror(errno);
      return std::nullopt;
    }
    bool whole = true;
    int copyError = 0;
    char buffer[64 * 1024];
    for (off_t at = 0;;) {
      const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (got < 0) whole = false, copyError = errno;
        break;
      }
      at += got;
      for (ssize_t done = 0; done < got;) {
        const ssize_t wrote = ::write(out, buffer + done, static_cast<size_t>(got - done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
          whole = false;
          copyError = wrote < 0 ? errno : ENOSPC;
          break;
        }
        done += wrote;
      }
      if (!whole) break;
    }
    if (whole && ::fsync(out) != 0) whole = false, copyError = errno;
    ::close(out);
    if (whole) return aside;
    ::unlink(aside.c_str());
    error = std::strerror(copyError);
    return std::nullopt;
  }
  error = "no free name for the copy";
  return std::nullopt;
}

std::optional<std::map<std::string, DefaultsValue>> Defaults::read(const std::filesystem::path& file) {
  struct stat link {};
  if (::lstat(file.c_str(), &link) != 0 && errno == ENOENT) return std::nullopt;  // nothing stored yet
  const bool symlink = S_ISLNK(link.st_mode);

  // Why the file gives nothing at all; empty while it may still be read.
  std::string problem;
  Decoded decoded;
  // Not blocking: a pipe in the file's place must not hang the start.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    problem = std::string(symlink ? "is a symbolic link that cannot be followed" : "cannot be opened") + " (" +
              std::strerror(errno) + ")";
  } else {
    struct stat st {};
    if (::fstat(fd, &st) != 0) problem = std::string("cannot be examined (") + std::strerror(errno) + ")";
    else if (S_ISDIR(st.st_mode)) problem = "is a folder, not a file";
    else if (!S_ISREG(st.st_mode)) problem = "is not a regular file";
    else {
      // Read as it comes, at most kMaxFileBytes: memory holds one value at a time.
      DefaultsReader reader;
      std::string stopped;
      std::vector<char> buffer(64 * 1024);
      std::size_t total = 0;
      for (bool more = true; more;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
          stopped = std::string("could not be read further (") + std::strerror(errno) + ")";
          break;
        }
        if (got == 0) break;
        std::size_t take = static_cast<std::size_t>(got);
        if (total + take > kMaxFileBytes) {
          take = kMaxFileBytes - total;
          stopped = "is larger than the " + megabytes(kMaxFileBytes) + " that are read";
          more = false;
        }
        total += take;
        if (!reader.feed(buffer.data(), take)) break;
      }
      decoded = reader.finish(stopped);
      if (!decoded.values) problem = total == 0 ? "is empty" : "is not a Quvo settings file";
    }
  }

  const std::string what = "Quvo: the settings file " + file.string() + " ";
  const bool writing = m_lockFd >= 0 && m_notWriting.empty();
  if (!problem.empty()) {
    if (fd >= 0) ::close(fd);
    if (!writing) {
      // Another Quvo owns the folder, or nobody can write it: leave the file as it is. A
      // store still to be claimed says nothing yet: it reads the file again once it is its own.
      if (!m_claiming) {
        Log::line(what + problem + "; it was left in place and Quvo starts without the settings it holds");
        m_recovered.push_back({file, file});
      }
      return std::nullopt;
    }
    std::string error;
    if (auto aside = moveAside(file, error)) {
      Log::line(what + problem + "; it was moved to " + aside->string() +
                " and Quvo starts without the settings it held");
      m_recovered.push_back({file, *aside});
      changed();  // the file's place holds what is used, soon
    } else {
      m_notWriting = "the settings file could not be moved aside";
      Log::line(what + problem + "; it could not be moved aside (" + error +
                "), so Quvo starts without the settings it holds and will not write over it");
      m_recovered.push_back({file, file});
    }
    return std::nullopt;
  }

  if (!decoded.lossless()) {
    std::vector<std::string> lost;
    if (!decoded.dropped.empty()) lost.push_back("the values of " + joined(decoded.dropped) + " could not be read");
    if (!decoded.tooDeep.empty())
      lost.push_back("the values of " + joined(decoded.tooDeep) + " are nested deeper than the " +
                     std::to_string(kMaxValueDepth) + " levels a value may have");
    if (!decoded.tooLarge.empty())
      lost.push_back("the values of " + joined(decoded.tooLarge) + " are larger than the " +
                     megabytes(kMaxValueBytes) + " a value may have");
    if (!decoded.trimmed.empty()) lost.push_back("items of " + joined(decoded.trimmed) + " could not be read");
    if (decoded.repairedText) lost.push_back("text that was not UTF-8 was replaced");
    if (!decoded.brokeOff.empty()) lost.push_back("it " + decoded.brokeOff + ", and what follows was lost");
    std::string says;
    for (const auto& part : lost) says += (says.empty() ? "" : "; ") + part;
    if (!writing) {
      if (!m_claiming) {
        Log::line(what + "could be read only in part (" + says + "); it was left in place");
        m_recovered.push_back({file, file});
      }
    } else {
      std::string error;
      if (auto aside = copyAside(file, fd, !symlink, error)) {
        Log::line(what + "could be read only in part (" + says + "); the rest is used and the whole file was copied to " +
                  aside->string());
        m_recovered.push_back({file, *aside});
        changed();
      } else {
        // Without a copy the next write would lose what could not be read: keep it intact.
        m_notWriting = "the settings file could not be copied aside";
        Log::line(what + "could be read only in part (" + says + "); it could not be copied aside (" + error +
                  "), so Quvo will not write over it");
        m_recovered.push_back({file, file});
      }
    }
  }
  ::close(fd);
  if (symlink && m_lockFd >= 0 && m_notWriting.empty()) {
    // Writes replace the file by renaming over it, which would silently turn the link into
    // a file of its own. Move the link aside instead, so it is plain where it went.
    std::string error;
    if (auto aside = moveAside(file, error)) {
      Log::line(what + "was a symbolic link; its settings were read, the link was moved to " + aside->string() +
                " and Quvo keeps its own file from now on");
      changed();
    } else {
      m_notWriting = "the settings file is a symbolic link that could not be moved aside";
      Log::line(what + "is a symbolic link that could not be moved aside (" + error + "); Quvo will not write over it");
    }
  }
  return std::move(decoded.values);
}

std::optional<DefaultsValue> Defaults::object(const std::string& key) const {
  auto it = m_values.find(key);
  if (it == m_values.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> Defaults::keys() const {
  std::vector<std::string> out;
  out.reserve(m_values.size());
  for (const auto& [key, _] : m_values) out.push_back(key);
  return out;
}

void Defaults::set(const std::string& key, DefaultsValue value) {
  if (m_lockFd < 0) {
    noteHandOver(key);
    m_changedHere.insert(key);
  }
  m_values.insert_or_assign(key, std::move(value));
  changed();
}

void Defaults::remove(const std::string& key) {
  if (!m_values.count(key)) return;
  if (m_lockFd < 0) {
    noteHandOver(key);
    m_changedHere.insert(key);
  }
  m_values.erase(key);
  changed();
}

void Defaults::noteHandOver(const std::string& key) {
  if (m_handOver.count(key)) return;
  m_handOver.emplace(key, object(key));
}

void Defaults::changed() {
  if (handingOver()) {
    // Timed like a write: a batch of changes costs one hand-over file.
    if (!m_notOwnerLogged) {
      Log::line("Quvo: " + std::string(kHeldElsewhere) + "; changes here are handed over to it");
      m_notOwnerLogged = true;
    }
    m_dirty = true;
    m_saved = false;
    if (!m_write.pending()) m_write = m_clock.after(kWriteDelay, [this] { flush(); });
    return;
  }
  if (m_claiming) {
    // Written once the store is claimed.
    m_dirty = true;
    m_saved = false;
    return;
  }
  if (m_lockFd < 0 || !m_notWriting.empty()) {
    if (!m_notOwnerLogged) {
      const std::string why = m_notWriting.empty() ? std::string("the settings are not ours") : m_notWriting;
      Log::line("Quvo: " + why + "; changes here are not saved");
      m_notOwnerLogged = true;
    }
    m_saved = false;
    return;
  }
  m_dirty = true;
  // Not re-armed by later changes: a drag that never pauses is still written every
  // kWriteDelay. The timer is a member, so the write never runs after the store is gone.
  if (!m_write.pending()) m_write = m_clock.after(kWriteDelay, [this] { flush(); });
}

void Defaults::flush() {
  m_write.cancel();
  if (handingOver()) {
    // The holder may have gone meanwhile (a quit, before the next try): then this store is
    // the one to write.
    if (claim()) {
      m_signalClaimed.emit();
    } else {
      if (!m_handOver.empty()) handOver();
      return;
    }
  }
  if (m_lockFd < 0 || !m_notWriting.empty()) return;
  mergeHandOvers(true);
  if (!m_dirty) return;
  save();
}

void Defaults::save() {
  std::string error;
  int errorNumber = 0;
  // The file kept apart first: should the main file's write then fail, the apart file
  // already has the newer values, and it wins when both are read.
  if (!m_apartFile.empty()) {
    const std::string apart = apartText();
    if (apart != m_apartOnDisk) {
      error = Paths::writeFileAtomically(m_apartFile, apart, 0600, &errorNumber);
      if (error.empty()) m_apartOnDisk = apart;
    }
  }
  if (error.empty()) error = Paths::writeFileAtomically(m_file, encode(m_values), 0600, &errorNumber);
  if (error.empty()) {
    m_dirty = false;
    writeWent();
    return;
  }
  writeFailed(error, errorNumber);
}

void Defaults::writeWent() {
  m_saved = true;
  m_failureLogged = false;
  m_retryWait = kRetryFirst;
  if (!m_writeError.empty()) {
    m_writeError.clear();
    m_writeErrno = 0;
    m_signalWritten.emit();
  }
}

void Defaults::writeFailed(const std::string& error, int errorNumber) {
  m_saved = false;
  if (!m_failureLogged) {
    Log::line("Quvo: could not save the settings (" + error + "); they are kept, and Quvo tries again");
    m_failureLogged = true;
  }
  const bool first = m_writeError.empty();
  m_writeError = error;
  m_writeErrno = errorNumber;
  // Tried again by itself, ever less often: a full disk may get room, a folder its rights
  // back, with no change coming to try it.
  m_write = m_clock.after(m_retryWait, [this] { flush(); });
  m_retryWait = std::min(m_retryWait * 2, kRetryLongest);
  if (first) m_signalWriteFailed.emit(error);
}

// ---- Hand-over between Quvos on one home ------------------------------------------------

void Defaults::handOver() {
  std::map<std::string, DefaultsValue> changes;
  for (const auto& [key, was] : m_handOver) {
    DefaultsValue::Dict entry;
    if (was) entry.emplace("was", *was);
    if (auto now = object(key)) entry.emplace("now", *now);
    changes.emplace(key, DefaultsValue(std::move(entry)));
  }
  if (m_handOverId.empty()) m_handOverId = Uuid::random();
  // Named by time, so that the holder merges them in the order they were made, also those
  // of several givers; never the same name twice from one giver.
  m_handOverStamp = std::max<std::int64_t>(m_handOverStamp + 1, g_get_real_time());
  char stampText[32];
  std::snprintf(stampText, sizeof stampText, "%017lld", static_cast<long long>(m_handOverStamp));
  const std::filesystem::path file =
      m_folder / (std::string(kHandOverPrefix) + stampText + "-" + m_handOverId + kHandOverSuffix);
  int errorNumber = 0;
  const std::string error = Paths::writeFileAtomically(file, encode(changes), 0600, &errorNumber);
  if (!error.empty()) {
    writeFailed(error, errorNumber);
    return;
  }
  // Handed over: the holder has them now, and they are no longer this process's to lay over
  // the file should it take the store later.
  for (const auto& [key, was] : m_handOver) m_changedHere.erase(key);
  m_handOver.clear();
  m_dirty = false;
  writeWent();
}

void Defaults::watchHandOvers() {
  if (m_monitor) return;
  GFile* folder = g_file_new_for_path(m_folder.c_str());
  m_monitor = g_file_monitor_directory(folder, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(folder);
  if (!m_monitor) return;  // merged at the next write and at the end instead
  g_signal_connect(m_monitor, "changed",
                   G_CALLBACK(+[](GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer data) {
                     auto* self = static_cast<Defaults*>(data);
                     // A hand-over arrives by a rename of its temporary file.
                     GFile* named = event == G_FILE_MONITOR_EVENT_RENAMED ? other : file;
                     if (!named || event == G_FILE_MONITOR_EVENT_DELETED) return;
                     gchar* base = g_file_get_basename(named);
                     const bool handOver = base && g_str_has_prefix(base, kHandOverPrefix) &&
                                           g_str_has_suffix(base, kHandOverSuffix);
                     g_free(base);
                     if (handOver && !self->m_merge.pending())
                       self->m_merge = self->m_clock.after(0, [self] { self->mergeHandOvers(true); });
                   }),
                   this);
}

void Defaults::mergeHandOvers(bool tell) {
  const std::set<std::string> merged = mergeHandOvers();
  if (merged.empty()) return;
  changed();
  if (tell) m_signalMerged.emit(std::vector<std::string>(merged.begin(), merged.end()));
}

std::set<std::string> Defaults::mergeHandOvers() {
  if (m_lockFd < 0 || !m_notWriting.empty()) return {};
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  const std::string temporary = std::string(".") + kHandOverPrefix;
  for (const auto& entry : std::filesystem::directory_iterator(m_folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(temporary, 0) == 0) {
      // The temporary file of a giver killed mid-write; a living one renames its own within
      // moments.
      struct stat st {};
      if (::lstat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          std::time(nullptr) - st.st_mtime > kHandOverTemporaryAge) {
        ::unlink(entry.path().c_str());
      }
      continue;
    }
    if (name.rfind(kHandOverPrefix, 0) != 0 || name.size() <= std::strlen(kHandOverPrefix) + 5 ||
        name.compare(name.size() - 5, 5, kHandOverSuffix) != 0 || m_badHandOvers.count(name)) {
      continue;
    }
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::set<std::string> merged;
  for (const auto& file : files) mergeHandOver(file, merged);
  return merged;
}

bool Defaults::mergeHandOver(const std::filesystem::path& file, std::set<std::string>& merged) {
  const std::string name = file.filename().string();
  std::string problem;
  std::string text;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return false;  // merged by another look already
    problem = std::string("cannot be opened (") + std::strerror(errno) + ")";
  } else {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) problem = "is not a regular file";
    else if (static_cast<std::size_t>(st.st_size) > kMaxFileBytes) problem = "is larger than a hand-over can be";
    else {
      char buffer[64 * 1024];
      for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) problem = std::string("could not be read (") + std::strerror(errno) + ")";
        if (got <= 0 || text.size() + static_cast<std::size_t>(got) > kMaxFileBytes) break;
        text.append(buffer, static_cast<std::size_t>(got));
      }
    }
    ::close(fd);
  }
  bool whole = problem.empty();
  std::size_t taken = 0;
  if (problem.empty()) {
    Decoded decoded = decodeFile(text);
    if (!decoded.values) problem = "is not a Quvo settings hand-over";
    whole = decoded.values && decoded.lossless();
    for (const auto& [key, value] : decoded.values.value_or(std::map<std::string, DefaultsValue>{})) {
      const DefaultsValue::Dict* entry = value.get<DefaultsValue::Dict>();
      if (!entry) {
        whole = false;
        continue;
      }
      std::optional<DefaultsValue> was, now;
      if (auto it = entry->find("was"); it != entry->end()) was = it->second;
      if (auto it = entry->find("now"); it != entry->end()) now = it->second;
      if (was == now) continue;  // changed there and back
      const auto held = object(key);
      const auto result = mergedValue(held, was, now);
      if (result == held) continue;
      if (result) m_values.insert_or_assign(key, *result);
      else m_values.erase(key);
      merged.insert(key);
      ++taken;
    }
  }
  if (whole) {
    ::unlink(file.c_str());
    return taken > 0;
  }
  // What could not be merged is kept where the user can find it, never merged twice.
  std::string error;
  const std::string what = "Quvo: the settings hand-over " + file.string() + " " +
                           (problem.empty() ? std::string("could be merged only in part") : problem);
  if (auto aside = moveAside(file, error)) {
    Log::line(what + "; it was moved to " + aside->string());
  } else {
    Log::line(what + "; it could not be moved aside (" + error + ") and is left in place");
    m_badHandOvers.insert(name);
  }
  return taken > 0;
}

}  // namespace quvo
