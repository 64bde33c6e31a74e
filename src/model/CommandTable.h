#pragma once

#include "model/Command.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quvo {

// What a command is given: the argument the menu item, button or page gave it.
struct CommandArgs {
  std::optional<int> tag;           // minutes, a position
  std::optional<std::string> text;  // a preset's stored name, a number's id
  std::string variant;              // which of a command's fixed choices ("tomorrow")

  bool operator==(const CommandArgs&) const = default;
};

// Whether a command may run now, and what an item that gives it shows.
struct CommandCheck {
  enum class State { off, on, mixed };

  bool enabled = true;
  std::optional<State> state;        // no check mark when none
  std::optional<std::string> title;  // in the interface language; the item's own title when none

  bool operator==(const CommandCheck&) const = default;
};

// The one table of commands. Each command is registered once, by the component that owns
// it, with how it runs and when it may; whoever gives a command (menus, buttons, the page)
// only names it. A command given from an item is checked again when it is given, so one
// that became unavailable since its menu was drawn does nothing.
class CommandTable {
 public:
  using Run = std::function<void(const CommandArgs&)>;
  using Check = std::function<CommandCheck(const CommandArgs&)>;

  // Keeps a command registered while it lives; a moved-from or ended one does nothing.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept { *this = std::move(other); }
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { end(); }
    void end();

   private:
    friend class CommandTable;
    Registration(CommandTable* table, Command command, std::weak_ptr<bool> alive)
        : m_table(table), m_command(command), m_alive(std::move(alive)) {}
    CommandTable* m_table = nullptr;
    Command m_command = Command::none;
    std::weak_ptr<bool> m_alive;
  };

  CommandTable() = default;
  CommandTable(const CommandTable&) = delete;
  CommandTable& operator=(const CommandTable&) = delete;

  // Registers `command`; a second registration of the same command is a programming
  // error and throws std::logic_error. Without a check the command is always enabled.
  [[nodiscard]] Registration add(Command command, Run run, Check check = {});
  bool has(Command command) const;
  // What the command's own check says; a command nobody registered is disabled.
  CommandCheck check(Command command, const CommandArgs& args = {}) const;
  // Runs the command when its check lets it; true when it ran.
  bool run(Command command, const CommandArgs& args = {});
  // Runs the command for a caller that gives it directly rather than through an item (the
  // page's rail): the command's own guards apply, its item's check does not (the eye's
  // item is off while privacy is off, yet the rail's eye then switches the blur on). True
  // when the command is registered.
  bool call(Command command, const CommandArgs& args = {});

 private:
  struct Entry {
    Run run;
    Check check;
  };
  void remove(Command command);

  std::map<Command, Entry> m_commands;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace quvo
