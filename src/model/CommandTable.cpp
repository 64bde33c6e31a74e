/*
 * Maps commands to the functions that run and check them, each entry living as long as its handle.
 * add stores an entry and returns the handle; ending, destroying or assigning over that handle
 * erases it. run consults check first, while call goes straight to the stored function.
 */
#include "model/CommandTable.h"

#include <stdexcept>
#include <utility>

namespace quvo {

CommandTable::Registration& CommandTable::Registration::operator=(Registration&& other) noexcept {
  // Without this, a self-move would unregister the command.
  if (this == &other) return *this;
  end();
  m_table = std::exchange(other.m_table, nullptr);
  m_command = std::exchange(other.m_command, Command::none);
  m_alive = std::move(other.m_alive);
  return *this;
}

void CommandTable::Registration::end() {
  // The token expires with the table, before its entries are destroyed, so a handle that outlives
  // the table never follows the dangling pointer.
  if (m_table && !m_alive.expired()) m_table->remove(m_command);
  m_table = nullptr;
  m_alive.reset();
}

CommandTable::Registration CommandTable::add(Command command, Run run, Check check) {
  if (command == Command::none || !run) throw std::logic_error("a command needs a name and a way to run");
  // emplace leaves an existing entry untouched, so the first registration survives the throw.
  if (!m_commands.emplace(command, Entry{std::move(run), std::move(check)}).second) {
    throw std::logic_error(std::string("command registered twice: ") + toString(command));
  }
  return Registration(this, command, m_alive);
}

void CommandTable::remove(Command command) { m_commands.erase(command); }

bool CommandTable::has(Command command) const { return m_commands.count(command) != 0; }

CommandCheck CommandTable::check(Command command, const CommandArgs& args) const {
  auto found = m_commands.find(command);
  if (found == m_commands.end()) return CommandCheck{false, std::nullopt, std::nullopt};
  if (!found->second.check) return CommandCheck{};
  return found->second.check(args);
}

bool CommandTable::run(Command command, const CommandArgs& args) {
  if (!check(command, args).enabled) return false;
  // A copy: the command may end its own registration (the menus are rebuilt on a
  // language change) while it runs.
  const Run run = m_commands.at(command).run;
  run(args);
  return true;
}

bool CommandTable::call(Command command, const CommandArgs& args) {
  auto found = m_commands.find(command);
  if (found == m_commands.end()) return false;
  // Copied as in run: erasing the entry mid-call would destroy the function being executed.
  const Run run = found->second.run;
  run(args);
  return true;
}

}  // namespace quvo
