// The Chat Tools pane on its own: each control writes its stored value or gives its
// command with the right argument, the quick-reply rows survive store changes while the
// user types in one, and the reminder editor checks and stores what it is given.
#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "settings/ChatToolsSettings.h"
#include "shield/Auth.h"

#include "settings/ViewTestSupport.h"
#include "support/FreshStores.h"
#include "support/ManualClock.h"
#include "support/RecordingPrompter.h"
#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quvo {
namespace {

using test::settle;
using test::spinUntil;
using Replies = std::vector<std::string>;

using StandInPrompter = test::RecordingPrompter;

// Every command the pane gives, with all of its arguments.
struct GivenCommands {
  // Puts one recording handler on the table for each entry of kAllCommands, so a control that
  // gives an unexpected command is caught as well. The handlers capture this, so the object has to
  // stay at the address where it was built.
  GivenCommands() {
    for (Command command : kAllCommands) {
      registrations.push_back(table.add(command, [this, command](const CommandArgs& args) {
        given.push_back({command, args});
        if (onRun) onRun(command, args);
      }));
    }
  }
  struct Given {
    Command command;
    CommandArgs args;
    bool operator==(const Given&) const = default;
  };
  CommandTable table;
  std::vector<Given> given;
  std::function<void(Command, const CommandArgs&)> onRun;
  // Declared after table, so the registrations are destroyed before the table they were made from.
  std::vector<CommandTable::Registration> registrations;
};

std::string bufferText(Gtk::TextView& view) { return view.get_buffer()->get_text(); }

// Builds a real pane in a real window on fresh stores for each test. Member order matters: clock
// and commands come before stores, which is built from both, the references come after stores, and
// prompter comes before auth, which is built on it.
class ChatToolsSettingsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::startViews(); }

  // The starting list has three distinct replies, so a test can tell from the text which position
  // was edited or removed.
  void SetUp() override {
    L::load(prefs);
    prefs.quickReplies = Replies{"One", "Two", "Three"};
    settle();
  }
  // The window goes first, taking the pane with it, so the language change below does not reach a
  // live pane. English is put back because some tests switch to Arabic.
  void TearDown() override {
    window.reset();
    prefs.language = std::string("en");
    settle();
  }

  // The pane is managed, so the window it is added to owns it and destroys it. The refresh() at
  // the end means rows and button states can be read as soon as this returns. A second call
  // replaces the window and leaves references to the earlier pane dangling.
  ChatToolsSettings& make() {
    pane = Gtk::make_managed<ChatToolsSettings>(prefs, ui, state, accounts, clock, commands.table, auth);
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(640, 600);
    window->add(*pane);
    window->show_all();
    pane->refresh();
    return *pane;
  }
  // Redraws as the main loop does after a change.
  void redraw() {
    settle();
    pane->refresh();
  }

  // Fire times are set and checked relative to this clock, so comparisons can be exact: an hour
  // ahead of the start is 1,800,003,600.
  test::ManualClock clock{1'800'000'000.0};
  GivenCommands commands;
  test::FreshStores stores{commands.table, clock};
  Preferences& prefs = stores.prefs;
  AppState& state = stores.state;
  Accounts& accounts = stores.accounts;
  FeatureUI ui;
  StandInPrompter prompter;
  Auth::Gate auth{prompter};
  std::unique_ptr<Gtk::Window> window;
  // Borrowed from window: not valid before make() or after window.reset().
  ChatToolsSettings* pane = nullptr;
};

// ---- Quick replies ------------------------------------------------------------------------

TEST_F(ChatToolsSettingsTest, EachQuickReplyControlChangesTheStoredList) {
  struct Case {
    const char* what;
    std::function<void(ChatToolsSettings&)> act;
    Replies stored;
  };
  // Each action works on the list One, Two, Three and names the whole list expected afterwards, so
  // a change to a neighbouring entry fails too.
  const std::vector<Case> cases = {
      {"edit the second", [](auto& p) { p.replyRows().at(1)->entry().set_text("Deux"); }, {"One", "Deux", "Three"}},
      {"emptied stays as an empty entry", [](auto& p) { p.replyRows().at(1)->entry().set_text(""); },
       {"One", "", "Three"}},
      {"remove the first", [](auto& p) { p.replyRows().at(0)->removeButton().clicked(); }, {"Two", "Three"}},
      {"add is trimmed, duplicates allowed",
       [](auto& p) {
         // The surrounding blanks and the newline are dropped, leaving "One". That text is already
         // the first entry, yet it is stored again as the fourth.
         p.newReplyEntry().set_text("  One \n");
         p.addReplyButton().clicked();
       },
       {"One", "Two", "Three", "One"}},
      {"a blank new reply adds nothing",
       [](auto& p) {
         // clicked() emits the signal whatever the button's sensitivity, so this reaches the
         // handler, which has to turn blank text away itself.
         p.newReplyEntry().set_text(" \t ");
         p.addReplyButton().clicked();
       },
       {"One", "Two", "Three"}},
  };
  ChatToolsSettings& p = make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One pane serves all the cases, so the list is put back each time, and the redraw brings the
    // rows in line before a control is picked by position.
    prefs.quickReplies = Replies{"One", "Two", "Three"};
    redraw();
    ASSERT_EQ(p.replyRows().size(), 3u);
    c.act(p);
    // The store is read before the redraw, which shows that the control wrote it at once. The rows
    // are compared after the redraw, which shows that they follow the store.
    EXPECT_EQ(prefs.quickReplies(), c.stored);
    redraw();
    ASSERT_EQ(p.replyRows().size(), c.stored.size());
    for (std::size_t i = 0; i < c.stored.size(); ++i) EXPECT_EQ(p.replyRows()[i]->entry().get_text(), c.stored[i]);
  }
  // After "Add" the field is emptied; the button waits for a text that is not blank.
  EXPECT_FALSE(p.addReplyButton().get_sensitive());
  p.newReplyEntry().set_text("x");
  redraw();
  EXPECT_TRUE(p.addReplyButton().get_sensitive());
}

TEST_F(ChatToolsSettingsTest, ShortcutHintsNameTheFirstNineOnly) {
  struct Case {
    std::size_t position;
    std::string hint;
  };
  // Positions count from 0 and the hints from 1: position 8 gives "Alt+Super+9", while position 9,
  // the tenth reply, already gets an empty hint.
  for (const Case& c : std::vector<Case>{{0, "Alt+Super+1"}, {8, "Alt+Super+9"}, {9, ""}, {20, ""}}) {
    EXPECT_EQ(QuickReplyRow::hintText(c.position), c.hint) << c.position;
  }
}

TEST_F(ChatToolsSettingsTest, TypingInAReplyKeepsItsRowFocusAndCursorAcrossStoreChanges) {
  ChatToolsSettings& p = make();
  // Keyboard focus needs a window that is on screen, so the test waits for the pane to be mapped
  // before grabbing it.
  ASSERT_TRUE(spinUntil([&] { return p.get_mapped(); }));
  // Kept as a pointer because the test is about identity: after the store changes the same widget
  // must still stand at position 1.
  QuickReplyRow* row = p.replyRows().at(1);
  Gtk::Entry& entry = row->entry();
  entry.grab_focus();
  ASSERT_TRUE(entry.is_focus());
  // -1 puts the cursor behind the last character, so the typing below extends "Two" to "Twos",
  // "Twos!" and "Twos!?".
  entry.set_position(-1);
  // Typing, a character at a time, each stored at once.
  for (const char* typed : {"s", "!", "?"}) {
    // insert_text() takes the position by reference and moves it past the new text. It does not
    // move the entry's cursor, so the advanced value is set on the entry as real typing would do.
    int position = entry.get_position();
    entry.insert_text(typed, 1, position);
    entry.set_position(position);
    // A redraw after each character gives the pane the chance to disturb the entry, for instance
    // by writing the stored text back and losing the cursor.
    redraw();
  }
  EXPECT_EQ(prefs.quickReplies(), (Replies{"One", "Twos!?", "Three"}));

  // Other parts of Quvo change the list meanwhile: a reply added at the end, another
  // edited, one past it removed.
  const int cursor = entry.get_position();
  // In all three lists below "Twos!?" stays at position 1, so its row has no reason to change
  // while rows are added, edited and removed around it.
  prefs.quickReplies = Replies{"One", "Twos!?", "Three", "Four"};
  redraw();
  prefs.quickReplies = Replies{"Uno", "Twos!?", "Three", "Four"};
  redraw();
  prefs.quickReplies = Replies{"Uno", "Twos!?"};
  redraw();
  EXPECT_EQ(p.replyRows().at(1), row) << "the row being typed in was made again";
  EXPECT_TRUE(entry.is_focus());
  EXPECT_EQ(entry.get_position(), cursor);
  EXPECT_EQ(entry.get_text(), "Twos!?");
  EXPECT_EQ(p.replyRows().at(0)->entry().get_text(), "Uno");

  // Its position removed elsewhere: the row reads empty and its edits go nowhere.
  prefs.quickReplies = Replies{"Uno"};
  // No redraw follows from here on. The pane still has two rows for a list of one entry, so row
  // can still be used although its position no longer exists in the store.
  EXPECT_EQ(p.replyRows().size(), 2u) << "not yet redrawn";
  row->refresh();
  EXPECT_EQ(entry.get_text(), "");
  // Both the edit and the removal have to check position 1 against the current list. With only
  // "Uno" stored, neither may append, replace or remove anything.
  entry.set_text("late");
  row->removeButton().clicked();
  EXPECT_EQ(prefs.quickReplies(), Replies{"Uno"});
}

// ---- Reminders ----------------------------------------------------------------------------

TEST_F(ChatToolsSettingsTest, ScheduleChecksTheEditorAndStoresTheReminder) {
  struct Case {
    const char* what;
    std::string phone;
    std::string label;
    std::string text;
    double inSeconds;  // the fire time from now
    std::optional<std::string> error;
    std::string storedPhone;
    std::string storedLabel;
  };
  // Numbers of 12 and 13 digits pass, while 6 and 16 are refused. A fire time equal to now does
  // not count as future. The last case is wrong twice and expects the phone message, which fixes
  // the order of the checks: phone first, then time.
  const std::vector<Case> cases = {
      {"plus, spaces, 12 digits, no name", "+44 7700 900 123", "", "Hi", 600, {}, "447700900123", "+447700900123"},
      {"a name is trimmed, the text is not", "4915112345678", "  Anna \n", "  see you\n", 60, {}, "4915112345678",
       "Anna"},
      {"six digits", "123456", "", "Hi", 600, "Enter a phone number with country code", "", ""},
      {"sixteen digits", "1234567890123456", "", "Hi", 600, "Enter a phone number with country code", "", ""},
      {"a time now", "447700900123", "", "Hi", 0, "Pick a time in the future", "", ""},
      {"a past time and a wrong phone", "12", "", "Hi", -60, "Enter a phone number with country code", "", ""},
  };
  ChatToolsSettings& p = make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied for each case, so that exactly one stored reminder, or none, can be put down to the
    // press below.
    prefs.setScheduledMessages({}, clock);
    p.schedPhoneEntry().set_text(c.phone);
    p.schedLabelEntry().set_text(c.label);
    p.schedTextView().get_buffer()->set_text(c.text);
    p.setSchedDate(clock.now() + c.inSeconds);
    redraw();
    // Sensitive even for the wrong numbers: the button asks only for a phone and a text that are
    // not blank, and the real checks run when it is pressed.
    ASSERT_TRUE(p.scheduleButton().get_sensitive());
    p.scheduleButton().clicked();
    redraw();
    EXPECT_EQ(p.schedError(), c.error);
    EXPECT_EQ(p.schedErrorLabel().get_text(), c.error.value_or(""));
    const auto stored = prefs.scheduledMessages();
    if (c.error) {
      EXPECT_TRUE(stored.empty());
      // A failed press leaves every field as it was.
      EXPECT_EQ(p.schedLabelEntry().get_text(), c.label);
      EXPECT_EQ(bufferText(p.schedTextView()), c.text);
      continue;
    }
    ASSERT_EQ(stored.size(), 1u);
    // The phone is stored as bare digits, so "+44 7700 900 123" becomes "447700900123". With no
    // name given, the label is built from those digits with a plus, not from the text as typed.
    EXPECT_EQ(stored[0].phone, c.storedPhone);
    EXPECT_EQ(stored[0].label, c.storedLabel);
    EXPECT_EQ(stored[0].text, c.text);
    EXPECT_DOUBLE_EQ(stored[0].fireAt, clock.now() + c.inSeconds);
    EXPECT_FALSE(stored[0].notified);
    // The account is stored even while there is only one number.
    EXPECT_EQ(stored[0].account, std::optional<std::string>("main"));
    // The editor is reset but keeps the recipient.
    EXPECT_EQ(p.schedPhoneEntry().get_text(), c.phone);
    EXPECT_EQ(p.schedLabelEntry().get_text(), "");
    EXPECT_EQ(bufferText(p.schedTextView()), "");
    // The fire time goes back to an hour from now, not to the time just used.
    EXPECT_DOUBLE_EQ(p.schedDate(), clock.now() + 3600);
    ASSERT_EQ(p.reminderRows().size(), 1u);
    EXPECT_EQ(p.reminderRows()[0]->id(), stored[0].id);
    EXPECT_EQ(p.reminderRows()[0]->label().get_text(), c.storedLabel);
    // The number stands beside a name, and is not said twice when it is the label.
    EXPECT_EQ(p.reminderRows()[0]->phone().get_text(), "+" + c.storedPhone);
    // In the first case the label is "+447700900123" itself, so the phone line is hidden. For
    // "Anna" the two differ and it shows.
    EXPECT_EQ(p.reminderRows()[0]->phone().get_visible(), c.storedLabel != "+" + c.storedPhone);
  }
}

TEST_F(ChatToolsSettingsTest, TheEditorStartsAnHourAfterItWasMadeAndScheduleWaitsForPhoneAndText) {
  ChatToolsSettings& p = make();
  EXPECT_DOUBLE_EQ(p.schedDate(), clock.now() + 3600);
  clock.advance(5000);
  redraw();
  // Worked through: made at 1,800,000,000, the editor starts at 1,800,003,600. After the advance
  // the clock reads 1,800,005,000, and the date must still be 1,800,003,600 although that is now
  // past.
  EXPECT_DOUBLE_EQ(p.schedDate(), clock.now() - 5000 + 3600) << "showing the pane later does not move it";
  struct Case {
    std::string phone;
    std::string text;
    bool enabled;
  };
  // A single digit is enough to enable the button, since the length is checked on the press. A
  // text of blanks, newlines and tabs counts as empty.
  for (const Case& c : std::vector<Case>{{"", "Hi", false}, {"1", " \n\t", false}, {"1", "Hi", true}}) {
    p.schedPhoneEntry().set_text(c.phone);
    p.schedTextView().get_buffer()->set_text(c.text);
    redraw();
    EXPECT_EQ(p.scheduleButton().get_sensitive(), c.enabled) << "'" << c.phone << "' '" << c.text << "'";
  }
}

TEST_F(ChatToolsSettingsTest, ReminderRowsOpenThroughTheCommandAndDeleteTheirOwnRecord) {
  auto posted = ScheduledMessage::make("447700900123", "Anna", "Hi", clock.now() + 60, std::string("main"));
  // Set before the record is stored, because a row gets an open button only for a reminder that
  // has been notified.
  posted.notified = true;
  auto waiting = ScheduledMessage::make("4915112345678", "Ben", "Later", clock.now() + 7200, std::nullopt);
  // Given with the later one first, so the row order below shows sorting rather than insertion
  // order.
  prefs.setScheduledMessages({waiting, posted}, clock);
  ChatToolsSettings& p = make();
  ASSERT_EQ(p.reminderRows().size(), 2u);
  EXPECT_FALSE(p.noReminders().get_visible());
  // These references are used only until the next redraw, which may replace the rows. After it the
  // remaining row is fetched again.
  ReminderRow& first = *p.reminderRows()[0];
  ReminderRow& second = *p.reminderRows()[1];
  EXPECT_EQ(first.id(), posted.id) << "sorted by fire time";
  EXPECT_EQ(first.text().get_text(), "Hi");
  EXPECT_EQ(first.label().get_text(), "Anna");
  EXPECT_EQ(first.phone().get_text(), "+447700900123") << "a name alone does not say who gets the message";
  EXPECT_TRUE(first.phone().get_visible());
  EXPECT_EQ(first.when().get_text(), ChatToolsSettings::timeText(posted.fireAt)) << "one number: no \"from\"";
  ASSERT_NE(first.openButton(), nullptr) << "posted: it can be opened";
  EXPECT_EQ(second.openButton(), nullptr) << "not yet posted";

  first.openButton()->clicked();
  ASSERT_FALSE(commands.given.empty());
  EXPECT_EQ(commands.given.back().command, Command::openScheduled);
  EXPECT_EQ(commands.given.back().args.variant, posted.id);

  second.removeButton().clicked();
  // Whole records are compared, so this shows both that Ben's reminder went and that Anna's was
  // left unchanged.
  EXPECT_EQ(prefs.scheduledMessages(), std::vector<ScheduledMessage>{posted});
  redraw();
  ASSERT_EQ(p.reminderRows().size(), 1u);
  p.reminderRows()[0]->removeButton().clicked();
  redraw();
  EXPECT_TRUE(prefs.scheduledMessages().empty());
  EXPECT_TRUE(p.reminderRows().empty());
  EXPECT_TRUE(p.noReminders().get_visible());
  EXPECT_EQ(p.noReminders().get_text(), "No scheduled messages");
}

TEST_F(ChatToolsSettingsTest, WithTwoNumbersTheReminderNamesItsNumberAndFromFollowsTheShownOne) {
  // Added before the pane is made, so "From" has two numbers to choose between from the start.
  const std::string second = accounts.add("Work")->id;
  ChatToolsSettings& p = make();
  EXPECT_TRUE(p.fromRow().get_visible());
  EXPECT_EQ(p.schedAccount(), "main");
  accounts.setActive(second);
  redraw();
  EXPECT_EQ(p.schedAccount(), second) << "a change of the shown number moves \"From\"";
  EXPECT_EQ(p.fromPicker().get_active_text(), "Work");

  // Picks the first entry, main, while the shown number is still "Work". The choice has to win for
  // this one reminder.
  p.fromPicker().set_active(0);
  EXPECT_EQ(p.schedAccount(), "main");
  p.schedPhoneEntry().set_text("447700900123");
  p.schedTextView().get_buffer()->set_text("Hi");
  p.scheduleButton().clicked();
  ASSERT_EQ(prefs.scheduledMessages().size(), 1u);
  EXPECT_EQ(prefs.scheduledMessages()[0].account, std::optional<std::string>("main"));
  // The reminder went out under main, but the reset editor goes back to the active number and does
  // not keep the last choice.
  EXPECT_EQ(p.schedAccount(), second) << "reset to the shown number";

  const std::string mainName = accounts.find(std::string("main"))->name;
  struct Case {
    std::optional<std::string> account;
    std::string from;
  };
  // A reminder without an account is named after the main number. An id that matches no account,
  // such as "GONE", gets a text of its own instead of falling back to main.
  for (const Case& c : std::vector<Case>{{std::nullopt, " · from " + mainName},
                                         {second, " · from Work"},
                                         {std::string("GONE"), " · from a removed number"}}) {
    EXPECT_EQ(p.fromLabel(ScheduledMessage::make("1234567", "x", "y", 1, c.account)), c.from);
  }
}

TEST_F(ChatToolsSettingsTest, AHandOverFillsTheEditorOnceAndAnUnknownNumberFallsBackToTheShownOne) {
  ChatToolsSettings& p = make();
  struct Case {
    std::string phone;
    std::string account;
    std::string shownPhone;
    std::string schedAccount;
  };
  // In the second case the phone is empty, so the account alone has to set off the hand-over. It
  // must clear the phone left by the first case, and the unknown account gives way to main, the
  // active number.
  for (const Case& c : std::vector<Case>{{"+447700900123", "main", "+447700900123", "main"},
                                         // A chat without a phone clears the one kept from before.
                                         {"", "NO-SUCH-NUMBER", "", "main"}}) {
    ui.prefillPhone = c.phone;
    ui.prefillAccount = c.account;
    redraw();
    EXPECT_EQ(p.schedPhoneEntry().get_text(), c.shownPhone);
    EXPECT_EQ(p.schedAccount(), c.schedAccount);
    EXPECT_EQ(ui.prefillPhone(), "") << "taken over once";
    EXPECT_EQ(ui.prefillAccount(), "");
  }
}

// ---- Chat by number, hidden chats, Do Not Disturb -----------------------------------------

TEST_F(ChatToolsSettingsTest, OpenChatGivesTheNewChatCommandTheDigitsAndEmptiesTheField) {
  ChatToolsSettings& p = make();
  struct Case {
    std::string typed;
    bool enabled;
  };
  // The valid number comes last on purpose: its text stays in the field and is what the press
  // below sends.
  for (const Case& c : std::vector<Case>{{"123456", false}, {"1234567890123456", false}, {"", false},
                                         {"+1 (555) 010-0000", true}}) {
    p.newChatEntry().set_text(c.typed);
    redraw();
    EXPECT_EQ(p.openChatButton().get_sensitive(), c.enabled) << c.typed;
  }
  commands.given.clear();
  p.openChatButton().clicked();
  ASSERT_EQ(commands.given.size(), 1u);
  EXPECT_EQ(commands.given[0].command, Command::newChatWithNumber);
  // The plus, brackets, blanks and hyphen are dropped, which leaves the 11 digits of "+1 (555)
  // 010-0000".
  EXPECT_EQ(commands.given[0].args.text, std::optional<std::string>("15550100000"));
  EXPECT_EQ(p.newChatEntry().get_text(), "");
}

TEST_F(ChatToolsSettingsTest, HiddenChatsShowTheirCountRevealThroughTheCommandAndForgetAfterAuthentication) {
  ChatToolsSettings& p = make();
  EXPECT_EQ(p.hiddenCount().get_text(), "None");
  EXPECT_FALSE(p.showHiddenButton().get_sensitive());
  EXPECT_FALSE(p.unhideAllButton().get_sensitive());

  prefs.hiddenChatHashes = std::vector<std::string>{"a", "b", "c"};
  redraw();
  EXPECT_EQ(p.hiddenCount().get_text(), "3");
  struct Case {
    bool revealed;
    std::string title;
    Command command;
  };
  // One button serves both directions, with its title and its command depending on
  // hiddenChatsRevealed. The loop ends with the chats revealed, which the check after the unhiding
  // relies on.
  for (const Case& c : std::vector<Case>{{false, "Show Hidden Chats…", Command::revealHiddenChats},
                                         {true, "Hide Them Again", Command::rehideHiddenChats}}) {
    state.hiddenChatsRevealed = c.revealed;
    redraw();
    EXPECT_EQ(p.showHiddenButton().get_label(), c.title);
    EXPECT_TRUE(p.showHiddenButton().get_sensitive());
    commands.given.clear();
    p.showHiddenButton().clicked();
    ASSERT_EQ(commands.given.size(), 1u);
    EXPECT_EQ(commands.given[0].command, c.command);
  }

  // Refused: nothing changes. Granted: the list is emptied, what shows is left alone.
  for (bool granted : {false, true}) {
    p.unhideAllButton().clicked();
    // The prompt does not have to be there as soon as the click returns, so the test waits for it
    // before answering.
    ASSERT_TRUE(spinUntil([&] { return prompter.pending != nullptr; }));
    EXPECT_EQ(prompter.asked.back(), "unhide all hidden chats");
    prompter.answer(granted);
    settle();
    // Empty exactly when granted: after the refusal the three hashes must still be there.
    EXPECT_EQ(prefs.hiddenChatHashes().empty(), granted);
  }
  EXPECT_TRUE(state.hiddenChatsRevealed());
  redraw();
  EXPECT_EQ(p.hiddenCount().get_text(), "None");
}

TEST_F(ChatToolsSettingsTest, DoNotDisturbItemsGiveTheCommandTheirLengthAndTheStatusFollowsTheStore) {
  ChatToolsSettings& p = make();
  struct Case {
    std::string item;  // the item's name is its variant
    std::optional<int> minutes;
  };
  // For the first three items the tag is the length in minutes, so 3 hours is 180. "tomorrow" and
  // "forever" send 1 and -1, and the variant carries the item's name in each case.
  const std::vector<Case> cases = {{"60", 60}, {"180", 180}, {"480", 480}, {"tomorrow", 1}, {"forever", -1}};
  std::vector<std::string> titles;
  for (Gtk::Widget* child : p.dndMenu().get_children()) {
    // The cast fails the test if the menu ever holds something other than a menu item.
    auto* item = dynamic_cast<Gtk::MenuItem*>(child);
    ASSERT_NE(item, nullptr);
    titles.push_back(item->get_label());
    commands.given.clear();
    item->activate();
    ASSERT_EQ(commands.given.size(), 1u);
    EXPECT_EQ(commands.given[0].command, Command::doNotDisturb);
    // Looked up by name, so this loop does not depend on the order. The list of titles below
    // checks the order and that no item is absent.
    const auto found = std::find_if(cases.begin(), cases.end(), [&](const Case& c) { return c.item == item->get_name(); });
    ASSERT_NE(found, cases.end()) << item->get_name();
    EXPECT_EQ(commands.given[0].args.tag, found->minutes);
    EXPECT_EQ(commands.given[0].args.variant, found->item);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"For 1 hour", "For 3 hours", "For 8 hours", "Until tomorrow 8 AM",
                                              "Until I turn it off"}));

  EXPECT_EQ(p.dndStatus().get_text(), "Off");
  EXPECT_FALSE(p.dndOffButton().get_sensitive());
  // A minute ahead of the clock is enough for the status to read "On". The pane derives it from
  // the stored time, with no command involved.
  prefs.dndUntil = clock.now() + 60;
  redraw();
  EXPECT_EQ(p.dndStatus().get_text(), "On");
  EXPECT_TRUE(p.dndOffButton().get_sensitive());
  commands.given.clear();
  p.dndOffButton().clicked();
  ASSERT_EQ(commands.given.size(), 1u);
  EXPECT_EQ(commands.given[0].command, Command::doNotDisturb);
  // Switching off uses the same command as the menu items, with 0 as its tag.
  EXPECT_EQ(commands.given[0].args.tag, std::optional<int>(0));
}

// The schedule editor is one grid: every field (and the error under them) starts on one line,
// whichever language and however long each label is; and a message is typed in the
// interface's own font, like the fields around it, not in the CSS editor's monospace.
TEST_F(ChatToolsSettingsTest, TheScheduleEditorIsOneGridInTheInterfaceFont) {
  // A second number makes the "From" row visible, so it can be measured with the others.
  accounts.add("Work");
  for (const char* language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    // Set before the pane is made, so each round lays out a new pane in that language.
    prefs.language = std::string(language);
    ChatToolsSettings& p = make();
    p.schedPhoneEntry().set_text("123");
    // The number is too short and the message is empty, but clicked() emits the signal regardless,
    // so the phone error appears.
    p.scheduleButton().clicked();  // an error to show under the fields
    redraw();
    // Positions and widths mean something only once the widgets are on screen, and the error label
    // appears later than the rest.
    ASSERT_TRUE(spinUntil([&] { return p.get_mapped() && p.schedErrorLabel().get_mapped(); }));
    const bool rtl = p.schedPhoneEntry().get_direction() == Gtk::TEXT_DIR_RTL;
    EXPECT_EQ(rtl, std::string(language) == "ar");
    // Where each one starts: its left edge, or its right one in a right-to-left form.
    auto start = [&](Gtk::Widget& widget) {
      // Positions are converted to the pane's coordinates, because the widgets may sit in
      // different containers. With x at 100 and a width of 300, the start is 100 from left to
      // right and 400 from right to left.
      int x = 0, y = 0;
      widget.translate_coordinates(p, 0, 0, x, y);
      return rtl ? x + widget.get_allocated_width() : x;
    };
    const int to = start(p.schedPhoneEntry());
    // The message is measured at the text view's parent, so an inset of the view within that
    // container does not count as misalignment.
    const std::vector<std::pair<const char*, Gtk::Widget*>> fields = {
        {"From", &p.fromPicker()},
        {"Name", &p.schedLabelEntry()},
        {"Message", p.schedTextView().get_parent()},
        {"Send at", &p.sendAtFields()},
        {"the error", &p.schedErrorLabel()},
    };
    // One pixel of difference is allowed for rounding in the layout.
    for (const auto& [name, widget] : fields) EXPECT_NEAR(start(*widget), to, 1) << name << " starts elsewhere than To";

    const Pango::FontDescription message = p.schedTextView().get_style_context()->get_font();
    const Pango::FontDescription field = p.schedPhoneEntry().get_style_context()->get_font();
    EXPECT_EQ(message.get_family(), field.get_family());
    EXPECT_EQ(message.get_size(), field.get_size());
    // The pane is destroyed before the next round changes the language, so the change meets no old
    // pane.
    window.reset();
    settle();
  }
}

TEST_F(ChatToolsSettingsTest, TextsFollowTheLanguage) {
  ChatToolsSettings& p = make();
  // Changed while the pane is alive, so the existing widgets have to take on the new texts on a
  // redraw.
  prefs.language = std::string("ar");
  redraw();
  EXPECT_EQ(p.scheduleButton().get_label(), L::t("Schedule"));
  // The check above would also pass if both sides had stayed English. This one makes sure that the
  // label really changed.
  EXPECT_NE(p.scheduleButton().get_label(), "Schedule");
  EXPECT_NE(p.noReminders().get_text(), "No scheduled messages");
  EXPECT_NE(p.newReplyEntry().get_placeholder_text(), "New quick reply");
  // The user's own texts and the shortcut stay as written.
  EXPECT_EQ(p.replyRows().at(0)->entry().get_text(), "One");
  EXPECT_EQ(p.replyRows().at(0)->hint().get_text(), "Alt+Super+1");
}

}  // namespace
}  // namespace quvo
