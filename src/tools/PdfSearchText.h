#pragma once

#include <string>

namespace quvo {

// The text a chat PDF gives to search and copy, made to read as the letters the chat was
// written in.
//
// The engine writes each font's text (its ToUnicode map) from the font's own character
// map, glyph by glyph. A shaped glyph is found there only under a presentation form:
// Arabic in its joined forms (U+FB50 to U+FDFF, U+FE70 to U+FEFF) and ligatures such as
// "fi" (U+FB01), so a search for "مرحبا" or "file" finds nothing, and a font that leaves
// its shaped glyphs out of its map gives no text for them at all. The drawn glyphs are
// right; only the map is rewritten: each presentation form becomes the letters it stands
// for (its compatibility decomposition). A ligature of two Arabic letters is written in
// the order its glyph is drawn in, right to left, as readers put a right-to-left run back
// in reading order character by character.
class PdfSearchText {
 public:
  // The PDF with its fonts' text maps rewritten; the PDF unchanged when none needed it, or
  // when it cannot be read or written (its text then stays as it was).
  static std::string withLetters(const std::string& pdf);
  // One ToUnicode map (a CMap program) rewritten; unchanged when it maps to no
  // presentation form or cannot be read.
  static std::string letters(const std::string& cmap);
};

}  // namespace quvo
