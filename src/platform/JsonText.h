#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quvo::JsonText {

// The one way Quvo writes JSON text that leaves the program: values put into a page, and
// files it keeps. Bytes that are not UTF-8 (a file name from the disk, a text cut in the
// middle of a character) are each replaced by U+FFFD: the text is never lost, never blanked
// and never refused because of one bad byte. Objects keep their keys sorted, so equal
// values give equal text. `indent` below 0 writes one line.
std::string write(const nlohmann::json& value, int indent = -1, char indentChar = ' ');

// Reads JSON text that came from outside. A page's texts are UTF-16 and may hold a lone
// surrogate, which JSON text carries as an escape that no UTF-8 reader takes: such an
// escape reads as U+FFFD, so one broken character does not lose the whole message. None
// when the text is not JSON.
std::optional<nlohmann::json> read(std::string_view text);

}  // namespace quvo::JsonText
