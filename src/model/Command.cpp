/*
 * Turns commands into their names and back, both directions driven by the QUVO_COMMANDS list.
 */
#include "model/Command.h"

namespace quvo {

const char* toString(Command command) {
  switch (command) {
    case Command::none:
      return "";
#define QUVO_COMMAND_CASE(name, text) \
  case Command::name:                 \
    return text;
      QUVO_COMMANDS(QUVO_COMMAND_CASE)
#undef QUVO_COMMAND_CASE
  }
  return "";
}

std::optional<Command> commandFromString(std::string_view name) {
  // The list leaves out `none`, so "" gives nullopt; "delete" gives deleteSelection.
  for (Command command : kAllCommands) {
    if (name == toString(command)) return command;
  }
  return std::nullopt;
}

}  // namespace quvo
