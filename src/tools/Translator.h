#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quvo {

// Translates texts of the page for the page tools. The host passes every answer on to the
// page unchanged (progress reports and the final one); each carries the request's "id" and
// "ok". Without a translator, "r7-translate" is answered "unavailable".
class Translator {
 public:
  virtual ~Translator() = default;
  virtual void translate(const std::string& id, const std::vector<std::string>& texts, const std::string& to,
                         const std::optional<std::string>& from,
                         std::function<void(const nlohmann::json& answer)> answer) = 0;
};

}  // namespace quvo
