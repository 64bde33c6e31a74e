#pragma once

#include "settings/AppCommands.h"

#include <optional>
#include <string>
#include <vector>

namespace quvo::test {

// An application controller that only writes down what it was asked, one line per call
// ("switchNumber main announce", "coverNow"), into its own list or a list it is given.
class RecordingCommands : public AppCommands {
 public:
  RecordingCommands() : m_log(&calls) {}
  explicit RecordingCommands(std::vector<std::string>* log) : m_log(log) {}

  std::vector<std::string> calls;

  void switchNumber(const std::string& id, bool announce) override {
    record("switchNumber " + id + (announce ? " announce" : ""));
  }
  void addNumber() override { record("addNumber"); }
  void renameNumber(const std::string& id) override { record("renameNumber " + id); }
  void reloadNumber(const std::string& id) override { record("reloadNumber " + id); }
  void startFresh(const std::string& id) override { record("startFresh " + id); }
  void removeNumber(const std::string& id) override { record("removeNumber " + id); }
  void manageNumbers() override { record("manageNumbers"); }
  void coverNow() override { record("coverNow"); }
  void lockNow() override { record("lockNow"); }
  void openSettings() override { record("openSettings"); }
  void showChatTools() override { record("showChatTools"); }
  void setDND(std::optional<double>) override { record("setDND"); }
  void featureTick() override { record("featureTick"); }
  void revealHiddenChats() override { record("revealHiddenChats"); }
  void rehideHiddenChats() override { record("rehideHiddenChats"); }
  void copyDiagnostics() override { record("copyDiagnostics"); }
  void eraseData() override { record("eraseData"); }

 protected:
  void record(std::string call) { m_log->push_back(std::move(call)); }

 private:
  std::vector<std::string>* m_log;
};

}  // namespace quvo::test
