/*
 * Steps through the text one UTF-8 character at a time and keeps the number characters, so "+1
 * (555) 010-0199" gives "15550100199" with a count of 11.
 */
#include "model/Phone.h"

#include <glib.h>

namespace quvo::Phone {

std::optional<std::string> normalize(std::string_view text) {
  std::string digits;
  // Kept apart from digits.size(), which counts bytes: seven Arabic-Indic digits take 14 bytes but
  // count as 7.
  size_t count = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      ++p;  // a broken byte is no number; skip it
      continue;
    }
    const char* next = g_utf8_next_char(p);
    switch (g_unichar_type(c)) {
      case G_UNICODE_DECIMAL_NUMBER:
      case G_UNICODE_LETTER_NUMBER:
      case G_UNICODE_OTHER_NUMBER:
        digits.append(p, next);
        ++count;
        break;
      default:
        break;
    }
    p = next;
  }
  if (count < 7 || count > 15) return std::nullopt;
  return digits;
}

}  // namespace quvo::Phone
