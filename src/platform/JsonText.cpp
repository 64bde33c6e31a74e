#include "platform/JsonText.h"

#include <nlohmann/json.hpp>

namespace quvo {

std::string jsonText(const nlohmann::json& value, int indent, char indentChar) {
  return value.dump(indent, indentChar, false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quvo
