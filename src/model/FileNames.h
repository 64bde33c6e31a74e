#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quvo::FileNames {

// The longest file name Linux file systems take, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

// Turns a name that came from a page (a chat title, a media or download file name) into
// one safe file-name component: "/" becomes "-", ":" becomes ".", control and format
// characters go, white space is trimmed from both ends, then leading dots are removed.
// A name longer than 120 characters (grapheme clusters) keeps its first 110 and its
// extension when that has at most 8; a name longer than 255 bytes is cut at a character
// boundary to fit, keeping its extension (callers that add to the name on disk pass a
// smaller limit). Broken UTF-8 is repaired first. When nothing is left, `fallback` comes
// back unchanged.
std::string cleanName(std::string_view raw, const std::string& fallback, std::size_t maxBytes = kMaxNameBytes);

// The extension of a file name: the text after its last ".", "" when there is none or the
// only dot starts the name.
std::string extension(const std::string& name);
// The name without its extension (and without the dot before it).
std::string baseName(const std::string& name);

// The name numbered for the n-th try: the name itself for 1, otherwise the base name, a
// blank, n and the extension ("photo 2.jpg", "README 2"). The base is shortened when the
// name would be longer than `maxBytes`.
std::string numbered(const std::string& name, unsigned long n, std::size_t maxBytes = kMaxNameBytes);

// The first path in `folder` at which nothing exists, trying `numbered` for 1, 2, 3 ...
// Anything there counts as taken: a file, a folder, a link, also a link to nowhere.
// It only looks; the caller's later write may still meet a file made in between.
// `name` is a single file-name component, as `cleanName` gives.
std::filesystem::path unique(const std::filesystem::path& folder, const std::string& name,
                             std::size_t maxBytes = kMaxNameBytes);

// Like `unique`, but makes the file too: empty, created exclusively (never following a
// link), so no existing file is ever opened or replaced; when a name is taken meanwhile,
// the next number is tried. None, with errno set, when the folder does not take the file
// or `name` is no single component.
std::optional<std::filesystem::path> createUnique(const std::filesystem::path& folder, const std::string& name,
                                                  unsigned mode = 0666, std::size_t maxBytes = kMaxNameBytes);

}  // namespace quvo::FileNames
