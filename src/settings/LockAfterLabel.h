#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quvo {

// The text under the lock-after-idle stepper: "Lock after 5 min of inactivity", or in
// Arabic with the minute word in the form the number takes. Built here from fixed pieces
// rather than looked up, because the Arabic form depends on the number.
std::string lockAfterLabel(std::int64_t minutes, std::string_view language);

}  // namespace quvo
