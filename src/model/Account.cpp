/*
 * Reads and writes the stored numbers list as JSON, and derives a name's avatar character and
 * trimmed form. Both name functions walk the text through next(), which moves its pointer at least
 * one byte forward per call, so their loops end on broken text too. decodeList() stops at the
 * first entry decodeOne() refuses; repeated ids pass here and are sorted out by Accounts::load().
 */
#include "model/Account.h"

#include "platform/JsonText.h"

#include <glib.h>
#include <nlohmann/json.hpp>

namespace quvo {

using json = nlohmann::json;

namespace {

constexpr gunichar kBroken = static_cast<gunichar>(-1);

// The next code point at `p`, or kBroken for a byte that starts no valid UTF-8 sequence
// (it then counts as one byte).
gunichar next(const char*& p, const char* end) {
  // Needs p < end. GLib answers -1 for an invalid sequence and -2 for one cut short: if the text
  // ends in a lone C3, the first of the two bytes of é, it gives -2 and p moves by that one byte.
  const gunichar c = g_utf8_get_char_validated(p, end - p);
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
    ++p;
    return kBroken;
  }
  p = g_utf8_next_char(p);
  return c;
}

// Unicode's White_Space property: what the user cannot see at the ends of a name.
bool isWhiteSpace(gunichar c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool isLetterOrNumber(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

bool isMark(gunichar c) {
  const GUnicodeType type = g_unichar_type(c);
  return type == G_UNICODE_NON_SPACING_MARK || type == G_UNICODE_SPACING_MARK || type == G_UNICODE_ENCLOSING_MARK;
}

std::optional<Account> decodeOne(const json& j) {
  if (!j.is_object()) return std::nullopt;
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto id = text("id");
  auto name = text("name");
  auto color = text("color");
  if (!id || !name || !color) return std::nullopt;
  return Account{std::move(*id), std::move(*name), std::move(*color)};
}

}  // namespace

std::string Account::initial() const {
  const char* p = name.data();
  const char* const end = p + name.size();
  while (p < end) {
    const char* start = p;
    const gunichar c = next(p, end);
    if (c == kBroken || !isLetterOrNumber(c)) continue;
    // Accents written as separate marks belong to the letter the user sees.
    const char* stop = p;
    // stop moves on only once a mark is accepted, so the character that ends the run stays out.
    // For e, U+0301, v it goes from 1 to 3.
    while (stop < end) {
      const char* q = stop;
      const gunichar m = next(q, end);
      if (m == kBroken || !isMark(m)) break;
      stop = q;
    }
    // Upper-casing can lengthen the text: ß becomes SS. GLib allocates the result, hence the copy
    // and the g_free().
    gchar* upper = g_utf8_strup(start, stop - start);
    std::string out(upper);
    g_free(upper);
    return out;
  }
  return "#";
}

std::string Account::trimName(std::string_view text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* first = nullptr;  // start of the first visible character
  const char* last = begin;     // end of the last visible character
  for (const char* p = begin; p < end;) {
    const char* start = p;
    const gunichar c = next(p, end);
    if (c != kBroken && isWhiteSpace(c)) continue;
    if (!first) first = start;
    // Inner spaces stay and trailing ones fall off: two spaces, "Ann Lee" and a line break give
    // first = 2 and last = 9.
    last = p;
  }
  if (!first) return {};
  return std::string(first, last);
}

std::optional<std::vector<Account>> Account::decodeList(const Bytes& data) {
  const json doc = json::parse(data.begin(), data.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return std::nullopt;
  std::vector<Account> out;
  out.reserve(doc.size());
  for (const auto& item : doc) {
    auto account = decodeOne(item);
    if (!account) return std::nullopt;
    out.push_back(std::move(*account));
  }
  return out;
}

std::optional<Bytes> Account::encodeList(const std::vector<Account>& list) {
  // An explicit array makes an empty list come out as [], where a default json would be null,
  // which decodeList() refuses.
  json doc = json::array();
  for (const auto& a : list) doc.push_back({{"id", a.id}, {"name", a.name}, {"color", a.color}});
  const std::string text = JsonText::write(doc);
  return Bytes(text.begin(), text.end());
}

}  // namespace quvo
