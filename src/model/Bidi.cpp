#include "model/Bidi.h"

#include <glib.h>

namespace quvo::Bidi {

namespace {

// A letter of a script written right to left, or one of the marks that count as such.
bool rightToLeftLetter(gunichar c) {
  // The right-to-left mark and the Arabic letter mark.
  if (c == 0x200F || c == 0x061C) return true;
  if (!g_unichar_isalpha(c)) return false;
  switch (g_unichar_get_script(c)) {
    case G_UNICODE_SCRIPT_ARABIC:
    case G_UNICODE_SCRIPT_HEBREW:
    case G_UNICODE_SCRIPT_SYRIAC:
    case G_UNICODE_SCRIPT_THAANA:
    case G_UNICODE_SCRIPT_NKO:
    case G_UNICODE_SCRIPT_SAMARITAN:
    case G_UNICODE_SCRIPT_MANDAIC:
    case G_UNICODE_SCRIPT_ADLAM:
    case G_UNICODE_SCRIPT_HANIFI_ROHINGYA:
      return true;
    default:
      return false;
  }
}

bool leftToRightLetter(gunichar c) {
  if (c == 0x200E) return true;  // the left-to-right mark
  if (!g_unichar_isalpha(c) || rightToLeftLetter(c)) return false;
  const GUnicodeScript script = g_unichar_get_script(c);
  return script != G_UNICODE_SCRIPT_COMMON && script != G_UNICODE_SCRIPT_INHERITED;
}

// Where a paragraph ends, as Pango splits them: a line feed, a carriage return (with or
// without its line feed) or the paragraph separator.
bool breaksParagraph(gunichar c) { return c == '\n' || c == '\r' || c == 0x2029; }

}  // namespace

std::string line(std::string_view text, bool rightToLeft) {
  // Text that is not UTF-8 cannot be read letter by letter; it stays as it is.
  if (text.empty() || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return std::string(text);
  }
  const std::string_view mark = rightToLeft ? kRightToLeftMark : kLeftToRightMark;
  auto fits = [rightToLeft](gunichar c) { return rightToLeft ? rightToLeftLetter(c) : leftToRightLetter(c); };
  std::string out;
  out.reserve(text.size() + mark.size());
  // Paragraph by paragraph: the texts are looked at often (every label as it is set), and
  // most are one paragraph, so only each paragraph's first letter is read.
  std::size_t from = 0;
  while (from < text.size()) {
    const gunichar first = g_utf8_get_char(text.data() + from);
    if (!breaksParagraph(first) && !fits(first)) out += mark;
    std::size_t end = from;
    for (;;) {
      end = text.find_first_of("\n\r\xE2", end);
      if (end == std::string_view::npos) break;
      const gunichar c = g_utf8_get_char(text.data() + end);
      if (breaksParagraph(c)) break;
      end = static_cast<std::size_t>(g_utf8_next_char(text.data() + end) - text.data());
    }
    if (end == std::string_view::npos) {
      out.append(text.substr(from));
      break;
    }
    // The break itself, then the next paragraph; "\r\n" is one break.
    std::size_t next = static_cast<std::size_t>(g_utf8_next_char(text.data() + end) - text.data());
    if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    out.append(text.substr(from, next - from));
    from = next;
  }
  return out;
}

}  // namespace quvo::Bidi
