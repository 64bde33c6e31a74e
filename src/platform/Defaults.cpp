#include "platform/Defaults.h"

#include "platform/Log.h"
#include "platform/Paths.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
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

constexpr const char* kFormat = "quvo-defaults";

std::string base64(const Bytes& bytes) {
  gchar* text = g_base64_encode(bytes.data(), bytes.size());
  std::string out = text;
  g_free(text);
  return out;
}

std::optional<Bytes> unbase64(const std::string& text) {
  for (unsigned char c : text) {
    if (!(std::isalnum(c) || c == '+' || c == '/' || c == '=')) return std::nullopt;
  }
  gsize size = 0;
  guchar* data = g_base64_decode(text.c_str(), &size);
  Bytes out(data, data + size);
  g_free(data);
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

// One stored value. An item of a list or dictionary that cannot be read is left out and
// `trimmed` is set: the rest of the value is still the user's.
std::optional<DefaultsValue> fromJson(const json& j, bool& trimmed) {
  if (!j.is_object() || j.size() != 1) return std::nullopt;
  const auto member = j.begin();
  const std::string& tag = member.key();
  const json& payload = member.value();
  if (tag == "bool" && payload.is_boolean()) return DefaultsValue(payload.get<bool>());
  if (tag == "int" && payload.is_number_integer()) {
    if (payload.is_number_unsigned() && payload.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      return std::nullopt;
    return DefaultsValue(payload.get<std::int64_t>());
  }
  if (tag == "uint" && payload.is_number_unsigned()) return DefaultsValue(payload.get<std::uint64_t>());
  if (tag == "uint" && payload.is_number_integer() && payload.get<std::int64_t>() >= 0)
    return DefaultsValue(static_cast<DefaultsValue::UInt>(payload.get<std::int64_t>()));
  if (tag == "real") {
    if (payload.is_number()) return DefaultsValue(payload.get<double>());
    if (payload == "nan") return DefaultsValue(std::nan(""));
    if (payload == "inf") return DefaultsValue(HUGE_VAL);
    if (payload == "-inf") return DefaultsValue(-HUGE_VAL);
    return std::nullopt;
  }
  if (tag == "text" && payload.is_string()) return DefaultsValue(payload.get<std::string>());
  if (tag == "list" && payload.is_array()) {
    DefaultsValue::List list;
    for (const auto& item : payload) {
      if (auto v = fromJson(item, trimmed)) list.push_back(std::move(*v));
      else trimmed = true;
    }
    return DefaultsValue(std::move(list));
  }
  if (tag == "dict" && payload.is_object()) {
    DefaultsValue::Dict dict;
    for (const auto& [k, item] : payload.items()) {
      if (auto v = fromJson(item, trimmed)) dict.emplace(k, std::move(*v));
      else trimmed = true;
    }
    return DefaultsValue(std::move(dict));
  }
  if (tag == "data" && payload.is_string()) {
    auto bytes = unbase64(payload.get<std::string>());
    if (!bytes) return std::nullopt;
    return DefaultsValue(std::move(*bytes));
  }
  return std::nullopt;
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
  json doc = {{"format", kFormat}, {"version", 1}, {"values", std::move(members)}};
  // Text from pages can hold broken UTF-8; store a replacement character rather than
  // refusing the whole write.
  return doc.dump(1, '\t', false, json::error_handler_t::replace) + "\n";
}

Defaults::Decoded Defaults::decodeFile(const std::string& raw) {
  Decoded out;
  // Broken UTF-8 (a crash mid-copy, an editor in another encoding) costs the broken
  // characters only, not the whole file.
  std::string repaired;
  const std::string* text = &raw;
  if (!g_utf8_validate(raw.data(), static_cast<gssize>(raw.size()), nullptr)) {
    gchar* valid = g_utf8_make_valid(raw.data(), static_cast<gssize>(raw.size()));
    repaired = valid;
    g_free(valid);
    text = &repaired;
    out.repairedText = true;
  }
  // The parser itself does not recurse; its callback sees each level's depth, and a level
  // past the limit is discarded unread, so nothing deeper is ever built.
  bool tooDeep = false;
  const json::parser_callback_t limit = [&tooDeep](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= kMaxDepth) {
      tooDeep = true;
      return false;
    }
    return true;
  };
  json doc = json::parse(*text, limit, false);
  if (tooDeep) {
    out.tooDeep = true;
    return out;
  }
  if (doc.is_discarded() || !doc.is_object()) return out;
  if (doc.value("format", "") != kFormat) return out;
  auto values = doc.find("values");
  if (values == doc.end() || !values->is_object()) return out;
  std::map<std::string, DefaultsValue> read;
  for (const auto& [key, item] : values->items()) {
    bool trimmed = false;
    if (auto v = fromJson(item, trimmed)) {
      read.emplace(key, std::move(*v));
      if (trimmed) out.trimmed.push_back(key);
    } else {
      out.dropped.push_back(key);
    }
  }
  out.values = std::move(read);
  return out;
}

std::optional<std::map<std::string, DefaultsValue>> Defaults::decode(const std::string& text) {
  return decodeFile(text).values;
}

// ---- The store ----------------------------------------------------------------------

namespace {

Clock& mainLoopClock() {
  static MainLoopClock clock;
  return clock;
}

}  // namespace

Defaults::Defaults(std::filesystem::path folder) : Defaults(std::move(folder), mainLoopClock()) {}

Defaults::Defaults(std::filesystem::path folder, Clock& clock)
    : m_clock(clock), m_folder(std::move(folder)), m_file(m_folder / kFileName) {
  std::error_code ec;
  std::filesystem::create_directories(m_folder, ec);
  ::chmod(m_folder.c_str(), 0700);

  openLock();
  if (m_lockFd >= 0) {
    // Temporary files of a writer that was killed mid-write are ours to clear.
    const std::string prefix = std::string(".") + kFileName + ".";
    for (const auto& entry : std::filesystem::directory_iterator(m_folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0 && name.size() == prefix.size() + 6) std::filesystem::remove(entry.path(), ec);
    }
  }
  load();
}

Defaults::~Defaults() {
  m_write.cancel();
  flush();
  if (m_lockFd >= 0) ::close(m_lockFd);
}

Defaults& Defaults::standard() {
  static Defaults store(Paths::config() / "Quvo");
  return store;
}

void Defaults::openLock() {
  const std::filesystem::path lock = m_folder / "lock";
  m_lockFd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (m_lockFd < 0) {
    m_notWriting = "the lock file " + lock.string() + " cannot be opened (" + std::strerror(errno) + ")";
    return;
  }
  if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    m_notWriting = error == EWOULDBLOCK ? std::string("another Quvo holds the settings")
                                        : "the lock file " + lock.string() + " cannot be locked (" +
                                              std::strerror(error) + ")";
    ::close(m_lockFd);
    m_lockFd = -1;
  }
}

namespace {

std::string joined(const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& key : keys) out += (out.empty() ? "\"" : ", \"") + key + "\"";
  return out;
}

std::string megabytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace

std::optional<std::filesystem::path> Defaults::moveAside(std::string& error) {
  const std::string base = std::string(kAsidePrefix) + stamp();
  for (int n = 1; n < 1000; ++n) {
    const std::filesystem::path aside = m_folder / (n == 1 ? base : base + "-" + std::to_string(n));
    // Never over an earlier copy, not even one made in the same second.
    if (::renameat2(AT_FDCWD, m_file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno == EEXIST) continue;
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system without the no-replace rename: look first (the store's lock keeps
      // other Quvos out of this folder meanwhile).
      struct stat st {};
      if (::lstat(aside.c_str(), &st) == 0) continue;
      if (::rename(m_file.c_str(), aside.c_str()) == 0) return aside;
    }
    error = std::strerror(errno);
    return std::nullopt;
  }
  error = "no free name for the copy";
  return std::nullopt;
}

std::optional<std::filesystem::path> Defaults::copyAside(const std::string& text, std::string& error) {
  const std::string base = std::string(kAsidePrefix) + stamp();
  for (int n = 1; n < 1000; ++n) {
    const std::filesystem::path aside = m_folder / (n == 1 ? base : base + "-" + std::to_string(n));
    const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = std::strerror(errno);
      return std::nullopt;
    }
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) break;
      done += static_cast<size_t>(wrote);
    }
    const bool whole = done == text.size() && ::fsync(fd) == 0;
    const int writeError = errno;
    ::close(fd);
    if (whole) return aside;
    ::unlink(aside.c_str());
    error = std::strerror(writeError);
    return std::nullopt;
  }
  error = "no free name for the copy";
  return std::nullopt;
}

void Defaults::load() {
  struct stat link {};
  if (::lstat(m_file.c_str(), &link) != 0 && errno == ENOENT) return;  // nothing stored yet
  const bool symlink = S_ISLNK(link.st_mode);

  // Why the file gives nothing at all; empty while it may still be read.
  std::string problem;
  std::string text;
  // Not blocking: a pipe in the file's place must not hang the start.
  const int fd = ::open(m_file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    problem = std::string(symlink ? "is a symbolic link that cannot be followed" : "cannot be opened") + " (" +
              std::strerror(errno) + ")";
  } else {
    struct stat st {};
    if (::fstat(fd, &st) != 0) problem = std::string("cannot be examined (") + std::strerror(errno) + ")";
    else if (S_ISDIR(st.st_mode)) problem = "is a folder, not a file";
    else if (!S_ISREG(st.st_mode)) problem = "is not a regular file";
    else if (static_cast<std::uintmax_t>(st.st_size) > kMaxFileBytes)
      problem = "is " + megabytes(static_cast<std::size_t>(st.st_size)) + ", larger than the " +
                megabytes(kMaxFileBytes) + " a settings file may have";
    else {
      // Read at most one byte past the limit: a file that grows while it is read is cut.
      text.resize(kMaxFileBytes + 1);
      size_t done = 0;
      while (done < text.size()) {
        const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
          problem = std::string("cannot be read (") + std::strerror(errno) + ")";
          break;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
      }
      text.resize(done);
      if (problem.empty() && done > kMaxFileBytes)
        problem = "is larger than the " + megabytes(kMaxFileBytes) + " a settings file may have";
    }
    ::close(fd);
  }

  Decoded decoded;
  if (problem.empty()) {
    decoded = decodeFile(text);
    if (decoded.tooDeep)
      problem = "is nested deeper than " + std::to_string(kMaxDepth) + " levels";
    else if (!decoded.values)
      problem = "is not a Quvo settings file";
  }

  const std::string what = "Quvo: the settings file " + m_file.string() + " ";
  if (!problem.empty()) {
    if (m_lockFd < 0) {
      // Another Quvo owns the folder (or nobody can): leave the file to it.
      Log::line(what + problem + "; it was left in place and Quvo starts with default settings");
      return;
    }
    std::string error;
    if (auto aside = moveAside(error)) {
      Log::line(what + problem + "; it was moved to " + aside->string() + " and Quvo starts with default settings");
    } else {
      m_notWriting = "the settings file could not be moved aside";
      Log::line(what + problem + "; it could not be moved aside (" + error +
                "), so Quvo starts with default settings and will not write over it");
    }
    return;
  }

  m_values = std::move(*decoded.values);
  if (m_lockFd < 0) {
    if (!decoded.lossless()) Log::line(what + "could be read only in part; it was left in place");
    return;
  }
  if (!decoded.lossless()) {
    std::string lost;
    if (!decoded.dropped.empty()) lost += "the values of " + joined(decoded.dropped) + " could not be read";
    if (!decoded.trimmed.empty())
      lost += std::string(lost.empty() ? "" : "; ") + "items of " + joined(decoded.trimmed) + " could not be read";
    if (decoded.repairedText)
      lost += std::string(lost.empty() ? "" : "; ") + "text that was not UTF-8 was replaced";
    std::string error;
    if (auto aside = copyAside(text, error)) {
      Log::line(what + "could be read only in part (" + lost + "); the rest is used and the whole file was copied to " +
                aside->string());
    } else {
      // Without a copy the next write would lose what could not be read: keep it intact.
      m_notWriting = "the settings file could not be copied aside";
      Log::line(what + "could be read only in part (" + lost + "); it could not be copied aside (" + error +
                "), so Quvo will not write over it");
    }
  }
  if (symlink && m_notWriting.empty()) {
    // Writes replace the file by renaming over it, which would silently turn the link into
    // a file of its own. Move the link aside instead, so it is plain where it went.
    std::string error;
    if (auto aside = moveAside(error)) {
      Log::line(what + "was a symbolic link; its settings were read, the link was moved to " + aside->string() +
                " and Quvo keeps its own file from now on");
    } else {
      m_notWriting = "the settings file is a symbolic link that could not be moved aside";
      Log::line(what + "is a symbolic link that could not be moved aside (" + error + "); Quvo will not write over it");
    }
  }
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
  m_values.insert_or_assign(key, std::move(value));
  changed();
}

void Defaults::remove(const std::string& key) {
  if (m_values.erase(key) != 0) changed();
}

void Defaults::changed() {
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
  if (!m_dirty || m_lockFd < 0 || !m_notWriting.empty()) return;
  save();
}

void Defaults::save() {
  const std::string error = Paths::writeFileAtomically(m_file, encode(m_values), 0600);
  m_saved = error.empty();
  if (m_saved) {
    m_dirty = false;
    m_failureLogged = false;
  } else if (!m_failureLogged) {
    Log::line("Quvo: could not save the settings (" + error + "); they are kept and saved with the next change");
    m_failureLogged = true;
  }
}

}  // namespace quvo
