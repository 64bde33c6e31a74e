#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Whether a JSON text stays within what reading it may cost, told without reading it: at
// most `values` values (counted as the commas and opening brackets outside strings, which
// is never fewer than the values it holds) and lists and objects nested at most `depth`
// deep. One pass over the bytes that stops at the first bound passed; it does not check
// that the text is JSON.
bool within(std::string_view text, std::size_t values, std::size_t depth);

// The texts and numbers of the named members of the outermost object, read from the start
// of a JSON text that may be cut short or too large to read whole: reading stops once all
// of them were found, or at the end of what can be read. Numbers keep their kind; a member
// whose value is anything else is left out.
nlohmann::json members(std::string_view text, const std::vector<std::string_view>& names);

}  // namespace quvo::JsonText
