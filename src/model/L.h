#pragma once

#include <string>
#include <string_view>

namespace quvo::L {

// The interface text for an English source text: the Arabic text when the interface is
// in Arabic and a translation is known, the English text otherwise, and in both cases the
// product name with its edition tag ("Quvo" becomes "Quvo R7"). Callable from any thread
// and before the string tables are loaded (then only the brand rule applies).
std::string t(std::string_view text);

// Writes the product name with its edition tag wherever "Quvo" stands alone and is not
// already tagged.
std::string brand(std::string text);

}  // namespace quvo::L
