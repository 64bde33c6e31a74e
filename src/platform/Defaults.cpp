#include "platform/Defaults.h"

#include "platform/Log.h"
#include "platform/Paths.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <cerrno>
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

std::optional<DefaultsValue> fromJson(const json& j) {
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
      auto v = fromJson(item);
      if (!v) return std::nullopt;
      list.push_back(std::move(*v));
    }
    return DefaultsValue(std::move(list));
  }
  if (tag == "dict" && payload.is_object()) {
    DefaultsValue::Dict dict;
    for (const auto& [k, item] : payload.items()) {
      auto v = fromJson(item);
      if (!v) return std::nullopt;
      dict.emplace(k, std::move(*v));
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

std::optional<std::map<std::string, DefaultsValue>> Defaults::decode(const std::string& text) {
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  if (doc.value("format", "") != kFormat) return std::nullopt;
  auto values = doc.find("values");
  if (values == doc.end() || !values->is_object()) return std::nullopt;
  std::map<std::string, DefaultsValue> out;
  for (const auto& [key, item] : values->items()) {
    auto v = fromJson(item);
    if (!v) return std::nullopt;
    out.emplace(key, std::move(*v));
  }
  return out;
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

  m_lockFd = ::open((m_folder / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (m_lockFd >= 0 && ::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
    ::close(m_lockFd);
    m_lockFd = -1;
  }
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

void Defaults::load() {
  std::ifstream in(m_file, std::ios::binary);
  if (!in) return;  // nothing stored yet
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (auto values = decode(buffer.str())) {
    m_values = std::move(*values);
    return;
  }
  // Keep what cannot be read for the user (or a later version) to recover; start empty.
  if (m_lockFd < 0) {
    Log::line("Quvo: the settings file cannot be read: " + m_file.string());
    return;
  }
  const std::filesystem::path aside = m_folder / (std::string(kFileName) + ".unreadable-" + stamp());
  std::error_code ec;
  std::filesystem::rename(m_file, aside, ec);
  Log::line("Quvo: the settings file cannot be read; it was moved to " + aside.string());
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
  if (m_lockFd < 0) {
    if (!m_notOwnerLogged) {
      Log::line("Quvo: another Quvo holds the settings; changes here are not saved");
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
  if (!m_dirty || m_lockFd < 0) return;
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
