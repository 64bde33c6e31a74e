#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quvo::Resources {

// The program's resources are compiled into it; each is read by the name it has under
// resources/ ("quvo-ar.json", "system-sounds/Glass.wav").
std::string path(std::string_view name);
std::optional<std::string> read(std::string_view name);
bool exists(std::string_view name);

}  // namespace quvo::Resources
