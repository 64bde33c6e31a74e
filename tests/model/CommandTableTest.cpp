// The command table: one registration per command, the check before every run, and
// registrations that end with their owner.
#include "model/CommandTable.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

namespace quvo {
namespace {

TEST(CommandTable, RunsACommandOnlyWhenItsCheckLetsItAndPassesItsArgument) {
  CommandTable table;
  bool allowed = false;
  std::vector<std::string> ran;
  // The check reads allowed by reference each time it is asked, so changing the variable later
  // changes the outcome without a new registration. The returned registration has to be kept, or
  // the command would end at once.
  auto registration = table.add(
      Command::pauseNotifications,
      [&](const CommandArgs& args) { ran.push_back(std::to_string(args.tag.value_or(-1)) + args.variant); },
      [&](const CommandArgs&) { return CommandCheck{allowed, std::nullopt, std::nullopt}; });
  EXPECT_FALSE(table.run(Command::pauseNotifications, CommandArgs{30, std::nullopt, "30"}));
  allowed = true;
  EXPECT_TRUE(table.run(Command::pauseNotifications, CommandArgs{30, std::nullopt, "30"}));
  // One entry, so the refused run never reached the handler: tag 30 followed by variant "30" gives
  // "3030".
  EXPECT_EQ(ran, (std::vector<std::string>{"3030"}));
  // A direct caller is not held to the item's check; a command nobody registered still
  // does nothing.
  allowed = false;
  EXPECT_TRUE(table.call(Command::pauseNotifications, CommandArgs{5, std::nullopt, ""}));
  EXPECT_EQ(ran, (std::vector<std::string>{"3030", "5"}));
  EXPECT_FALSE(table.call(Command::copy));
}

TEST(CommandTable, AnUnregisteredCommandIsDisabledAndASecondRegistrationIsRefused) {
  CommandTable table;
  EXPECT_FALSE(table.has(Command::copy));
  EXPECT_FALSE(table.check(Command::copy).enabled);
  EXPECT_FALSE(table.run(Command::copy));

  // Held in a variable so that copy is still taken when the second add() comes.
  auto first = table.add(Command::copy, [](const CommandArgs&) {});
  EXPECT_TRUE(table.check(Command::copy).enabled) << "no check: always enabled";
  EXPECT_THROW((void)table.add(Command::copy, [](const CommandArgs&) {}), std::logic_error);
  // The placeholder command and an empty handler are refused with the same exception as a
  // duplicate.
  EXPECT_THROW((void)table.add(Command::none, [](const CommandArgs&) {}), std::logic_error);
  EXPECT_THROW((void)table.add(Command::paste, {}), std::logic_error);
}

TEST(CommandTable, ARegistrationEndsWithItsOwnerAndMayEndWhileItsCommandRuns) {
  CommandTable table;
  {
    auto scoped = table.add(Command::copy, [](const CommandArgs&) {});
    EXPECT_TRUE(table.has(Command::copy));
    // Ownership passes to moved, and the emptied scoped must not end the command when it is
    // destroyed.
    CommandTable::Registration moved = std::move(scoped);
    EXPECT_TRUE(table.has(Command::copy)) << "moving keeps it";
  }
  EXPECT_FALSE(table.has(Command::copy));

  // Declared before add() so that the handler can reach its own registration.
  CommandTable::Registration self;
  int runs = 0;
  self = table.add(Command::paste, [&](const CommandArgs&) {
    ++runs;
    self.end();  // as the menus being rebuilt from inside a command would
  });
  // The entry disappears while its handler is still running, so run() must not rely on it
  // afterwards and still reports true.
  EXPECT_TRUE(table.run(Command::paste));
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(table.has(Command::paste));

  auto outlived = std::make_unique<CommandTable>();
  CommandTable::Registration late = outlived->add(Command::cut, [](const CommandArgs&) {});
  // The registration now outlives its table, so end() has to notice that the table is gone.
  outlived.reset();
  late.end();  // the table went first: nothing to remove, nothing to crash
}

TEST(CommandNames, EveryCommandHasOneStoredNameThatReadsBack) {
  std::set<std::string> names;
  for (Command command : kAllCommands) {
    const std::string name = toString(command);
    EXPECT_FALSE(name.empty());
    // insert() reports false for a name already seen, which would make reading it back ambiguous.
    EXPECT_TRUE(names.insert(name).second) << name << " named twice";
    EXPECT_EQ(commandFromString(name), command) << name;
  }
  // The enumerator cannot match the stored name, because delete is a C++ keyword.
  EXPECT_EQ(std::string(toString(Command::deleteSelection)), "delete") << "the menus' stored name";
  EXPECT_EQ(commandFromString("no-such-command"), std::nullopt);
  EXPECT_EQ(commandFromString(""), std::nullopt);
}

}  // namespace
}  // namespace quvo
