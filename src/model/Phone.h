#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quvo::Phone {

// A typed phone number reduced to its number characters: every character that Unicode
// counts as a number (the digits of any script and other numerals), kept in order and
// unconverted. Valid with 7 to 15 of them, counted by code point; none otherwise.
std::optional<std::string> normalize(std::string_view text);

}  // namespace quvo::Phone
