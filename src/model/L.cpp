#include "model/L.h"

#include <glib.h>

namespace quvo::L {

namespace {
const GRegex* brandPattern() {
  // GRegex matches with Unicode properties, so "\b" does not fall between "Quvo" and a
  // following accented letter. The pattern is a constant and always compiles; the regex
  // is immutable and safe to match from several threads.
  static GRegex* pattern = g_regex_new("\\bQuvo\\b(?! R7)", G_REGEX_OPTIMIZE, GRegexMatchFlags(0), nullptr);
  return pattern;
}
}  // namespace

std::string brand(std::string text) {
  if (text.find("Quvo") == std::string::npos) return text;
  gchar* replaced = g_regex_replace_literal(brandPattern(), text.c_str(), static_cast<gssize>(text.size()), 0,
                                            "Quvo R7", GRegexMatchFlags(0), nullptr);
  if (!replaced) return text;  // not valid UTF-8: leave it as it is
  std::string out = replaced;
  g_free(replaced);
  return out;
}

std::string t(std::string_view text) {
  if (text.empty()) return {};
  return brand(std::string(text));
}

}  // namespace quvo::L
