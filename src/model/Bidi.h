#pragma once

#include <string>
#include <string_view>

namespace quvo::Bidi {

// `text` between a first-strong isolate and its end (U+2068, U+2069): a piece that may run
// the other way (a shortcut, a name, a count with its word) keeps its own order inside a
// line, and neither takes its neighbours along nor decides the line's direction.
inline std::string isolate(std::string_view text) { return "\u2068" + std::string(text) + "\u2069"; }

}  // namespace quvo::Bidi
