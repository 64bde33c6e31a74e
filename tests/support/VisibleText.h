#pragma once

#include <string>

namespace quvo::test {

// A text as a reader sees it: without the invisible marks that isolate a piece's direction
// (U+2066, U+2068 and U+2069) or set a line's (U+200E, U+200F), so tests can compare it
// with plain English.
inline std::string visibleText(std::string text) {
  for (const std::string mark : {"\u2066", "\u2068", "\u2069", "\u200E", "\u200F"}) {
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, mark.size());
  }
  return text;
}

}  // namespace quvo::test
