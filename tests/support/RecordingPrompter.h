#pragma once

#include "shield/Auth.h"

#include <functional>
#include <string>
#include <vector>

namespace quvo::test {

// Stands in for the password prompt: records each reason it is asked with and answers
// only when the test says so; unavailable when told.
class RecordingPrompter final : public Auth::Prompter {
 public:
  bool isAvailable = true;
  std::vector<std::string> asked;
  std::function<void(bool)> pending;

  bool available() override { return isAvailable; }
  void ask(const std::string& reason, std::function<void(bool)> done) override {
    asked.push_back(reason);
    pending = std::move(done);
  }
  void answer(bool ok) {
    auto done = std::move(pending);
    pending = nullptr;
    if (done) done(ok);
  }
};

}  // namespace quvo::test
