// The number commands, diagnostics and erasing all data, through the launched application
// on the local fixture web client. The desktop's questions are answered by a recording
// stand-in, on the next turn of the main loop as the real ones answer.
#include "web/WebTestSupport.h"

#include "model/CommandTable.h"
#include "shield/XInputLock.h"
#include "model/L.h"
#include "shell/AppDelegate.h"
#include "shell/LaunchedApp.h"
#include "shell/NumbersAppTest.h"
#include "shell/LinkHelp.h"
#include "shell/MainWindowController.h"
#include "shell/NumberCommands.h"
#include "shell/Pages.h"
#include "shell/SupportCommands.h"
#include "support/RecordingPanels.h"
#include "web/Notifier.h"
#include "web/PrivacyEngine.h"
#include "web/WebClient.h"
#include "web/WebController.h"

#include <gtkmm.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace quvo {
namespace {

namespace fs = std::filesystem;
using test::fixture;
using test::spinUntil;

// Drives the number, diagnostics and erase commands and checks what the lists, the window, the
// pages and the disk look like afterwards. A test sets `panels.text` or `panels.button` where it
// matters, then runs a command; the question this raises is recorded at once in `panels.asks`
// (with a text field) or `panels.messages`. Its answer arrives when the main loop runs, through
// `spinUntil` or `answer()`. That gap is where tests lock the application, remove a number or
// destroy the delegate. Results are read back from `accounts()`, `state()` and `prefs()`, which
// the commands and the tests share.
CommandArgs forNumber(const std::string& id) { return CommandArgs{std::nullopt, id, {}}; }

// The first file under the folders that holds `needle` (an ASCII text) as UTF-8 or as
// UTF-16, as page storage keeps it; "" when none does.
std::string fileHolding(const std::vector<fs::path>& folders, const std::string& needle) {
  // The UTF-16 form is little-endian, a zero byte after each character: "ab" becomes 61 00 62 00.
  // This widening holds for ASCII only, so markers must stay ASCII.
  std::string wide;
  for (char c : needle) {
    wide += c;
    wide += '\0';
  }
  for (const fs::path& folder : folders) {
    // The application may write or delete these files during the walk. With an error code a
    // missing folder or a failed step ends the walk of that folder instead of throwing, and the
    // next folder is tried.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      // Reads the whole file in one piece, so a marker cannot be missed by falling across two
      // reads. A file that cannot be opened gives no bytes and matches nothing.
      std::ifstream in(it->path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (bytes.find(needle) != std::string::npos || bytes.find(wide) != std::string::npos) {
        return it->path().string();
      }
    }
  }
  return {};
}

// The launched-application fixture with two additions: a cacheable resource for the erase test,
// and a check that a number's page has loaded.
class NumberCommandsTest : public test::NumbersAppTest {
 protected:
  NumberCommandsTest() : NumbersAppTest("app.quvo.NumbersTest") {}

  // The route is registered before the base set-up, so it is in place by the time a test launches
  // the application and its pages start asking for things.
  void SetUp() override {
    // A resource the page keeps in its disk cache, so an erase has cached media to remove.
    fixture().route("/cached-marker.txt", [](const test::FixtureServer::Request& r) {
      test::FixtureServer::Response out;
      out.contentType = "text/plain";
      // The body repeats the query: a request with the query 0x4711 is answered "cache-0x4711".
      // The address itself does not contain that text, so finding it on disk means the body was
      // stored and not just the request.
      out.body = "cache-" + r.query;
      // Fresh for 86400 seconds, one day, so the response stays cacheable for the whole test.
      out.headers["Cache-Control"] = "public, max-age=86400";
      return out;
    });
    NumbersAppTest::SetUp();
  }

  // A number without a page counts as not ready rather than as an error, so this can be polled
  // from `spinUntil` before the page exists.
  bool ready(AppDelegate& d, const std::string& id) {
    WebController* c = d.pages().existing(id);
    return c && c->loadState().kind == LoadState::Kind::ready;
  }
};

// Follows one number through its whole life. The steps build on each other: the later message and
// question counts include those of the earlier steps.
TEST_F(NumberCommandsTest, AddRenameSwitchAndRemoveANumberWithItsOwnDataAndView) {
  AppDelegate& d = launch();
  ASSERT_TRUE(spinUntil([&] { return ready(d, Account::kMainID); }));

  panels.text = "  Work  ";
  // `run` returns once the question is up. The number itself appears after the answer, which is
  // why the size of the list is waited for below.
  ASSERT_TRUE(commands().run(Command::addNumber));
  ASSERT_EQ(panels.asks.size(), 1u);
  EXPECT_EQ(panels.asks[0].title, "Add a second WhatsApp number");
  EXPECT_EQ(panels.asks[0].placeholder, "Name, e.g. Work");
  EXPECT_EQ(panels.asks[0].buttons, (std::vector<std::string>{"Add", "Cancel"}));
  ASSERT_TRUE(spinUntil([&] { return accounts().all().size() == 2; }));
  // A copy, not a reference: the folder checks at the end still need this account after it has
  // left the list.
  const Account work = accounts().all()[1];
  EXPECT_EQ(work.name, "Work") << "the name is trimmed";
  EXPECT_EQ(accounts().activeID(), work.id) << "the new number is shown";
  ASSERT_TRUE(spinUntil([&] { return !panels.messages.empty(); })) << "then how to link it";
  EXPECT_EQ(panels.messages.back().title, LinkHelp::message("Work").title);

  // Its own data folders, apart from the first number's, and its own view in the window.
  EXPECT_TRUE(fs::is_directory(Accounts::dataFolder(work)));
  EXPECT_TRUE(fs::is_directory(Accounts::cacheFolder(work)));
  EXPECT_NE(Accounts::dataFolder(work), Accounts::dataFolder(accounts().all()[0]));
  // Valid until the number is removed, since its page goes with it. It is compared while the
  // number exists and not used after the removal.
  WebController* page = d.pages().existing(work.id);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(&d.mainWindow()->web(), page);
  EXPECT_NE(page->webView(), d.pages().existing(Account::kMainID)->webView());
  // An unparented widget is its own toplevel, so equality with the window proves the view was
  // really placed in it.
  EXPECT_EQ(gtk_widget_get_toplevel(GTK_WIDGET(page->webView())), GTK_WIDGET(d.mainWindow()->window().gobj()));
  // The view's web context must use this number's own data store; sharing the first number's would
  // mix the two logins.
  EXPECT_EQ(webkit_web_context_get_website_data_manager(webkit_web_view_get_context(page->webView())),
            accounts().dataStore(work));
  ASSERT_TRUE(spinUntil([&] { return ready(d, work.id); })) << "its page loads";

  // Blanks on both sides and a line break, so the trimming has to cover more than spaces.
  panels.text = "  Home \n";
  ASSERT_TRUE(commands().run(Command::renameCurrentNumber));
  ASSERT_EQ(panels.asks.size(), 2u);
  EXPECT_EQ(panels.asks[1].title, "Rename “Work”");
  EXPECT_EQ(panels.asks[1].initial, "Work");
  // Looked up by id, which a rename leaves unchanged; only the name differs.
  ASSERT_TRUE(spinUntil([&] { return accounts().find(work.id)->name == "Home"; }));

  ASSERT_TRUE(commands().run(Command::selectNumber, forNumber(Account::kMainID)));
  EXPECT_EQ(accounts().activeID(), Account::kMainID);
  EXPECT_EQ(&d.mainWindow()->web(), d.pages().existing(Account::kMainID));
  ASSERT_TRUE(commands().run(Command::selectNumber, forNumber(work.id)));
  EXPECT_EQ(&d.mainWindow()->web(), page);

  // Seeds the counts by hand: 1 + 4 = 5. Removing the second number must take its 4 out of both
  // the map and the total, which leaves 1.
  state().unreadByAccount = std::map<std::string, int>{{Account::kMainID, 1}, {work.id, 4}};
  state().unread = 5;
  ASSERT_TRUE(commands().run(Command::removeCurrentNumber));
  // Adding and renaming ask for text and are recorded in `asks`, so `messages` holds just the link
  // help and this removal question.
  ASSERT_EQ(panels.messages.size(), 2u) << "the link help, then the question";
  EXPECT_EQ(panels.messages[1].title, "Remove “Home” from Quvo R7?");
  ASSERT_TRUE(spinUntil([&] { return accounts().all().size() == 1; }));
  EXPECT_EQ(accounts().activeID(), Account::kMainID) << "the window shows the first number first";
  EXPECT_EQ(&d.mainWindow()->web(), d.pages().existing(Account::kMainID));
  EXPECT_EQ(d.pages().existing(work.id), nullptr);
  EXPECT_EQ(d.mainWindow()->webs(), (std::vector<WebController*>{d.pages().existing(Account::kMainID)}))
      << "its view left the window";
  EXPECT_EQ(state().unreadByAccount().count(work.id), 0u);
  EXPECT_EQ(state().unread(), 1) << "its unread chats no longer count";
  ASSERT_TRUE(state().toast().has_value());
  EXPECT_EQ(state().toast()->text, "Home removed");

  // Its data goes once nothing holds it any more: the retries after the removal find it free.
  EXPECT_TRUE(spinUntil([&] { return !fs::exists(Accounts::dataFolder(work)) && !fs::exists(Accounts::cacheFolder(work)); }))
      << "the removed number's folders are still there";
  // The list of removals still to finish must end up present but empty; a missing value would not
  // equal an empty text list.
  EXPECT_TRUE(spinUntil([&] { return prefs().defaults().object(Accounts::kPendingKey) == DefaultsValue::textList({}); }));
  EXPECT_TRUE(fs::is_directory(Accounts::dataFolder(accounts().all()[0]))) << "the first number's data stays";
}

// Raises the question at each list size from one to four and cancels it, checking that the wording
// follows the count and that the fourth number is the last.
TEST_F(NumberCommandsTest, AddingSaysWhichNumberItIsAndStopsAtFour) {
  AppDelegate& d = launch();
  struct Row {
    std::size_t before;
    std::string title;  // empty: no question, only the toast
  };
  // Rows must be in rising order: the loop below tops the list up to `before` and does not shrink
  // it.
  const std::vector<Row> rows = {
      {1, "Add a second WhatsApp number"},
      {2, "Add another WhatsApp number"},
      {3, "Add another WhatsApp number"},
      {4, ""},
  };
  panels.button = 1;  // cancelled: nothing is added
  for (const Row& row : rows) {
    SCOPED_TRACE(row.before);
    while (accounts().all().size() < row.before) accounts().add("");
    // Emptied for each row, so index 0 is this row's question and an empty list means none was
    // asked.
    panels.asks.clear();
    state().toast = std::nullopt;
    d.numbers()->addNumber();
    answer();
    EXPECT_EQ(accounts().all().size(), row.before) << "a cancelled question adds nothing";
    if (row.title.empty()) {
      EXPECT_TRUE(panels.asks.empty());
      ASSERT_TRUE(state().toast().has_value());
      EXPECT_EQ(state().toast()->text, "Quvo R7 supports up to 4 WhatsApp numbers");
    } else {
      ASSERT_EQ(panels.asks.size(), 1u);
      EXPECT_EQ(panels.asks[0].title, row.title);
    }
  }
}

// Whatever happened while a question was up, its answer acts only on what is still true.
TEST_F(NumberCommandsTest, AnswersFindTheirNumberAgainAndRespectALockThatCameMeanwhile) {
  // Each row raises a question, changes the world while it is open, then gives the confirming
  // answer and expects no effect.
  AppDelegate& d = launch();
  enum class Meanwhile { removed, locked, panic };
  struct Row {
    const char* name;
    Command command;
    Meanwhile meanwhile;
  };
  // Adding has no "number removed" row, because its question is not about an existing number.
  const std::vector<Row> rows = {
      {"rename, number removed", Command::renameNumber, Meanwhile::removed},
      {"rename, locked", Command::renameNumber, Meanwhile::locked},
      {"rename, panic", Command::renameNumber, Meanwhile::panic},
      {"remove, number removed", Command::removeNumber, Meanwhile::removed},
      {"remove, locked", Command::removeNumber, Meanwhile::locked},
      {"remove, panic", Command::removeNumber, Meanwhile::panic},
      {"start fresh, number removed", Command::startFresh, Meanwhile::removed},
      {"start fresh, locked", Command::startFresh, Meanwhile::locked},
      {"start fresh, panic", Command::startFresh, Meanwhile::panic},
      {"add, locked", Command::addNumber, Meanwhile::locked},
      {"add, panic", Command::addNumber, Meanwhile::panic},
  };
  panels.button = 0;
  panels.text = "Renamed";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    state().locked = false;
    state().panic = false;
    // Each row gets a number of its own, added straight to the list, so it has no page and a page
    // made by mistake would show in the count after the loop.
    const std::string id = accounts().add("Other")->id;
    const std::vector<Account> before = accounts().all();
    // Some commands ask through `messages` and others through `asks`. Counting both together lets
    // one check serve all rows, whichever kind is raised.
    const std::size_t questions = panels.messages.size() + panels.asks.size();
    state().toast = std::nullopt;
    ASSERT_TRUE(commands().run(row.command, forNumber(id)));
    ASSERT_EQ(panels.messages.size() + panels.asks.size(), questions + 1) << "the question is up";
    switch (row.meanwhile) {
      case Meanwhile::removed: accounts().remove(id); break;
      case Meanwhile::locked: state().locked = true; break;
      case Meanwhile::panic: state().panic = true; break;
    }
    // Taken after the change and before the answer, so in the "removed" rows the expected list
    // already lacks the number.
    const std::vector<Account> then = accounts().all();
    answer();
    EXPECT_EQ(accounts().all(), then) << "no number added, renamed or removed";
    EXPECT_FALSE(state().toast().has_value()) << state().toast()->text;
    state().locked = false;
    state().panic = false;
    // Brings the list back to the first number alone. Without this the rows would pile up and run
    // into the limit of four. In the "removed" rows the number is already gone by now.
    accounts().remove(id);
  }
  EXPECT_EQ(d.pages().all().size(), 1u);

  // And with nothing in between, the same answer acts.
  const std::string id = accounts().add("Other")->id;
  // The control case: it shows that the rows above were refused because of the change in between,
  // and not because the answer would have done nothing anyway.
  ASSERT_TRUE(commands().run(Command::startFresh, forNumber(id)));
  answer();
  ASSERT_TRUE(state().toast().has_value());
  EXPECT_EQ(state().toast()->text, "Other: sign in again with the QR code");
  ASSERT_TRUE(commands().run(Command::renameNumber, forNumber(id)));
  answer();
  EXPECT_EQ(accounts().find(id)->name, "Renamed");
}

// Two open questions about the same number, where the first answer makes the second one pointless.
TEST_F(NumberCommandsTest, StartingFreshANumberRemovedWhileTheQuestionIsUpDoesNothing) {
  AppDelegate& d = launch();
  panels.text = "Work";
  // Added through the command, not straight to the list, because the test needs a number that has
  // a page to lose.
  d.numbers()->addNumber();
  ASSERT_TRUE(spinUntil([&] { return accounts().all().size() == 2; }));
  const std::string work = accounts().all()[1].id;
  ASSERT_NE(d.pages().existing(work), nullptr);

  // Both questions are up; the removal is answered first and takes the page with it.
  ASSERT_TRUE(commands().run(Command::removeNumber, forNumber(work)));
  ASSERT_TRUE(commands().run(Command::startFresh, forNumber(work)));
  // One call delivers both answers, the removal first as it was asked first. The toast would show
  // the later of the two if starting fresh had acted.
  answer();
  EXPECT_EQ(accounts().all().size(), 1u);
  EXPECT_EQ(d.pages().existing(work), nullptr);
  ASSERT_TRUE(state().toast().has_value());
  EXPECT_EQ(state().toast()->text, "Work removed") << "starting fresh said nothing";
  EXPECT_EQ(d.pages().all().size(), 1u) << "no page was made again for the removed number";
}

// Answers can arrive after the objects that asked are gone; they must then do nothing, without
// touching those objects.
TEST_F(NumberCommandsTest, AQuestionLeftOpenWhenTheApplicationGoesNeverAnswers) {
  AppDelegate& d = launch();
  const std::string id = accounts().add("Other")->id;
  d.numbers()->removeNumber(id);
  d.support()->eraseData();
  ASSERT_EQ(panels.messages.size(), 2u);
  // Destroys the delegate with both questions still open, so `d` must not be used from here on.
  // The stores live outside it, which is why `accounts()` can still be read.
  launched->delegate.reset();
  answer();
  EXPECT_TRUE(accounts().find(id).has_value());
}

// `check` reports whether a command would act without running it, so the rows leave the numbers as
// they are.
TEST_F(NumberCommandsTest, CommandsAreEnabledOnlyWhereTheyWouldAct) {
  AppDelegate& d = launch();
  const std::string two = accounts().add("Two")->id;  // listed, without a page
  struct Row {
    Command command;
    // Without an id the command applies to the shown number, here the first one.
    std::optional<std::string> id;
    bool enabled;
  };
  const std::vector<Row> rows = {
      {Command::addNumber, std::nullopt, true},
      {Command::renameCurrentNumber, std::nullopt, true},
      {Command::renameNumber, two, true},
      {Command::renameNumber, "no-such-number", false},
      {Command::removeCurrentNumber, std::nullopt, false},  // the first number stays
      {Command::removeNumber, std::string(Account::kMainID), false},
      {Command::removeNumber, two, true},
      {Command::removeNumber, "no-such-number", false},
      {Command::startCurrentFresh, std::nullopt, true},
      {Command::startFresh, two, true},
      {Command::startFresh, "no-such-number", false},
      {Command::reloadCurrentNumber, std::nullopt, true},
      {Command::reloadNumber, std::string(Account::kMainID), true},
      {Command::reloadNumber, two, false},  // no page, and not the shown one
      {Command::copyDiagnostics, std::nullopt, true},
      {Command::eraseData, std::nullopt, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(toString(row.command)) + " " + row.id.value_or("(shown)"));
    const CommandArgs args{std::nullopt, row.id, {}};
    EXPECT_EQ(commands().check(row.command, args).enabled, row.enabled);
    // Locked and panic are set one at a time, so each is shown to disable the command by itself.
    // Both are cleared again before the next row.
    state().locked = true;
    EXPECT_FALSE(commands().check(row.command, args).enabled) << "locked";
    state().locked = false;
    state().panic = true;
    EXPECT_FALSE(commands().check(row.command, args).enabled) << "in panic";
    state().panic = false;
  }
  // The first number, "Two" and these make four, the limit at which adding is disabled.
  accounts().add("");
  accounts().add("");
  EXPECT_FALSE(commands().check(Command::addNumber).enabled) << "four numbers";
  // With "Two" shown, the same command that was disabled for the first number becomes available.
  d.numbers()->switchNumber(two, false);
  EXPECT_TRUE(commands().check(Command::removeCurrentNumber).enabled);
}

// Calls the methods directly, past the enabled check of the command table, so what is tested is
// their own refusal.
TEST_F(NumberCommandsTest, SupportCommandsCalledDirectlyRefuseWhileBlocked) {
  AppDelegate& d = launch();
  ASSERT_TRUE(spinUntil([&] { return ready(d, Account::kMainID); }));
  test::XInputLock clipboardTurn{"clipboard"};  // other test programs use the same clipboard
  auto clipboard = Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD);
  for (bool panic : {false, true}) {
    SCOPED_TRACE(panic ? "panic" : "locked");
    // A known text makes an unwanted copy visible: after the calls the clipboard must still say
    // "before".
    clipboard->set_text("before");
    ASSERT_TRUE(spinUntil([&] { return clipboard->wait_for_text() == "before"; }));
    state().toast = std::nullopt;
    (panic ? state().panic : state().locked) = true;
    d.support()->copyDiagnostics();
    d.support()->eraseData();
    d.numbers()->addNumber();
    d.numbers()->startFresh(Account::kMainID);
    // There is no event to wait for when nothing should happen, so the loop runs for a fixed time
    // to let a late question or copy show itself.
    test::spinFor(0.5);
    EXPECT_TRUE(panels.messages.empty() && panels.asks.empty()) << "no question while blocked";
    EXPECT_EQ(clipboard->wait_for_text(), "before");
    EXPECT_FALSE(state().toast().has_value());
    state().locked = false;
    state().panic = false;
  }
}

// The second number is added and made active before the launch, so the report has to describe a
// shown number that is not the first.
TEST_F(NumberCommandsTest, DiagnosticsCarryVersionsAndCountsButNothingFromTheChats) {
  const std::string two = accounts().add("Second")->id;
  launched->trustFixture(two);
  accounts().setActive(two);
  AppDelegate& d = launch();
  ASSERT_TRUE(spinUntil([&] { return ready(d, two); }));
  WebController& page = *d.pages().existing(two);
  // Every chat name and every message or preview text the page shows.
  const PageAnswer shown = test::evaluate(
      page, "Array.from(document.querySelectorAll('span[title], [role=row] span, .copyable-text, div[role=row]'))"
            ".map(n => n.getAttribute('title') || n.textContent).join('\\n')");
  ASSERT_TRUE(shown.isText());
  std::vector<std::string> chatTexts;
  std::istringstream lines(shown.text);
  for (std::string line; std::getline(lines, line);) {
    // Keeps lines of at least six bytes that contain a space. Short or single words could turn up
    // in a report by chance: "Hello" is dropped, "See you" is kept.
    if (line.size() >= 6 && line.find(' ') != std::string::npos) chatTexts.push_back(line);
  }
  // Without enough texts the search at the end would pass while proving nothing.
  ASSERT_GT(chatTexts.size(), 20u) << "the fixture's chat list is on screen";

  test::XInputLock clipboardTurn{"clipboard"};  // other test programs use the same clipboard
  auto clipboard = Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD);
  // Cleared first, so any text that appears afterwards comes from the command and not from an
  // earlier copy.
  clipboard->set_text("");
  ASSERT_TRUE(commands().run(Command::copyDiagnostics));
  ASSERT_TRUE(spinUntil([&] { return !clipboard->wait_for_text().empty(); }));
  const std::string report = clipboard->wait_for_text();

  std::vector<std::string> reportLines;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) reportLines.push_back(line);
  ASSERT_GE(reportLines.size(), 5u) << report;
  // `rfind` from position 0 can match only at the start, so this tests a prefix; the rest of the
  // line is left open.
  EXPECT_EQ(reportLines[0].rfind(std::string("Quvo ") + QUVO_VERSION + " · ", 0), 0u) << "no edition tag";
  EXPECT_EQ(reportLines[1], "UA: " + WebClient::userAgent());
  EXPECT_EQ(reportLines[2], "Numbers: 2, showing #2");
  EXPECT_EQ(reportLines[3].rfind("Quvo page layer", 0), 0u) << "the page's own diagnostics follow";
  EXPECT_NE(report.back(), '\n');
  for (const std::string& text : chatTexts) EXPECT_EQ(report.find(text), std::string::npos) << text;
  ASSERT_TRUE(state().toast().has_value());
  EXPECT_EQ(state().toast()->text, "Diagnostics copied — contains no names or messages");
}

// Checks the report text by itself, without an application: a version line, the user agent, the
// numbers line, then the page's text or a fixed sentence when there is none.
TEST(SupportReport, LinesAndNumbers) {
  struct Row {
    std::size_t numbers;
    std::size_t shown;  // position from 1; 0 for an id that is not listed
    std::optional<std::string> page;
    std::string expected;
  };
  // In the last row the active id is not in the list, and the line falls back to the first number:
  // "Numbers: 2, showing #1".
  const std::vector<Row> rows = {
      {1, 1, std::nullopt, "V\nUA: A\nNumbers: 1, showing #1\nWhatsApp Web is not loaded yet."},
      {3, 2, "page\nlines", "V\nUA: A\nNumbers: 3, showing #2\npage\nlines"},
      {2, 0, "Diagnostics failed: x", "V\nUA: A\nNumbers: 2, showing #1\nDiagnostics failed: x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    // New stores for each row, as the list can only be topped up here and the active id is
    // changed.
    test::FreshStores stores;
    while (stores.accounts.all().size() < row.numbers) stores.accounts.add("");
    if (row.shown > 0) {
      stores.accounts.setActive(stores.accounts.all()[row.shown - 1].id);
    } else {
      // Writes an unlisted id straight into the defaults, past `setActive`, to get a stored choice
      // that matches no number.
      stores.prefs.defaults().set(Accounts::kActiveKey, DefaultsValue(std::string("gone")));
    }
    EXPECT_EQ(SupportCommands::report("V", "A", SupportCommands::numbersLine(stores.accounts), row.page),
              row.expected);
  }
}

// Marks both numbers' data, waits until the marks are on disk, erases, then looks for them again
// in the files and from within the pages.
TEST_F(NumberCommandsTest, EraseLeavesNoCookieStorageOrCacheOfTheOldLoginOnDisk) {
  const std::string two = accounts().add("Second")->id;
  launched->trustFixture(two);
  // Hidden chats and reminders belong to the application, not to the web login; they are set here
  // to prove at the end that the erase spares them.
  prefs().hiddenChatHashes = std::vector<std::string>{"abc"};
  prefs().setScheduledMessages({ScheduledMessage::make("15551234567", "Sam", "Hi", 2'000'000'000.0, std::nullopt)}, launched->stores.clock);
  AppDelegate& d = launch();
  std::vector<fs::path> folders;
  std::vector<std::string> markers;
  for (const Account& a : accounts().all()) {
    ASSERT_TRUE(spinUntil([&] { return ready(d, a.id); })) << a.id;
    folders.push_back(Accounts::dataFolder(a));
    folders.push_back(Accounts::cacheFolder(a));
    // A sign-in cookie, page storage and a cached file, each marked with a word of its own.
    const std::string mark = std::to_string(markers.size() / 3) + "x" + std::to_string(::getpid());
    // Three markers are added per number, so size / 3 is the number's position: with process id
    // 4711 the marks are 0x4711 and 1x4711. The id keeps apart leftovers of other runs. The cookie
    // has a max-age because one without it lasts for the session and need not be written to disk.
    // The closing "true" gives the script a plain result instead of the promise from `fetch`.
    const std::string code =
        "document.cookie = 'session=login-" + mark + "; max-age=86400; secure';"
        "localStorage.setItem('key', 'storage-" + mark + "');"
        "fetch('/cached-marker.txt?" + mark + "').then(r => r.text()).then(t => { window.__got = t; });"
        "true";
    ASSERT_TRUE(test::evaluate(*d.pages().existing(a.id), code).kind != PageAnswer::Kind::error);
    // The division by 3 above relies on exactly three kinds here.
    for (const char* kind : {"login-", "storage-", "cache-"}) markers.push_back(kind + mark);
  }
  // Sign-in cookies and page storage reach the disk; the cache is looked for as well.
  for (const std::string& marker : markers) {
    // The cache may keep the file to itself: that one is not waited for long.
    const double limit = marker.starts_with("cache-") ? 5 : test::kWaitSeconds;
    const bool written = spinUntil([&] { return !fileHolding(folders, marker).empty(); }, limit);
    if (!marker.starts_with("cache-")) {
      EXPECT_TRUE(written) << marker << " reached the disk";
    }
  }

  ASSERT_TRUE(commands().run(Command::eraseData));
  ASSERT_EQ(panels.messages.size(), 1u);
  EXPECT_EQ(panels.messages[0].title, "Erase WhatsApp data for all 2 numbers on this computer?");
  // The waiting also runs the main loop that delivers the answer and carries out the erase, so the
  // markers may still be found on the first tries.
  for (const std::string& marker : markers) {
    EXPECT_TRUE(spinUntil([&] { return fileHolding(folders, marker).empty(); }))
        << marker << " is still in " << fileHolding(folders, marker);
  }
  for (const Account& a : accounts().all()) {
    EXPECT_TRUE(spinUntil([&] { return ready(d, a.id); })) << a.id << " loads again, signed out";
    // Pages are looked up again by id instead of being kept from before the erase. `getItem` gives
    // null for a missing key, so no cookie and no stored value read as "false null".
    const PageAnswer left = test::evaluate(
        *d.pages().existing(a.id), "String(document.cookie.includes('session=')) + ' ' + localStorage.getItem('key')");
    EXPECT_EQ(left.text, "false null") << a.id;
  }
  // Once done, the user is told what happened and what to do next.
  EXPECT_TRUE(spinUntil([&] {
    return state().toast() && state().toast()->text == L::t("WhatsApp data erased for every number. Link each number again.");
  })) << (state().toast() ? state().toast()->text : "no toast");
  EXPECT_EQ(accounts().all().size(), 2u) << "the numbers stay";
  EXPECT_EQ(accounts().find(two)->name, "Second");
  EXPECT_EQ(prefs().hiddenChatHashes(), (std::vector<std::string>{"abc"})) << "hidden chats stay";
  EXPECT_EQ(prefs().scheduledMessages().size(), 1u) << "reminders stay";
}

// Covers the wording for a single number and a lock that arrives between the question and its
// confirmation.
TEST_F(NumberCommandsTest, EraseAskedWithOneNumberUsesTheSingularAndALockMeanwhileErasesNothing) {
  AppDelegate& d = launch();
  ASSERT_TRUE(spinUntil([&] { return ready(d, Account::kMainID); }));
  WebController& page = *d.pages().existing(Account::kMainID);
  // A value in page storage that an erase would remove; reading it back at the end shows whether
  // one took place.
  test::evaluate(page, "localStorage.setItem('kept', 'yes'); true");
  d.support()->eraseData();
  ASSERT_EQ(panels.messages.size(), 1u);
  EXPECT_EQ(panels.messages[0].title, "Erase WhatsApp data on this computer?");
  state().locked = true;
  answer();
  // Unlocked before the wait, so an erase that was merely put off until the lock ended would be
  // caught as well.
  state().locked = false;
  test::spinFor(1.0);
  EXPECT_EQ(test::evaluate(page, "localStorage.getItem('kept')").text, "yes");
  EXPECT_FALSE(state().toast() && state().toast()->text.find("erased") != std::string::npos) << "nothing was erased";
}

}  // namespace
}  // namespace quvo
