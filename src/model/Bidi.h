#pragma once

#include <string>
#include <string_view>

namespace quvo::Bidi {

// Zero-width letters of one direction: a paragraph that starts with one runs that way.
inline constexpr std::string_view kRightToLeftMark = "\u200F";
inline constexpr std::string_view kLeftToRightMark = "\u200E";

// `text` between a first-strong isolate and its end (U+2068, U+2069): a piece that may run
// the other way (a shortcut, a name, a count with its word) keeps its own order inside a
// line, and neither takes its neighbours along nor decides the line's direction.
inline std::string isolate(std::string_view text) { return "\u2068" + std::string(text) + "\u2069"; }

// `text` between a left-to-right isolate and its end (U+2066, U+2069): a piece that reads
// left to right whatever letters it holds, such as a path, whose folders may have Arabic
// names but whose slashes must stay between them in the order they are written.
inline std::string leftToRight(std::string_view text) { return "\u2066" + std::string(text) + "\u2069"; }

// `text` as a line of an interface that runs right to left (`rightToLeft`) or left to right:
// each paragraph runs in that direction whatever it starts with. Pango gives a paragraph the
// direction of its first letter, and looks for it inside isolates too, so a line that starts
// with a name, a count or a shortcut would otherwise run the way that piece runs. A paragraph
// that does not start with a letter of the wanted direction gets that direction's mark in
// front; one that does, and an empty one, stay as they are.
std::string line(std::string_view text, bool rightToLeft);

}  // namespace quvo::Bidi
