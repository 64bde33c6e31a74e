/*
 * Changes the text that a PDF's glyphs stand for, so that search and copy yield plain letters
 * instead of presentation forms; the drawn glyphs stay as they are. withLetters walks the PDF's
 * objects and passes the decoded text of a font's /ToUnicode stream to letters, which cuts out the
 * maps, splits them into tokens, reads those into one entry per glyph code and writes them back
 * with replaced text. Parsing is strict: a map that cannot be read completely comes back
 * unchanged, and a failure in qpdf gives back the PDF as it came. Nothing mutable is shared
 * between calls, which matters because PdfMaker calls this from a worker thread.
 */
#include "tools/PdfSearchText.h"

#include "platform/Log.h"

#include <glib.h>
// qpdf's own pointers are std::shared_ptr throughout (its "transition" level 4).
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <vector>

namespace quvo {

namespace {

// The gap from U+FE00 to U+FE6F is left out on purpose: it holds variation selectors and other
// characters that are no letter shapes.
bool presentationForm(gunichar c) { return (c >= 0xFB00 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF); }
// Leaves out the Latin ligatures at U+FB00 onwards, whose letters must keep their order: U+FB01
// becomes "f", "i".
bool arabicForm(gunichar c) { return (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF); }

std::vector<gunichar> fromUtf16(const std::u16string& units) {
  std::vector<gunichar> out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // A valid pair becomes one character: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600. A lone surrogate passes through as its own value, and toUtf16 writes the same unit
    // back.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      out.push_back(0x10000 + ((static_cast<gunichar>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      out.push_back(u);
    }
  }
  return out;
}

std::u16string toUtf16(const std::vector<gunichar>& chars) {
  std::u16string out;
  for (gunichar c : chars) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// The letters a presentation form stands for, in the order its glyph draws them.
std::vector<gunichar> lettersOf(gunichar form) {
  // g_unichar_to_utf8 writes no terminator; the zeroed buffer supplies the one that
  // g_utf8_normalize needs with length -1.
  gchar utf8[8] = {};
  g_unichar_to_utf8(form, utf8);
  gchar* plain = g_utf8_normalize(utf8, -1, G_NORMALIZE_NFKC);
  if (!plain) return {form};
  std::vector<gunichar> out;
  for (const gchar* p = plain; *p; p = g_utf8_next_char(p)) out.push_back(g_utf8_get_char(p));
  g_free(plain);
  if (out.empty()) return {form};
  // A joined Arabic ligature of letters (lam with alef) is drawn right to left: its
  // letters go in that order, and a reader turning the run into reading order turns them
  // too. Marks stay after the letter they sit on.
  const bool letters = out.size() > 1 && std::none_of(out.begin(), out.end(), [](gunichar c) {
                         // U+FEFB normalizes to 0644 0627 and is turned into 0627 0644. U+FE70
                         // normalizes to a space and a mark, so it keeps its order. NFKC also
                         // composes: the alef with madda in U+FEF5 comes out as one letter, 0622,
                         // and does not count as a mark here.
                         return g_unichar_ismark(c) || g_unichar_isspace(c);
                       });
  if (arabicForm(form) && letters) std::reverse(out.begin(), out.end());
  return out;
}

// ---- reading a CMap program ----------------------------------------------------------

struct Token {
  enum class Kind { hex, word, open, close } kind;
  std::string text;  // the hex digits, or the word
};

// Gives none for a "<" that is never closed or that holds anything but hex digits and white space.
// A dictionary's "<<" is refused this way too. A word also ends at "<" or a bracket, so
// "beginbfchar<0003>" splits correctly without a space.
std::optional<std::vector<Token>> tokens(const std::string& text) {
  std::vector<Token> out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (c == '<') {
      const std::size_t end = text.find('>', i);
      if (end == std::string::npos) return std::nullopt;
      std::string digits;
      for (std::size_t k = i + 1; k < end; ++k) {
        if (std::isxdigit(static_cast<unsigned char>(text[k]))) {
          digits += static_cast<char>(std::toupper(static_cast<unsigned char>(text[k])));
        } else if (!std::isspace(static_cast<unsigned char>(text[k]))) {
          return std::nullopt;
        }
      }
      out.push_back({Token::Kind::hex, digits});
      i = end + 1;
    } else if (c == '[' || c == ']') {
      out.push_back({c == '[' ? Token::Kind::open : Token::Kind::close, {}});
      ++i;
    } else {
      std::size_t end = i;
      while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '<' &&
             text[end] != '[' && text[end] != ']') {
        ++end;
      }
      out.push_back({Token::Kind::word, text.substr(i, end - i)});
      i = end;
    }
  }
  return out;
}

std::optional<std::u16string> unitsOf(const std::string& hex) {
  // Text is UTF-16, four digits to a unit. Empty text is valid and gives an empty string, which is
  // not the same as none. std::stoul cannot meet a wrong digit, because tokens lets only hex
  // digits through.
  if (hex.size() % 4 != 0) return std::nullopt;
  std::u16string out;
  for (std::size_t i = 0; i < hex.size(); i += 4) {
    out.push_back(static_cast<char16_t>(std::stoul(hex.substr(i, 4), nullptr, 16)));
  }
  return out;
}

std::string hexOf(const std::u16string& units) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (char16_t u : units) {
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(u >> shift) & 0xF];
  }
  return out;
}

// Fills from the right and keeps leading zeros: 0x1A at width 4 gives "001A". The width must match
// the source, since the number of digits is part of a code in a CMap.
std::string codeHex(unsigned long code, std::size_t width) {
  static const char* digits = "0123456789ABCDEF";
  std::string out(width, '0');
  for (std::size_t i = width; i-- > 0; code >>= 4) out[i] = digits[code & 0xF];
  return out;
}

struct Entry {
  std::string code;  // the glyph's code, as hex digits of its own width
  std::u16string text;
};

// Every glyph's text, from the bfchar and bfrange sections of a CMap's maps; none when
// anything in them is not as a CMap writes it.
std::optional<std::vector<Entry>> entries(const std::vector<Token>& list) {
  std::vector<Entry> out;
  std::size_t i = 0;
  // Past the end, or on another kind of token, this gives an empty string. A section without its
  // end keyword therefore runs on into the bounds checks below and is refused.
  auto word = [&](std::size_t at) { return at < list.size() && list[at].kind == Token::Kind::word ? list[at].text : ""; };
  while (i < list.size()) {
    if (word(i) == "beginbfchar") {
      for (++i; word(i) != "endbfchar"; i += 2) {
        if (i + 1 >= list.size() || list[i].kind != Token::Kind::hex || list[i + 1].kind != Token::Kind::hex) {
          return std::nullopt;
        }
        auto text = unitsOf(list[i + 1].text);
        if (!text) return std::nullopt;
        out.push_back({list[i].text, *text});
      }
      ++i;
    } else if (word(i) == "beginbfrange") {
      for (++i; word(i) != "endbfrange";) {
        if (i + 2 >= list.size() || list[i].kind != Token::Kind::hex || list[i + 1].kind != Token::Kind::hex) {
          return std::nullopt;
        }
        const std::string& lowHex = list[i].text;
        // Eight digits at most keep std::stoul within range, and both ends must have the same
        // width because the codes between them are written at that width.
        if (lowHex.empty() || lowHex.size() > 8 || list[i + 1].text.size() != lowHex.size()) return std::nullopt;
        const unsigned long low = std::stoul(lowHex, nullptr, 16);
        const unsigned long high = std::stoul(list[i + 1].text, nullptr, 16);
        // Bounds how many entries one range can expand into, so that a damaged map cannot exhaust
        // memory.
        if (high < low || high - low > 0xFFFF) return std::nullopt;
        i += 2;
        if (list[i].kind == Token::Kind::hex) {
          auto first = unitsOf(list[i].text);
          if (!first || first->empty()) return std::nullopt;
          for (unsigned long code = low; code <= high; ++code) {
            std::u16string text = *first;
            // Only the last unit counts up: <0010> <0012> <0041> gives 0041, 0042 and 0043 for
            // codes 0010 to 0012.
            text.back() = static_cast<char16_t>(text.back() + (code - low));
            out.push_back({codeHex(code, lowHex.size()), text});
          }
          ++i;
        } else if (list[i].kind == Token::Kind::open) {
          unsigned long code = low;
          // The array form gives one text per code. A list longer than the range is refused; a
          // shorter one leaves the remaining codes without an entry.
          for (++i; i < list.size() && list[i].kind == Token::Kind::hex; ++i, ++code) {
            auto text = unitsOf(list[i].text);
            if (!text || code > high) return std::nullopt;
            out.push_back({codeHex(code, lowHex.size()), *text});
          }
          if (i >= list.size() || list[i].kind != Token::Kind::close) return std::nullopt;
          ++i;
        } else {
          return std::nullopt;
        }
      }
      ++i;
    } else if (list[i].kind == Token::Kind::word) {
      ++i;  // a section's count
    } else {
      // Hex or brackets outside a section, such as a code space range after the first map, cannot
      // be carried over by the rewrite, so the whole map is refused.
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

std::string PdfSearchText::letters(const std::string& cmap) {
  // The maps stand between the code space and "endcmap"; what is around them stays.
  std::size_t start = std::string::npos;
  for (const char* keyword : {"beginbfchar", "beginbfrange"}) {
    const std::size_t at = cmap.find(keyword);
    if (at != std::string::npos) start = std::min(start, at);
  }
  const std::size_t end = cmap.find("endcmap");
  if (start == std::string::npos || end == std::string::npos || end < start) return cmap;
  // Back to the line that holds the section's count.
  start = cmap.rfind('\n', start);
  // The old count has to be cut away with its section, or it would stay in front of the new one.
  start = start == std::string::npos ? 0 : start + 1;

  const auto list = tokens(cmap.substr(start, end - start));
  if (!list) return cmap;
  auto found = entries(*list);
  if (!found) return cmap;
  bool changed = false;
  for (Entry& entry : *found) {
    const auto chars = fromUtf16(entry.text);
    if (std::none_of(chars.begin(), chars.end(), presentationForm)) continue;
    std::vector<gunichar> plain;
    for (gunichar c : chars) {
      if (!presentationForm(c)) {
        plain.push_back(c);
        continue;
      }
      const auto letters = lettersOf(c);
      plain.insert(plain.end(), letters.begin(), letters.end());
    }
    entry.text = toUtf16(plain);
    changed = true;
  }
  // Returning the very same text is how withLetters knows that there is nothing to replace.
  if (!changed) return cmap;

  std::string maps;
  constexpr std::size_t kPerSection = 100;  // the most a CMap section may hold
  // Ranges are written out as single codes, because replaced texts no longer count up by one. 250
  // entries make sections of 100, 100 and 50, and <0005> <FEFB> becomes <0005> <06270644>.
  for (std::size_t i = 0; i < found->size(); i += kPerSection) {
    const std::size_t count = std::min(kPerSection, found->size() - i);
    maps += std::to_string(count) + " beginbfchar\n";
    for (std::size_t k = i; k < i + count; ++k) {
      maps += "<" + (*found)[k].code + "> <" + hexOf((*found)[k].text) + ">\n";
    }
    maps += "endbfchar\n";
  }
  return cmap.substr(0, start) + maps + cmap.substr(end);
}

std::string PdfSearchText::withLetters(const std::string& pdf) {
  try {
    QPDF doc;
    doc.setSuppressWarnings(true);
    // qpdf reads from this memory without copying it, so `pdf` must outlive `doc`.
    doc.processMemoryFile("chat.pdf", pdf.data(), pdf.size());
    bool changed = false;
    for (QPDFObjectHandle object : doc.getAllObjects()) {
      if (!object.isDictionary() || !object.hasKey("/ToUnicode")) continue;
      QPDFObjectHandle map = object.getKey("/ToUnicode");
      if (!map.isStream()) continue;
      std::shared_ptr<Buffer> data = map.getStreamData(qpdf_dl_generalized);
      const std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
      const std::string rewritten = letters(text);
      // Fonts may share one map: the second visit reads the text already replaced, finds it
      // unchanged and moves on, so no ligature is reversed twice.
      if (rewritten == text) continue;
      // The null filter and parameters declare the new data as uncompressed; the old stream's
      // filter would not fit it.
      map.replaceStreamData(rewritten, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
      changed = true;
    }
    // Without a change the original bytes go back, not a copy written anew by qpdf.
    if (!changed) return pdf;
    QPDFWriter writer(doc);
    writer.setOutputMemory();
    // Everything else is written as it came; only the new maps are compressed.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(true);
    writer.write();
    std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
  } catch (const std::exception& e) {
    // The PDF is the user's export all the same; only its text stays as the engine wrote it.
    Log::line(std::string("Quvo R7: the PDF's text could not be made searchable: ") + e.what());
    return pdf;
  }
}

}  // namespace quvo
