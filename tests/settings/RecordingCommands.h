#pragma once

#include "model/CommandTable.h"

#include <optional>
#include <string>
#include <vector>

namespace quvo::test {

// A command table in which every command only writes down that it ran, one line per run:
// its name, then the number it names or its tag ("selectNumber main", "coverNow"), into
// its own list or a list it is given. `without` leaves commands out, as a build that does
// not have them yet.
class RecordingCommands {
 public:
  explicit RecordingCommands(std::vector<std::string>* log = nullptr, std::vector<Command> without = {})
      : m_log(log ? log : &calls) {
    for (Command command : kAllCommands) {
      if (std::find(without.begin(), without.end(), command) != without.end()) continue;
      m_registrations.push_back(table.add(command, [this, command](const CommandArgs& args) {
        std::string line = toString(command);
        if (args.text) line += " " + *args.text;
        if (args.tag) line += " " + std::to_string(*args.tag);
        m_log->push_back(std::move(line));
      }));
    }
  }

  CommandTable table;
  std::vector<std::string> calls;

  operator CommandTable&() { return table; }

 private:
  std::vector<std::string>* m_log;
  std::vector<CommandTable::Registration> m_registrations;
};

}  // namespace quvo::test
