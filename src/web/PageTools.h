#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace quvo {

class WebController;

// The page-tools host of one web controller: it answers the page messages the bridge
// does not handle itself. The chat tools provide the implementation; the application
// installs a factory for it at start-up.
class PageTools {
 public:
  virtual ~PageTools() = default;
  // Handles one page message; false when the type is not a page-tools type.
  virtual bool handle(const std::string& type, const nlohmann::json& body) = 0;
};

// Makes the page-tools host of a controller. Until one is installed, controllers have no
// page tools and their messages are dropped.
using PageToolsFactory = std::function<std::unique_ptr<PageTools>(WebController&)>;

}  // namespace quvo
