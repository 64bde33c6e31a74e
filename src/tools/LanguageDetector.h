#pragma once

#include <string>

namespace quvo::LanguageDetector {

// The language of a text as a base code ("ar", "es"), or "" when it cannot be told: a text
// without letters, or one the statistical detector is unsure of and whose script does not
// name a language. Short Arabic or Russian is known by its script, since the detector
// guesses English for it.
std::string detect(const std::string& text);

// Whether the text holds a letter of any script (valid UTF-8 only): a text of digits,
// punctuation or symbols has nothing to translate.
bool hasLetter(const std::string& text);

// "zh-Hant" -> "zh", "EN" -> "en", "pt-BR" -> "pt".
std::string base(const std::string& code);

}  // namespace quvo::LanguageDetector
