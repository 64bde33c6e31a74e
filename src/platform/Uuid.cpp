/*
 * Makes random UUIDs and checks given ones, bringing both to upper case so that equal UUIDs
 * compare equal as text.
 */
#include "platform/Uuid.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace quvo::Uuid {

namespace {
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}
}  // namespace

std::string random() {
  gchar* text = g_uuid_string_random();
  std::string result = upper(text);
  g_free(text);
  return result;
}

std::optional<std::string> canonical(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 13, 18 and 23, and make 36
    // characters in all.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (dash ? c != '-' : !std::isxdigit(c)) return std::nullopt;
  }
  return upper(std::string(text));
}

}  // namespace quvo::Uuid
