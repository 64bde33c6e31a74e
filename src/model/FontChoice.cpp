#include "model/FontChoice.h"

#include "model/L.h"

#include <glib.h>

namespace quvo {

namespace {
struct FontRow {
  std::string_view name;
  const char* title;
  const char* css;
};

// The titles name what the choice gives on this system, not the font families the CSS
// asks for first (those are not installed here).
constexpr std::array<FontRow, 6> kFonts = {{
    {"default", "WhatsApp default", nullptr},
    {"system", "System font", "-apple-system, BlinkMacSystemFont, sans-serif"},
    {"rounded", "Rounded", "ui-rounded, -apple-system, sans-serif"},
    {"serif", "Serif", "ui-serif, Georgia, serif"},
    {"mono", "Monospace", "ui-monospace, Menlo, monospace"},
    {"custom", "Other installed font…", nullptr},
}};

const FontRow& row(FontChoice choice) { return kFonts[static_cast<size_t>(choice)]; }

// White space and line breaks as a name typed into a text field may carry them.
bool isSpaceOrLineBreak(gunichar c) { return g_unichar_isspace(c) || c == 0x85; }

std::string_view trimmed(std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin < end) {
    const gunichar c = g_utf8_get_char_validated(begin, end - begin);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || !isSpaceOrLineBreak(c)) break;
    begin = g_utf8_next_char(begin);
  }
  while (end > begin) {
    const char* last = g_utf8_find_prev_char(begin, end);
    if (!last) last = begin;
    const gunichar c = g_utf8_get_char_validated(last, end - last);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || !isSpaceOrLineBreak(c)) break;
    end = last;
  }
  return {begin, static_cast<size_t>(end - begin)};
}

// The name goes between double quotes in CSS. Quotes are dropped; a backslash or a
// control character (a line break inside the name) would end or break the quoted
// string, so they are written as CSS escapes and the name stays one string.
std::string quotedFamily(std::string_view name) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"') continue;
    if (c == '\\') {
      out += "\\\\";
    } else if (u < 0x20 || u == 0x7F) {
      out += '\\';
      if (u >= 0x10) out += hex[u >> 4];
      out += hex[u & 0xF];
      out += ' ';
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}
}  // namespace

std::string_view toString(FontChoice choice) { return row(choice).name; }

std::optional<FontChoice> fontChoiceFromString(std::string_view name) {
  for (auto c : kAllFontChoices) {
    if (toString(c) == name) return c;
  }
  return std::nullopt;
}

std::string title(FontChoice choice) { return L::t(row(choice).title); }
const char* titleText(FontChoice choice) { return row(choice).title; }

std::optional<std::string> css(FontChoice choice, std::string_view customName) {
  if (choice == FontChoice::custom) {
    // Trimmed before the quotes go, so a name quoted with blanks inside keeps them.
    const std::string_view name = trimmed(customName);
    if (name.empty()) return std::nullopt;
    return quotedFamily(name) + ", -apple-system, sans-serif";
  }
  if (const char* value = row(choice).css) return std::string(value);
  return std::nullopt;
}

}  // namespace quvo
