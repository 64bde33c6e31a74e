#pragma once

#include "model/NotificationSoundHost.h"
#include "web/NotificationServer.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quvo::test {

// A notification server that shows nothing and keeps the identifiers it was asked to show,
// in order.
class ShownServer final : public NotificationServer {
 public:
  std::set<std::string> capabilities() override { return {"actions", "body"}; }
  bool show(const std::string& identifier, const NotificationRequest&) override {
    shown.push_back(identifier);
    return true;
  }
  void close(const std::string&) override {}
  void check(std::function<void(const std::string&)> done) override { done({}); }
  std::vector<std::string> shown;
};

// Plays nothing and writes down what it was asked to play; no page sounds.
struct RecordingSounds final : NotificationSoundHost {
  std::optional<std::string> pageSoundFile(const std::string&) override { return std::nullopt; }
  void playSound(const std::string& file) override { played.push_back(file); }
  std::vector<std::string> played;
};

}  // namespace quvo::test
