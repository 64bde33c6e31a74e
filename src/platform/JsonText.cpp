#include "platform/JsonText.h"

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

}  // namespace quvo::JsonText
