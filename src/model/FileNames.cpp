#include "model/FileNames.h"

#include <glib.h>
#include <pango/pango.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace quvo::FileNames {

namespace {

constexpr std::size_t kLongName = 120;  // characters; longer names are shortened
constexpr std::size_t kKeptChars = 110;
constexpr std::size_t kLongestExtension = 8;

void appendChar(std::string& out, gunichar c) {
  char buffer[6];
  out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
}

// The code points of a text; every broken byte becomes U+FFFD, so the rest of the
// steps (and the file system) only ever see valid UTF-8.
std::vector<gunichar> decode(std::string_view text) {
  std::vector<gunichar> out;
  out.reserve(text.size());
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    if (*p == '\0') {  // a NUL is a control character, and g_utf8 would stop at it
      out.push_back(0);
      ++p;
      continue;
    }
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      out.push_back(0xFFFD);
      ++p;
      continue;
    }
    out.push_back(c);
    p = g_utf8_next_char(p);
  }
  return out;
}

// Byte offsets of the start of every user-perceived character (grapheme cluster) of a
// valid UTF-8 text, followed by the text's length.
std::vector<std::size_t> graphemeStarts(const std::string& text) {
  std::vector<std::size_t> starts;
  if (text.empty()) {
    starts.push_back(0);
    return starts;
  }
  const glong chars = g_utf8_strlen(text.data(), static_cast<gssize>(text.size()));
  std::vector<PangoLogAttr> attrs(static_cast<std::size_t>(chars) + 1);
  pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, pango_language_from_string("und"), attrs.data(),
                      static_cast<int>(attrs.size()));
  std::size_t offset = 0;
  const char* p = text.data();
  for (glong i = 0; i < chars; ++i) {
    if (i == 0 || attrs[static_cast<std::size_t>(i)].is_cursor_position) starts.push_back(offset);
    const char* next = g_utf8_next_char(p);
    offset += static_cast<std::size_t>(next - p);
    p = next;
  }
  starts.push_back(text.size());
  return starts;
}

std::size_t graphemeCount(const std::string& text) { return graphemeStarts(text).size() - 1; }

// The longest start of `text` that ends on a character boundary and has at most `bytes`
// bytes. Cuts inside a cluster only when its first cluster alone is longer (a letter
// carrying hundreds of marks), so something is always kept when `bytes` allows a code point.
std::string prefixWithin(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  const auto starts = graphemeStarts(text);
  std::size_t cut = 0;
  for (std::size_t s : starts) {
    if (s > bytes) break;
    cut = s;
  }
  if (cut == 0) {
    const char* p = text.data();
    while (p < text.data() + text.size()) {
      const char* next = g_utf8_next_char(p);
      if (static_cast<std::size_t>(next - text.data()) > bytes) break;
      p = next;
    }
    cut = static_cast<std::size_t>(p - text.data());
  }
  return text.substr(0, cut);
}

// Puts a name that is too long for the file system within 255 bytes, keeping a short
// extension.
std::string fitBytes(const std::string& name, std::size_t limit) {
  if (name.size() <= limit) return name;
  const std::string ext = extension(name);
  if (!ext.empty() && graphemeCount(ext) <= kLongestExtension && ext.size() + 2 <= limit) {
    std::string base = prefixWithin(baseName(name), limit - ext.size() - 1);
    if (!base.empty()) return base + "." + ext;
  }
  return prefixWithin(name, limit);
}

bool isSingleComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

std::string cleanName(std::string_view raw, const std::string& fallback, std::size_t maxBytes) {
  // Replace, then drop control (Cc) and format (Cf) characters: line breaks, NUL, bidi
  // overrides, zero-width joiners between words.
  std::vector<gunichar> chars;
  for (gunichar c : decode(raw)) {
    if (c == '/') c = '-';
    else if (c == ':') c = '.';
    const GUnicodeType type = g_unichar_type(c);
    if (type == G_UNICODE_CONTROL || type == G_UNICODE_FORMAT) continue;
    chars.push_back(c);
  }
  // Trim white space, then the leading dots (so dots followed by a blank keep the blank).
  std::size_t first = 0;
  std::size_t last = chars.size();
  while (first < last && g_unichar_isspace(chars[first])) ++first;
  while (last > first && g_unichar_isspace(chars[last - 1])) --last;
  while (first < last && chars[first] == '.') ++first;

  std::string name;
  for (std::size_t i = first; i < last; ++i) appendChar(name, chars[i]);

  const auto starts = graphemeStarts(name);
  if (starts.size() - 1 > kLongName) {
    const std::string ext = extension(name);
    std::string shortened = name.substr(0, starts[kKeptChars]);
    if (!ext.empty() && graphemeCount(ext) <= kLongestExtension) shortened += "." + ext;
    name = std::move(shortened);
  }
  name = fitBytes(name, maxBytes);
  return name.empty() ? fallback : name;
}

std::string extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string baseName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string numbered(const std::string& name, unsigned long n, std::size_t maxBytes) {
  if (n <= 1) return fitBytes(name, maxBytes);
  const std::string ext = extension(name);
  const std::string suffix = " " + std::to_string(n) + (ext.empty() ? std::string() : "." + ext);
  std::string base = baseName(name);
  if (base.size() + suffix.size() > maxBytes) {
    // Only when even the suffix does not fit is the extension given up.
    if (suffix.size() >= maxBytes) {
      const std::string number = " " + std::to_string(n);
      return prefixWithin(name, maxBytes - number.size()) + number;
    }
    base = prefixWithin(base, maxBytes - suffix.size());
  }
  return base + suffix;
}

std::filesystem::path unique(const std::filesystem::path& folder, const std::string& name, std::size_t maxBytes) {
  for (unsigned long n = 1;; ++n) {
    std::filesystem::path candidate = folder / numbered(name, n, maxBytes);
    struct stat info;
    // lstat, not stat: a link to nowhere is still a taken name.
    if (::lstat(candidate.c_str(), &info) != 0) return candidate;
  }
}

std::optional<std::filesystem::path> createUnique(const std::filesystem::path& folder, const std::string& name,
                                                  unsigned mode, std::size_t maxBytes) {
  if (!isSingleComponent(name)) {
    errno = EINVAL;
    return std::nullopt;
  }
  for (unsigned long n = 1;; ++n) {
    std::filesystem::path candidate = folder / numbered(name, n, maxBytes);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST) return std::nullopt;
  }
}

}  // namespace quvo::FileNames
