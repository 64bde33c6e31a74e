/*
 * Finds a text's language by weighing CLD2's statistical guess against the script that most of its
 * letters use. detect turns away invalid UTF-8 and text without letters, then accepts a reliable
 * guess that fits the script and otherwise answers with the script's own language, which may be
 * "". base brings codes to one short lower-case form, so that they can be compared.
 */
#include "tools/LanguageDetector.h"

// The detector's header uses printf-family declarations without including them.
#include <cstdio>
#include <cld2/public/compact_lang_det.h>

#include <glib.h>

#include <map>

namespace quvo::LanguageDetector {

// Takes the first piece that is not empty, so "-EN" gives "en". A code of dashes alone comes back
// unchanged, and "" stays "".
std::string base(const std::string& code) {
  std::string out;
  std::size_t start = 0;
  while (start <= code.size()) {
    std::size_t dash = code.find('-', start);
    std::string piece = code.substr(start, dash == std::string::npos ? std::string::npos : dash - start);
    if (!piece.empty()) {
      out = piece;
      break;
    }
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  if (out.empty()) out = code;
  for (char& c : out) c = static_cast<char>(g_ascii_tolower(c));
  return out;
}

namespace {

// The language a script stands for when nothing better is known; Latin names none.
std::string byScript(const std::string& text) {
  std::map<GUnicodeScript, int> counts;
  for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (g_unichar_isalpha(c)) ++counts[g_unichar_get_script(c)];
  }
  GUnicodeScript top = G_UNICODE_SCRIPT_COMMON;
  int most = 0;
  for (const auto& [script, n] : counts) {
    // Only a strictly larger count wins, so a tie goes to the script that comes first in GLib's
    // enumeration.
    if (n > most) {
      most = n;
      top = script;
    }
  }
  switch (top) {
    case G_UNICODE_SCRIPT_ARABIC: return "ar";
    case G_UNICODE_SCRIPT_CYRILLIC: return "ru";
    case G_UNICODE_SCRIPT_GREEK: return "el";
    case G_UNICODE_SCRIPT_HEBREW: return "he";
    case G_UNICODE_SCRIPT_HAN: return "zh";
    case G_UNICODE_SCRIPT_HIRAGANA:
    case G_UNICODE_SCRIPT_KATAKANA: return "ja";
    case G_UNICODE_SCRIPT_HANGUL: return "ko";
    case G_UNICODE_SCRIPT_THAI: return "th";
    default: return "";
  }
}

}  // namespace

bool hasLetter(const std::string& text) {
  // The walk below steps by lead bytes and needs valid UTF-8 to stay within the text.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
  for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
    if (g_unichar_isalpha(g_utf8_get_char(p))) return true;
  }
  return false;
}

std::string detect(const std::string& text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return "";
  bool letters = false;
  for (const char* p = text.c_str(); *p && !letters; p = g_utf8_next_char(p)) letters = g_unichar_isalpha(g_utf8_get_char(p));
  if (!letters) return "";
  bool reliable = false;
  CLD2::Language language = CLD2::DetectLanguage(text.data(), static_cast<int>(text.size()), true, &reliable);
  std::string script = byScript(text);
  if (reliable && language != CLD2::UNKNOWN_LANGUAGE) {
    std::string code = base(CLD2::LanguageCode(language));
    // A script that names a language overrules a detector that read it as another script.
    if (script.empty() || code == script || (script == "ru" && code != "en")) return code;
  }
  return script;
}

}  // namespace quvo::LanguageDetector
