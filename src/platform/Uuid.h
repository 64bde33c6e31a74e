#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quvo::Uuid {

// A new random (version 4) UUID in its canonical upper-case text form.
std::string random();

// The canonical upper-case form of a UUID text given in either case; none when the text
// is not a UUID of 8-4-4-4-12 hexadecimal digits.
std::optional<std::string> canonical(std::string_view text);

}  // namespace quvo::Uuid
