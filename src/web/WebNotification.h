#pragma once

#include <string>

namespace quvo {

// A new message reported by the page.
struct WebNotification {
  std::string id;
  std::string title;
  std::string body;
  bool silent = false;
  bool hidden = false;  // from a hidden chat
  std::string tag;
  bool away = false;  // the page was not visible
  std::string sound;

  bool operator==(const WebNotification&) const = default;
};

}  // namespace quvo
