#include "platform/DefaultsReader.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <string_view>

namespace quvo {

using json = nlohmann::json;

namespace {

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
}  // namespace

// ---- Reading, value by value ---------------------------------------------------------
//
// The file is taken apart as it streams in, without a JSON parser over the whole: each
// member of "values" is cut out by its brackets and quotes, measured against the limits of
// one value, and only then parsed on its own. A value too deep or too large is counted
// through without being kept, so neither memory nor the parser's depth depends on the file.

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The longest name of a member, and the most kept of a member outside "values".
constexpr std::size_t kMaxNameBytes = 4096;

// One JSON value as it streams in: where it ends, how deep it goes, and its text while it
// keeps within the limits. Brackets close whatever is open ("[}" ends a value too): the
// parser of the value then refuses it, and the reader goes on with the next.
class ValueText {
 public:
  ValueText(std::size_t maxBytes, int maxDepth) : m_maxBytes(maxBytes), m_maxDepth(maxDepth) {}

  // Takes bytes from `p` until the value ends; gives how many it took. The byte that ends
  // a bare scalar (a comma, a bracket, a space) belongs to what follows and is not taken.
  std::size_t take(const char* p, std::size_t n) {
    std::size_t i = 0;
    for (; i < n && !m_done; ++i) {
      const char c = p[i];
      if (m_kind == Kind::unknown) {
        m_kind = (c == '{' || c == '[') ? Kind::container : c == '"' ? Kind::string : Kind::scalar;
        if (m_kind == Kind::container) deeper();
        if (m_kind == Kind::string) m_inString = true;
        keep(c);
        continue;
      }
      if (m_kind == Kind::scalar) {
        if (isSpace(c) || c == ',' || c == '}' || c == ']' || c == '{' || c == '[' || c == '"' || c == ':') {
          m_done = true;
          break;
        }
        keep(c);
        continue;
      }
      keep(c);
      if (m_inString) {
        if (m_escaped) m_escaped = false;
        else if (c == '\\') m_escaped = true;
        else if (c == '"') {
          m_inString = false;
          if (m_kind == Kind::string) m_done = true;
        }
      } else if (c == '"') {
        m_inString = true;
      } else if (c == '{' || c == '[') {
        deeper();
      } else if ((c == '}' || c == ']') && --m_depth == 0) {
        m_done = true;
      }
    }
    return i;
  }
  // At the end of the input a bare scalar ends too; anything else is cut short.
  void endOfInput() {
    if (m_kind == Kind::scalar) m_done = true;
  }

  bool done() const { return m_done; }
  bool tooLarge() const { return m_tooLarge; }
  bool tooDeep() const { return m_tooDeep; }
  // The value's text; empty once it broke a limit.
  const std::string& text() const { return m_text; }

 private:
  enum class Kind { unknown, container, string, scalar };

  void deeper() {
    if (++m_depth > m_maxDepth && !m_tooDeep) {
      m_tooDeep = true;
      drop();
    }
  }
  void keep(char c) {
    if (m_tooDeep || m_tooLarge) return;
    if (m_text.size() >= m_maxBytes) {
      m_tooLarge = true;
      drop();
      return;
    }
    m_text.push_back(c);
  }
  void drop() { std::string().swap(m_text); }

  std::size_t m_maxBytes;
  int m_maxDepth;
  Kind m_kind = Kind::unknown;
  int m_depth = 0;
  bool m_inString = false;
  bool m_escaped = false;
  bool m_done = false;
  bool m_tooLarge = false;
  bool m_tooDeep = false;
  std::string m_text;
};

// Valid UTF-8: broken sequences (a crash mid-copy, an editor in another encoding) become
// U+FFFD, and `repaired` is set.
std::string validText(const std::string& text, bool& repaired) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  repaired = true;
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out = valid;
  g_free(valid);
  return out;
}

// A JSON string's text; none when `raw` is not one.
std::optional<std::string> jsonString(const std::string& raw, bool& repaired) {
  json parsed = json::parse(validText(raw, repaired), nullptr, false);
  if (!parsed.is_string()) return std::nullopt;
  return parsed.get<std::string>();
}

class FileReader {
 public:
  // Takes the next bytes; false once nothing more is wanted (the file's object ended with
  // something after it, or the structure broke).
  bool feed(const char* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n && m_at != At::done) {
      if (m_text) {
        const std::size_t took = m_text->take(p + i, n - i);
        i += took;
        m_offset += took;
        if (m_text->done()) finishText();
        continue;
      }
      const char c = p[i];
      if (m_at == At::start && m_offset == 0 && n - i >= 3 && std::string_view(p + i, 3) == "\xEF\xBB\xBF") {
        i += 3;  // a byte-order mark some editors put first
        m_offset += 3;
        continue;
      }
      ++i;
      ++m_offset;
      if (!isSpace(c)) step(c);
    }
    return m_at != At::done;
  }

  // What the file gave. `stopped` says why reading stopped early; empty when the file was
  // read to its end.
  Defaults::Decoded finish(const std::string& stopped) {
    if (m_text) {
      m_text->endOfInput();
      if (m_text->done()) finishText();
    }
    if (m_brokeOff.empty()) {
      if (!stopped.empty()) m_brokeOff = stopped;
      else if (m_at != At::afterEnd && m_at != At::done) m_brokeOff = "ends in the middle";
    }
    if (!m_format || !m_valuesSeen) {
      // Not a settings file at all; or one that broke off before its values began, which
      // gives nothing either way.
      if (m_format && !m_brokeOff.empty()) m_out.values.emplace();
      else return Defaults::Decoded{};
    } else {
      m_out.values = std::move(m_values);
    }
    m_out.brokeOff = m_brokeOff;
    return std::move(m_out);
  }

 private:
  enum class At { start, topName, topColon, topValue, topNext, valuesName, valuesColon, valuesValue, valuesNext,
                  afterEnd, done };

  void step(char c) {
    switch (m_at) {
      case At::start:
        if (c == '{') m_at = At::topName;
        else stop();
        return;
      case At::topName:
      case At::valuesName:
        if (c == '}') {
          m_at = m_at == At::topName ? At::afterEnd : At::topNext;
        } else if (c == '"') {
          m_readingName = true;
          startText(kMaxNameBytes, 1, c);
        } else {
          brokeOff();
        }
        return;
      case At::topColon:
      case At::valuesColon:
        if (c == ':') m_at = m_at == At::topColon ? At::topValue : At::valuesValue;
        else brokeOff();
        return;
      case At::topValue:
        if (m_name && *m_name == "values" && c == '{' && !m_valuesSeen) {
          m_valuesSeen = true;
          m_at = At::valuesName;
          return;
        }
        m_readingName = false;
        startText(kMaxNameBytes, Defaults::kMaxValueDepth, c);
        return;
      case At::valuesValue:
        m_readingName = false;
        startText(Defaults::kMaxValueBytes, Defaults::kMaxValueDepth, c);
        return;
      case At::topNext:
      case At::valuesNext:
        if (c == ',') m_at = m_at == At::topNext ? At::topName : At::valuesName;
        else if (c == '}') m_at = m_at == At::topNext ? At::afterEnd : At::topNext;
        else brokeOff();
        return;
      case At::afterEnd:
        m_brokeOff = "has something after its end at byte " + std::to_string(m_offset);
        m_at = At::done;
        return;
      case At::done:
        return;
    }
  }

  // A value or name begins with `first`, which the new text takes.
  void startText(std::size_t maxBytes, int maxDepth, char first) {
    m_text.emplace(maxBytes, maxDepth);
    m_text->take(&first, 1);
    if (m_text->done()) finishText();
  }

  void finishText() {
    ValueText text = std::move(*m_text);
    m_text.reset();
    if (m_readingName) {
      m_name.reset();
      if (!text.tooLarge()) m_name = jsonString(text.text(), m_out.repairedText);
      m_at = m_at == At::topName ? At::topColon : At::valuesColon;
      return;
    }
    if (m_at == At::topValue) {
      if (m_name && *m_name == "format") {
        bool repaired = false;
        m_format = jsonString(text.text(), repaired) == std::optional<std::string>(DefaultsReader::kFormat);
      }
      m_at = At::topNext;
      return;
    }
    // A member of "values".
    m_at = At::valuesNext;
    if (!m_name) {
      m_out.dropped.push_back("(a name that cannot be read)");
      return;
    }
    const std::string& key = *m_name;
    if (text.tooDeep()) {
      m_out.tooDeep.push_back(key);
      return;
    }
    if (text.tooLarge()) {
      m_out.tooLarge.push_back(key);
      return;
    }
    bool repaired = false;
    json parsed = json::parse(validText(text.text(), repaired), nullptr, false);
    if (repaired) m_out.repairedText = true;
    bool trimmed = false;
    std::optional<DefaultsValue> value;
    if (!parsed.is_discarded()) value = fromJson(parsed, trimmed);
    if (!value) {
      m_out.dropped.push_back(key);
      return;
    }
    if (trimmed) m_out.trimmed.push_back(key);
    m_values.insert_or_assign(key, std::move(*value));
  }

  void brokeOff() {
    m_brokeOff = "is damaged at byte " + std::to_string(m_offset);
    m_at = At::done;
  }
  void stop() { m_at = At::done; }

  At m_at = At::start;
  std::size_t m_offset = 0;  // bytes read so far, for the log
  std::optional<ValueText> m_text;
  bool m_readingName = false;
  std::optional<std::string> m_name;  // the member whose value comes next; none when unreadable
  bool m_format = false;
  bool m_valuesSeen = false;
  std::string m_brokeOff;
  std::map<std::string, DefaultsValue> m_values;
  Defaults::Decoded m_out;
};

}  // namespace

struct DefaultsReader::State : FileReader {};

DefaultsReader::DefaultsReader() : m_state(std::make_unique<State>()) {}
DefaultsReader::~DefaultsReader() = default;

bool DefaultsReader::feed(const char* p, std::size_t n) { return m_state->feed(p, n); }

Defaults::Decoded DefaultsReader::finish(const std::string& stopped) { return m_state->finish(stopped); }

}  // namespace quvo
