#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace quvo {

// The one way this program turns a value into JSON text. Texts come from pages, file names
// and edited files, so some hold bytes that are not UTF-8: each such byte becomes U+FFFD
// and the rest is kept. Nothing is ever left out or blanked because of them, and nothing
// throws. `indent` as nlohmann's dump(): -1 writes everything on one line.
std::string jsonText(const nlohmann::json& value, int indent = -1, char indentChar = ' ');

}  // namespace quvo
