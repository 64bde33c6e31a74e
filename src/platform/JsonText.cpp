#include "platform/JsonText.h"

#include <algorithm>
#include <cstring>

namespace quvo::JsonText {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape starting at `at` (the backslash), or -1.
long escapeAt(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hexValue(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool isHigh(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The text with every escaped surrogate that is not half of a pair replaced by the escape
// of U+FFFD; none when it holds no such escape (the common case, read as it is).
std::optional<std::string> withoutLoneSurrogates(std::string_view text) {
  std::optional<std::string> out;
  std::size_t copied = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!inString) {
      if (c == '"') inString = true;
      continue;
    }
    if (c == '"') {
      inString = false;
      continue;
    }
    if (c != '\\') continue;
    const long unit = escapeAt(text, i);
    if (unit < 0) {
      ++i;  // any other escape is two characters; its second cannot end the string
      continue;
    }
    const bool paired = isHigh(unit) ? isLow(escapeAt(text, i + 6)) : false;
    if (paired) {
      i += 11;  // both halves
      continue;
    }
    if (isHigh(unit) || isLow(unit)) {
      if (!out) out.emplace();
      out->append(text.substr(copied, i - copied));
      out->append("\\ufffd");
      copied = i + 6;
    }
    i += 5;
  }
  if (out) out->append(text.substr(copied));
  return out;
}

// Takes the texts and numbers of some members of the outermost object and stops reading
// once it has them all.
class MemberReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  MemberReader(const std::vector<std::string_view>& names, nlohmann::json& out) : m_names(names), m_out(out) {}

  bool null() override { return next(); }
  bool boolean(bool) override { return next(); }
  bool number_integer(number_integer_t value) override { return take(value); }
  bool number_unsigned(number_unsigned_t value) override { return take(value); }
  bool number_float(number_float_t value, const string_t&) override { return take(value); }
  bool string(string_t& value) override { return take(value); }
  bool binary(binary_t&) override { return next(); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& value) override {
    if (m_depth == 1) m_key = value;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool wanted() const {
    return m_depth == 1 && std::find(m_names.begin(), m_names.end(), m_key) != m_names.end() && !m_out.contains(m_key);
  }
  bool done() const { return m_out.size() == m_names.size(); }
  template <typename T>
  bool take(const T& value) {
    if (wanted()) m_out[m_key] = value;
    return next();
  }
  bool next() {
    if (m_depth == 1) m_key.clear();
    return !done();
  }
  bool open(bool object) {
    // Only an object has members; a value that is a list or an object is not taken.
    if (m_depth == 0 && !object) return false;
    if (m_depth == 1) m_key.clear();
    ++m_depth;
    return true;
  }
  bool close() {
    if (m_depth > 0) --m_depth;
    return m_depth > 0 && !done();
  }

  const std::vector<std::string_view>& m_names;
  nlohmann::json& m_out;
  std::size_t m_depth = 0;
  std::string m_key;
};

}  // namespace

std::string write(const nlohmann::json& value, int indent, char indentChar) {
  return value.dump(indent, indentChar, false, nlohmann::json::error_handler_t::replace);
}

std::optional<nlohmann::json> read(std::string_view text) {
  const std::optional<std::string> repaired = withoutLoneSurrogates(text);
  nlohmann::json value = nlohmann::json::parse(repaired ? std::string_view(*repaired) : text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

bool within(std::string_view text, std::size_t values, std::size_t depth) {
  std::size_t seen = 0;
  std::size_t level = 0;
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const char c = *at++;
    if (c == '"') {
      // To the closing quote: the next quote that no odd run of backslashes escapes.
      for (;;) {
        const auto* quote = static_cast<const char*>(std::memchr(at, '"', static_cast<std::size_t>(end - at)));
        if (!quote) return true;
        const char* before = quote;
        while (before > at && before[-1] == '\\') --before;
        at = quote + 1;
        if ((quote - before) % 2 == 0) break;
      }
    } else if (c == '[' || c == '{') {
      if (++level > depth || ++seen > values) return false;
    } else if (c == ']' || c == '}') {
      if (level > 0) --level;
    } else if (c == ',') {
      if (++seen > values) return false;
    }
  }
  return true;
}

nlohmann::json members(std::string_view text, const std::vector<std::string_view>& names) {
  nlohmann::json out = nlohmann::json::object();
  if (names.empty()) return out;
  MemberReader reader(names, out);
  // Stops early by design: the answer is what was found, whatever the parser says.
  nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, false);
  return out;
}

}  // namespace quvo::JsonText
