// The chat commands in a launched application, against a small stand-in of the web
// client's open chat (tests/fixtures/composer): a new chat by number, quick replies typed
// into the message field, reminders, the chat-tools pop-up, the link help and the About
// credits. The alerts are answered by the recording panels.
#include "web/WebTestSupport.h"

#include "model/CommandTable.h"
#include "model/L.h"
#include "model/ScheduledMessage.h"
#include "settings/ActionBar.h"
#include "settings/ChatToolsSettings.h"
#include "settings/SettingsWindow.h"
#include "settings/ViewTestSupport.h"
#include "shell/AppDelegate.h"
#include "shell/WindowCommands.h"
#include "shell/ChatCommands.h"
#include "shell/LaunchedApp.h"
#include "shell/LinkHelp.h"
#include "shell/MainWindowController.h"
#include "shell/Pages.h"
#include "shell/RailTools.h"
#include "shield/Auth.h"
#include "shield/BrandFont.h"
#include "shield/XInputLock.h"
#include "support/RecordingPanels.h"
#include "support/VisibleText.h"
#include "web/PagePanels.h"
#include "web/WebController.h"

#include <glib.h>

#include <fstream>
#include <sstream>

namespace quvo {
namespace {

using test::spinUntil;

// The composer page, served for the start address and for the web client's send address.
test::FixtureServer& composerServer() {
  // The server is built on the first call and never deleted, so it is shared by every test in this
  // program and its address stays valid until exit. Its list of requests is shared too, which is
  // why SetUp clears it.
  static test::FixtureServer* server = [] {
    test::ensureGtk();
    const auto root = std::filesystem::path(QUVO_FIXTURES) / "composer";
    auto* s = new test::FixtureServer(root);
    std::ifstream file(root / "index.html");
    std::stringstream page;
    page << file.rdbuf();
    // The page's text is read once and copied into the route, so a send address answers with the
    // same page as the start address, and window.composerText exists after going there too.
    s->route("/send", [html = page.str()](const test::FixtureServer::Request&) {
      test::FixtureServer::Response response;
      response.body = html;
      return response;
    });
    // This has to be set before a launch; SetUp calls this function first, so each test gets that
    // order without asking for it.
    setenv("QUVO_WEB_HOME", s->url().c_str(), 1);
    return s;
  }();
  return *server;
}

// Says it can ask, then refuses. The answer is given from an idle callback, after ask() has
// returned, so callers meet the order of a real prompt; the callback keeps its own copy of done.
struct NoPrompter : Auth::Prompter {
  bool available() override { return true; }
  void ask(const std::string&, std::function<void(bool)> done) override {
    Glib::signal_idle().connect_once([done] { done(false); });
  }
};

// Every item label of a menu model, submenus and sections included.
void labelsOf(GMenuModel* menu, std::vector<std::string>& out) {
  // Null comes in two ways: the application has no menu bar, or an item lacks the link asked for
  // below. Both add no labels.
  if (!menu) return;
  for (int i = 0; i < g_menu_model_get_n_items(menu); ++i) {
    gchar* label = nullptr;
    // push_back copies the text into a std::string, so the GLib string can be freed at once. An
    // item without a label, such as one that just holds a section, leaves null here, which g_free
    // accepts.
    if (g_menu_model_get_item_attribute(menu, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) out.push_back(label);
    g_free(label);
    for (const char* link : {G_MENU_LINK_SUBMENU, G_MENU_LINK_SECTION}) {
      // The call hands over a reference of its own, so it is dropped after the descent, and only
      // when there was a link, since g_object_unref does not take null.
      GMenuModel* inner = g_menu_model_get_item_link(menu, i, link);
      labelsOf(inner, out);
      if (inner) g_object_unref(inner);
    }
  }
}

// Turns percent escapes back into UTF-8, so "phone=%D9%A9" becomes "phone=٩". GLib returns null
// for a malformed escape, and that becomes an empty string here.
std::string unescaped(const std::string& text) {
  gchar* plain = g_uri_unescape_string(text.c_str(), nullptr);
  std::string out = plain ? plain : "";
  g_free(plain);
  return out;
}

// A test sets preferences, numbers and the panels' answers first, then calls launch(), then
// showPage() if it needs the chat page, and only then gives commands. Effects arrive on the main
// loop, so they are awaited with spinUntil; that nothing happened is checked after a fixed
// spinFor.
class ChatCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    composerServer().clearRequests();
    launched.trustFixture();
  }
  // The delegate goes while the panels, the prompter and the application reference are still
  // alive, ahead of the fixture's own members being destroyed.
  void TearDown() override { launched.delegate.reset(); }

  AppDelegate& launch() {
    // The count gives each launch its own application ID. GApplication treats equal IDs on one
    // session bus as the same program, so a repeated ID could make a later launch a mere remote of
    // an earlier one.
    AppDelegate& d = launched.launch("app.quvo.ChatCommandsTest" + std::to_string(++s_count), true);
    app = launched.app;
    return d;
  }
  // Looked up afresh on each call, so after a switch of numbers it gives the page now shown. It
  // needs launch() to have run.
  WebController& page() { return launched.delegate->pages().active(); }

  // The page at `query` is loaded, with Quvo's page layer in it.
  bool showPage(const std::string& query = "") {
    // An empty query loads nothing: it waits for the start page that the launch itself opened.
    // Tables of cases therefore put the empty query first; after "?chat=group", showPage("") would
    // wait for an address that does not come back.
    WebController& c = page();
    if (!query.empty()) webkit_web_view_load_uri(c.webView(), (composerServer().url() + query).c_str());
    return spinUntil(
        [&] {
          // Comparing location.search keeps the previous page, which also has composerText, from
          // passing for the new one. json() makes the query a quoted script literal. Quvo's own
          // layer is asked for separately, because a command given before it is in the page would
          // find nothing to work with.
          return test::evaluate(c, "location.search === " + PrivacyEngine::json(query) + " && !!window.composerText",
                                nullptr)
                     .boolean &&
                 test::evaluate(c, "!!window.__quvo").boolean;
        });
  }
  std::string composerText() {
    PageAnswer answer = test::evaluate(page(), "window.composerText()", nullptr);
    // An answer that is not text shows up as its kind in angle brackets, so it cannot be mistaken
    // for an empty message field and it appears in the failure text.
    return answer.isText() ? answer.text : "<" + std::to_string(static_cast<int>(answer.kind)) + ">";
  }
  // The phone of every send address the page asked for, as the web client reads it.
  std::vector<std::string> sentPhones() const {
    // Each entry is the whole query with its key, for example "phone=15550100000", in the order
    // the requests arrived. Other paths, such as the start page, are left out.
    std::vector<std::string> phones;
    for (const auto& r : composerServer().requests()) {
      if (r.path == "/send") phones.push_back(unescaped(r.query));
    }
    return phones;
  }
  std::string toastText() const { return state.toast() ? state.toast()->text : ""; }
  // Opens the settings on the Chat Tools pane, as Edit Quick Replies does.
  ChatToolsSettings& chatToolsPane() {
    EXPECT_TRUE(launched.delegate->commands().run(Command::editQuickReplies));
    SettingsWindow* found = nullptr;
    EXPECT_TRUE(spinUntil(
        [&] {
          // The window is looked for on each turn because it may appear later than the command; a
          // settings window that exists but is hidden does not count.
          for (Gtk::Window* w : app->get_windows()) {
            if (auto* s = dynamic_cast<SettingsWindow*>(w); s && s->get_visible()) found = s;
          }
          return found != nullptr;
        }));
    EXPECT_EQ(found->selected(), SettingsWindow::Tab::chatTools);
    return found->chatTools();
  }
  std::vector<std::string> menuBarLabels() {
    std::vector<std::string> labels;
    labelsOf(app->get_menubar() ? app->get_menubar()->gobj() : nullptr, labels);
    return labels;
  }

  // The order of these members matters. The launched application holds the addresses of the panels
  // and the prompter, so they are declared before it and, members being destroyed in reverse
  // order, outlive it.
  test::RecordingPanels panels;
  NoPrompter prompter;
  Glib::RefPtr<Gtk::Application> app;
  test::LaunchedApp launched{{.panels = &panels, .prompter = &prompter}};
  // These three refer into the stores of the member above and so must stay below it. They work
  // before launch(), which is how tests prepare preferences and numbers.
  Preferences& prefs = launched.stores.prefs;
  AppState& state = launched.stores.state;
  Accounts& accounts = launched.stores.accounts;
  // Static because GoogleTest makes a new fixture object for each test; a plain member would start
  // from zero each time and repeat the application ID.
  static inline int s_count = 0;
};

// ---- A new chat by number --------------------------------------------------------------

// A text that is no phone number brings the alert back with that text still in it and the
// reason above it, so nothing typed is lost; the corrected number then opens.
TEST_F(ChatCommandsTest, NewChatOpensTheSendAddressOfTheTypedNumberOrAsksAgainKeepingTheText) {
  launch();
  ASSERT_TRUE(showPage());
  struct Case {
    std::string typed;
    // The index of the button pressed, in the order the alert lists them: 0 is Open Chat, 1 is
    // Cancel.
    int button;
    std::optional<std::string> opened;  // the send address's query; none when nothing opens
    bool refused = false;               // asked again, then the corrected number opens
  };
  const std::string corrected = "+1 555 010 0000";
  const std::vector<Case> cases = {
      {"+1 (555) 010-0000", 0, "phone=15550100000"},
      {"  +44 20 7946 0958  ", 0, "phone=442079460958"},
      {"971\t50 123-4567", 0, "phone=971501234567"},
      {"+٩٧١ ٥٠ ١٢٣ ٤٥٦٧", 0, "phone=٩٧١٥٠١٢٣٤٥٦٧"},  // other scripts' digits go as typed
      {"call me maybe", 0, "phone=15550100000", true},
      {"+1 555 CALL NOW", 0, "phone=15550100000", true},      // four digits are no number
      {"12345", 0, "phone=15550100000", true},
      {"1234567890123456", 0, "phone=15550100000", true},     // sixteen digits
      {"+1 (555) 010-0000", 1, std::nullopt},                 // Cancel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed + " button " + std::to_string(c.button));
    composerServer().clearRequests();
    state.toast = std::nullopt;
    // The recorded alerts pile up over the cases, so each case counts from here: its first alert
    // is asks[asked], and a second one after a refusal is asks[asked + 1].
    const std::size_t asked = panels.asks.size();
    // The first alert is answered with the typed text and the next one with the corrected number.
    // For "12345" that means a refusal, a second alert, then "+1 555 010 0000", which opens
    // phone=15550100000.
    panels.texts = {c.typed};
    panels.text = corrected;
    panels.button = c.button;
    app->activate_action("newChatWithNumber.key");
    ASSERT_TRUE(spinUntil([&] { return panels.asks.size() == asked + (c.refused ? 2 : 1); }));
    if (c.refused) {
      const PagePanels::AskText& again = panels.asks[asked + 1];
      EXPECT_EQ(again.initial, c.typed) << "what was typed is kept";
      EXPECT_EQ(again.text, L::t("That doesn't look like a phone number. Include the country code, for example +49 151 23456789."));
      EXPECT_EQ(again.title, panels.asks[asked].title);
    }
    if (c.opened) {
      ASSERT_TRUE(spinUntil([&] { return !sentPhones().empty(); }));
      // Comparing the whole list, not just its last entry, also shows that a refused text sent no
      // request of its own before the corrected number did.
      EXPECT_EQ(sentPhones(), std::vector<std::string>{*c.opened});
      // The raw query is compared here, not the unescaped one, since the page's address and the
      // server's record both keep the percent escapes that the Arabic digits get.
      EXPECT_TRUE(spinUntil([&] { return test::evaluate(page(), "location.pathname + location.search", nullptr).text ==
                                         "/send?" + composerServer().requests().back().query; }))
          << "the shown number's page went there";
      continue;
    }
    // A cancelled alert gives no event to wait for, so the main loop runs for half a second to let
    // a wrongly opened chat or a toast show itself.
    test::spinFor(0.5);
    EXPECT_FALSE(state.toast().has_value());
    EXPECT_TRUE(sentPhones().empty()) << "the answer came and opened nothing";
  }
  panels.texts.clear();
  // The first alert of the first case, asked before anything was refused, so its field must start
  // empty.
  const PagePanels::AskText& ask = panels.asks.front();
  EXPECT_EQ(ask.title, "New chat with a number");
  EXPECT_EQ(ask.placeholder, "+971 50 123 4567");
  EXPECT_EQ(ask.initial, "");
  EXPECT_EQ(ask.buttons, (std::vector<std::string>{"Open Chat", "Cancel"}));
  EXPECT_TRUE(ask.choices.empty()) << "one number: no sender to choose";
}

TEST_F(ChatCommandsTest, WithSeveralNumbersTheChatOpensFromTheChosenOne) {
  const auto work = accounts.add("Work");
  ASSERT_TRUE(work);
  // The second number has a page of its own that loads the fixture, so it needs the same trust as
  // the main one, given before the launch.
  launched.trustFixture(work->id);
  AppDelegate& d = launch();
  ASSERT_TRUE(showPage());
  panels.text = "+1 555 010 0000";
  // An index into the alert's list of senders: 0 is the shown number, 1 is Work.
  panels.choice = 1;
  app->activate_action("newChatWithNumber.key");
  ASSERT_TRUE(spinUntil([&] { return !sentPhones().empty(); }));
  const PagePanels::AskText& ask = panels.asks.back();
  EXPECT_EQ(ask.choices, (std::vector<std::string>{"From My WhatsApp", "From Work"}));
  EXPECT_EQ(ask.chosen, 0) << "the shown number first";
  EXPECT_EQ(accounts.activeID(), work->id) << "the chosen number is shown";
  // Work's page is fetched by its ID, so the check below holds for that number's page whichever
  // one is shown.
  WebController* workPage = d.pages().existing(work->id);
  ASSERT_NE(workPage, nullptr);
  EXPECT_TRUE(spinUntil([&] { return test::evaluate(*workPage, "location.pathname", nullptr).text == "/send"; }))
      << "the chat opened in the chosen number's page";
}

TEST_F(ChatCommandsTest, NewChatEndsDoNotDisturbBeforeTheChatOpens) {
  // Set an hour ahead and before the launch, so the program starts with Do Not Disturb on; the
  // assertion below makes sure the test does not pass from a state that was off all along.
  prefs.dndUntil = Clock::shared().now() + 3600;
  launch();
  ASSERT_TRUE(state.dnd());
  panels.text = "+1 555 010 0000";
  launched.delegate->railTool(RailTool::chat);
  ASSERT_TRUE(spinUntil([&] { return !sentPhones().empty(); }));
  EXPECT_FALSE(state.dnd());
  // The stored end time must have moved to now or earlier as well. Were only the state cleared,
  // the saved hour would still be running.
  EXPECT_LE(prefs.dndUntil(), Clock::shared().now());
  EXPECT_EQ(sentPhones().back(), "phone=15550100000");
}

// The settings pane's "Open Chat" goes through the same command, without a question, and
// ends Do Not Disturb first so the chat never loads behind its cover.
TEST_F(ChatCommandsTest, OpenChatInTheSettingsEndsDoNotDisturbAndOpensTheNumberInTheShownPage) {
  prefs.dndUntil = Clock::shared().now() + 3600;
  launch();
  ASSERT_TRUE(state.dnd());
  ChatToolsSettings& pane = chatToolsPane();
  pane.newChatEntry().set_text("+1 555 010 0000");
  // The button becomes usable as a result of the text set above, possibly on a later turn of the
  // main loop, so the click waits for it.
  ASSERT_TRUE(spinUntil([&] { return pane.openChatButton().get_sensitive(); }));
  pane.openChatButton().clicked();
  // These three checks follow the click with no turn of the main loop between them, so Do Not
  // Disturb must end within the click itself, while the request for the chat is awaited
  // afterwards.
  EXPECT_TRUE(panels.asks.empty()) << "the pane's number needs no question";
  EXPECT_FALSE(state.dnd());
  EXPECT_LE(prefs.dndUntil(), Clock::shared().now());
  ASSERT_TRUE(spinUntil([&] { return !sentPhones().empty(); }));
  EXPECT_EQ(sentPhones().back(), "phone=15550100000");
  EXPECT_EQ(pane.newChatEntry().get_text(), "");
}

// A reply added, edited or removed in the settings is in the Chat menu of the running
// program at once, with its key.
TEST_F(ChatCommandsTest, QuickRepliesEditedInTheSettingsAreWhatTheChatMenuOffers) {
  prefs.quickReplies = std::vector<std::string>{"On my way!"};
  launch();
  ChatToolsSettings& pane = chatToolsPane();
  // Looks through the whole menu bar, submenus included, for an exact label, so "Running late" is
  // not found in "Running very late".
  auto inMenu = [&](const std::string& label) {
    const auto labels = menuBarLabels();
    return std::find(labels.begin(), labels.end(), label) != labels.end();
  };
  struct Case {
    const char* what;
    std::function<void()> act;
    std::string shown;
    std::string gone;
  };
  // The cases build on each other and must keep this order. The list goes from "On my way!" to "On
  // my way!", "Running late", then to "On my way!", "Running very late", and ends as "Running very
  // late" alone. That is why row 1 is edited and row 0 removed.
  const std::vector<Case> cases = {
      {"added",
       [&] {
         pane.newReplyEntry().set_text("Running late");
         pane.addReplyButton().clicked();
       },
       "Running late", ""},
      {"edited", [&] { pane.replyRows().at(1)->entry().set_text("Running very late"); }, "Running very late",
       "Running late"},
      {"removed", [&] { pane.replyRows().at(0)->removeButton().clicked(); }, "Running very late", "On my way!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The pane refreshes after a change, so a row is taken only once no refresh is pending; each
    // action looks its row up when it runs, not when the table is built.
    ASSERT_TRUE(spinUntil([&] { return !pane.refreshPending(); }));
    c.act();
    EXPECT_TRUE(spinUntil([&] { return inMenu(c.shown) && (c.gone.empty() || !inMenu(c.gone)); }))
        << c.shown << " / " << c.gone;
  }
  // Its key types it into the open chat.
  ASSERT_TRUE(showPage());
  // With the first reply removed, the edited one has moved up to position 0, and the action for
  // that position must type the new text.
  app->activate_action("insertQuickReply-0.key");
  EXPECT_TRUE(spinUntil([&] { return composerText() == "Running very late"; })) << composerText();
}

// What came while the alert was up decides: a lock, or the number it was asked for gone.
TEST_F(ChatCommandsTest, AnAnswerAfterALockOrWithItsNumberGoneDoesNothing) {
  const auto second = accounts.add("Second");
  ASSERT_TRUE(second);
  AppDelegate& d = launch();
  ASSERT_TRUE(showPage());
  panels.text = "+1 555 010 0000";
  struct Case {
    std::string name;
    Command command;
    std::function<void()> meanwhile;
    std::function<void()> after;
  };
  const std::vector<Case> cases = {
      {"locked", Command::newChatWithNumber, [&] { state.locked = true; }, [&] { state.locked = false; }},
      {"panic", Command::newChatWithNumber, [&] { state.panic = true; }, [&] { state.panic = false; }},
      {"removed", Command::newChatWithNumber,
       [&] {
         // The main number is shown first and the second one removed after that, so when the
         // answer comes the number the alert was asked for no longer exists and a different page
         // is showing.
         d.commands().run(Command::selectNumber, CommandArgs{std::nullopt, "main", {}});
         accounts.remove(second->id);
       },
       [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name == "removed") {
      // The alert has to be asked from the second number's page, or removing that number would
      // have no bearing on the answer.
      d.commands().run(Command::selectNumber, CommandArgs{std::nullopt, second->id, {}});
      ASSERT_EQ(accounts.activeID(), second->id);
    }
    composerServer().clearRequests();
    const std::size_t asked = panels.asks.size();
    ASSERT_TRUE(d.commands().run(c.command));
    // Checked without running the main loop: the alert is recorded within run(), which leaves the
    // time before its answer for the change below.
    ASSERT_EQ(panels.asks.size(), asked + 1) << "the alert is up";
    c.meanwhile();  // before its answer, which comes on the next main-loop turn
    state.toast = std::nullopt;  // a switch announces the number shown
    test::spinFor(1.0);
    // Undone only after the wait, so the lock or panic is in force at the moment the answer
    // arrives, and the next case starts clear of it.
    c.after();
    EXPECT_TRUE(sentPhones().empty());
    EXPECT_EQ(toastText(), "");
  }
}

// ---- Quick replies -----------------------------------------------------------------------

TEST_F(ChatCommandsTest, AQuickReplyLandsInTheMessageFieldAsTheEditorTakesTyping) {
  prefs.quickReplies = std::vector<std::string>{"On my way!", "Thank you — see you at 8\nBring the keys"};
  launch();
  struct Case {
    std::string query;
    int position;
    std::string field;  // what the editor holds after
    std::string toast;
  };
  // Each case loads its page anew, so the field starts empty. The last one leaves its two-line
  // reply in the field, and the check after the loop adds to exactly that text.
  const std::vector<Case> cases = {
      {"", 0, "On my way!", ""},
      {"?form=lexical", 1, "Thank you — see you at 8\nBring the keys", ""},
      {"?form=old", 0, "On my way!", ""},
      {"?form=old&chat=group", 1, "Thank you — see you at 8\nBring the keys", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query + " reply " + std::to_string(c.position));
    ASSERT_TRUE(showPage(c.query));
    state.toast = std::nullopt;
    app->activate_action("insertQuickReply-" + std::to_string(c.position) + ".key");
    EXPECT_TRUE(spinUntil([&] { return composerText() == c.field; })) << composerText();
    // The text can land before a toast would, so a little more time passes before the toast is
    // ruled out.
    test::spinFor(0.3);
    EXPECT_FALSE(state.toast().has_value()) << toastText();
  }

  // Typed after what is there, not in place of it, and not glued to its last word.
  app->activate_action("insertQuickReply-0.key");
  EXPECT_TRUE(spinUntil([&] { return composerText() == "Thank you — see you at 8\nBring the keys On my way!"; }))
      << "a reply after words goes one space apart from them: " << composerText();

  // With no chat open there is no field to type into, so the toast is the sign that the command
  // ran and found none.
  ASSERT_TRUE(showPage("?chat=none"));
  app->activate_action("insertQuickReply-0.key");
  ASSERT_TRUE(spinUntil([&] { return state.toast().has_value(); }));
  EXPECT_EQ(toastText(), "Open a chat to insert a quick reply");
}

TEST_F(ChatCommandsTest, QuickReplyItemsAreEnabledOnlyForAListedReplyWithTheChatsOpen) {
  prefs.quickReplies = std::vector<std::string>{"One", "Two"};
  AppDelegate& d = launch();
  struct Case {
    int tag;
    bool locked, dnd;
    bool enabled;
  };
  // Two replies make 0 and 1 the valid positions: 2 is one past the end and -1 lies before the
  // start. The last two cases use a valid position, so only the lock or Do Not Disturb can disable
  // them.
  const std::vector<Case> cases = {
      {0, false, false, true}, {1, false, false, true}, {2, false, false, false}, {-1, false, false, false},
      {0, true, false, false}, {0, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tag) + (c.locked ? " locked" : "") + (c.dnd ? " dnd" : ""));
    // Both states are set in every case, so none inherits a lock from the one before. check() is
    // asked for the answer without the command being run.
    state.locked = c.locked;
    state.dnd = c.dnd;
    EXPECT_EQ(d.commands().check(Command::insertQuickReply, CommandArgs{c.tag, std::nullopt, {}}).enabled, c.enabled);
  }
}

// ---- Reminders ---------------------------------------------------------------------------

// Scheduling hands the open chat's number and the shown number to the chat tools pane,
// whose form stores the reminder.
TEST_F(ChatCommandsTest, ScheduleMessageOpensTheChatToolsFormFilledInForTheOpenChat) {
  const auto work = accounts.add("Work");
  ASSERT_TRUE(work);
  AppDelegate& d = launch();
  struct Case {
    std::string query;
    std::string phone;  // handed to the form; none clears the number an earlier chat left
  };
  const std::vector<Case> cases = {
      {"", "+15550100000"},
      {"?chat=group", ""},  // a group has no number to write to
      {"?chat=none", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query.empty() ? "a person's chat" : c.query);
    ASSERT_TRUE(showPage(c.query));
    // Hidden first, so that the wait below is met by this case's opening and not by the window
    // left from the case before. On the first round there is no window yet.
    if (SettingsWindow* open = d.windows()->settings()) open->hide();
    d.railTool(RailTool::schedule);
    ASSERT_TRUE(spinUntil([&] { return d.windows()->settings() && d.windows()->settings()->get_visible(); }));
    SettingsWindow& window = *d.windows()->settings();
    EXPECT_EQ(window.selected(), SettingsWindow::Tab::chatTools);
    const std::string expected = c.phone;
    // The number is waited for separately, since the window can be visible before the field has
    // been filled. The empty cases follow one that filled in "+15550100000", so they fail if that
    // number stays.
    EXPECT_TRUE(spinUntil([&] { return window.chatTools().schedPhoneEntry().get_text() == expected; }))
        << window.chatTools().schedPhoneEntry().get_text();
    EXPECT_EQ(window.chatTools().schedAccount(), Account::kMainID) << "the number shown when it was asked";
    EXPECT_EQ(launched.stores.ui.prefillPhone(), "") << "taken over by the pane";
    EXPECT_EQ(launched.stores.ui.prefillAccount(), "");
  }
}

// ---- Reaching the commands ---------------------------------------------------------------

TEST_F(ChatCommandsTest, TheMenusAndTheRailReachTheChatCommands) {
  AppDelegate& d = launch();
  ASSERT_TRUE(showPage());
  panels.button = 1;  // every alert cancelled
  struct Case {
    std::string entry;
    std::function<void()> give;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"menu: New Chat with Number…", [&] { app->activate_action("newChatWithNumber.key"); },
       "New chat with a number"},
      {"rail: chat", [&] { d.railTool(RailTool::chat); }, "New chat with a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const std::size_t asked = panels.asks.size();
    c.give();
    ASSERT_TRUE(spinUntil([&] { return panels.asks.size() == asked + 1; }));
    EXPECT_EQ(panels.asks.back().title, c.title);
  }
  // Kept apart from the table above because these entries end in the settings pane, with no alert
  // to count.
  const std::vector<std::pair<std::string, std::function<void()>>> toPane = {
      {"menu: Schedule Message…", [&] { app->activate_action("scheduleMessage.key"); }},
      {"rail: schedule", [&] { d.railTool(RailTool::schedule); }},
  };
  for (const auto& [entry, give] : toPane) {
    SCOPED_TRACE(entry);
    if (SettingsWindow* open = d.windows()->settings()) open->hide();
    give();
    ASSERT_TRUE(spinUntil([&] { return d.windows()->settings() && d.windows()->settings()->get_visible(); }));
    EXPECT_EQ(d.windows()->settings()->selected(), SettingsWindow::Tab::chatTools);
  }
  // Put away before locking, or the final check would see this window and not one opened while
  // locked.
  d.windows()->settings()->hide();

  // Locked, the rail and the menus give nothing.
  state.locked = true;
  const std::size_t asked = panels.asks.size();
  d.railTool(RailTool::chat);
  app->activate_action("scheduleMessage.key");
  d.commands().run(Command::showChatTools);
  test::spinFor(0.5);
  EXPECT_EQ(panels.asks.size(), asked);
  EXPECT_FALSE(d.windows()->settings()->get_visible()) << "no form while locked";
}

// The toolbar's chat-tools button, and the command as the quick controls give it.
TEST_F(ChatCommandsTest, ChatToolsPopUpHoldsTheChatMenusItems) {
  // The menu grabs the X server's pointer and keyboard; it cannot open while another test
  // program holds them.
  test::XInputLock input;
  AppDelegate& d = launch();
  // A std::function because the search calls itself for each child, which a lambda held in auto
  // could not do here. It goes depth first and returns the first bar it meets.
  std::function<ActionBar*(Gtk::Widget&)> findBar = [&](Gtk::Widget& w) -> ActionBar* {
    if (auto* bar = dynamic_cast<ActionBar*>(&w)) return bar;
    auto* container = dynamic_cast<Gtk::Container*>(&w);
    if (!container) return nullptr;
    for (Gtk::Widget* child : container->get_children()) {
      if (ActionBar* found = findBar(*child)) return found;
    }
    return nullptr;
  };
  ActionBar* bar = findBar(d.mainWindow()->window());
  ASSERT_NE(bar, nullptr) << "the toolbar's action bar";
  struct Case {
    std::string entry;
    std::function<void()> give;
  };
  const std::vector<Case> cases = {
      {"toolbar button", [&] { bar->chatTools().clicked(); }},
      {"command", [&] { d.commands().run(Command::showChatTools); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    c.give();
    // Asked for straight after the command, so the menu has to be up by the time the click or
    // run() returns.
    Gtk::Menu* shown = test::shownPopupMenu();
    ASSERT_NE(shown, nullptr);
    const std::vector<std::string> labels = test::itemLabels(*shown);
    EXPECT_EQ(labels, (std::vector<std::string>{"New Chat with Number…", "Schedule Message…", "Quick Replies",
                                                "Hide or Unhide This Chat", "Show Hidden Chats…", "Do Not Disturb"}));
    // The menu must be gone from the screen before the next case, which could otherwise find this
    // one and pass without opening its own.
    shown->deactivate();
    ASSERT_TRUE(spinUntil([&] { return !shown->get_mapped(); }));
  }
}

// ---- Link help ---------------------------------------------------------------------------

TEST_F(ChatCommandsTest, LinkHelpNamesTheNewNumberInTheInterfaceLanguage) {
  struct Case {
    std::string language;
    std::string title;
    std::string firstWords;
    std::string button;
  };
  const std::vector<Case> cases = {
      {"en", "Link Work", "1. On the phone that has this number", "OK"},
      {"ar", "ربط Work", "1. على الهاتف", "موافق"},
  };
  // No application has been launched at this point, so the texts are loaded by hand. Changing the
  // language preference afterwards is enough for message() to follow it.
  L::load(prefs);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    prefs.language = c.language;
    const PagePanels::Message message = LinkHelp::message("Work");
    EXPECT_EQ(message.title, c.title);
    // rfind with position 0 matches only at the start, so this asks whether the text begins with
    // those words.
    EXPECT_EQ(test::visibleText(message.text).rfind(c.firstWords, 0), 0u) << message.text;
    EXPECT_EQ(message.buttons, std::vector<std::string>{c.button});
  }
  // Back to English before the launch, because the texts compared below are the English ones.
  prefs.language = "en";

  AppDelegate& d = launch();
  // This account is not among the stored ones; the help must take the name from the account it is
  // given.
  Account work{"ABC", "Work", "#25D366"};
  d.showLinkHelp(work);
  ASSERT_FALSE(panels.messages.empty());
  EXPECT_EQ(panels.messages.back().title, "Link Work");
  const std::string& text = panels.messages.back().text;
  // One long piece is compared so that the step's number, the blank line and the paragraph after
  // it are checked together.
  EXPECT_NE(text.find("2. Scan the QR code in Quvo R7's window.\n\nOr click “Log in with phone number”"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n\nEach number needs its WhatsApp app running on some phone"), std::string::npos);
}

// The About window's credits are small print in the brand type, in the secondary colour.
TEST_F(ChatCommandsTest, AboutShowsTheCreditsAsSmallPrint) {
  AppDelegate& d = launch();
  ASSERT_TRUE(d.commands().run(Command::showAbout));
  GtkWidget* about = nullptr;
  ASSERT_TRUE(spinUntil(
      [&] {
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* at = toplevels; at; at = at->next) {
          if (GTK_IS_ABOUT_DIALOG(at->data) && gtk_widget_get_visible(GTK_WIDGET(at->data))) {
            about = GTK_WIDGET(at->data);
          }
        }
        // The list belongs to the caller but the windows in it do not, so only the list is freed.
        g_list_free(toplevels);
        return about != nullptr;
      }));
  const std::string credits = gtk_about_dialog_get_comments(GTK_ABOUT_DIALOG(about));
  EXPECT_EQ(credits,
            "A privacy-first computer app for WhatsApp Web.\nYour chats go only to 127.0.0.1, never to TOLMAR.");
  // GTK offers no call for the label that shows the credits, so it is found by its text. The walk
  // uses gtk_container_forall, which also visits a container's internal children; a dialog's
  // built-in parts may be among them.
  std::function<GtkWidget*(GtkWidget*)> find = [&](GtkWidget* w) -> GtkWidget* {
    if (GTK_IS_LABEL(w) && credits == gtk_label_get_text(GTK_LABEL(w))) return w;
    if (!GTK_IS_CONTAINER(w)) return nullptr;
    GtkWidget* found = nullptr;
    std::vector<GtkWidget*> children;
    gtk_container_forall(
        GTK_CONTAINER(w),
        [](GtkWidget* child, gpointer list) { static_cast<std::vector<GtkWidget*>*>(list)->push_back(child); },
        &children);
    for (GtkWidget* child : children) {
      if (!found) found = find(child);
    }
    return found;
  };
  GtkWidget* label = find(about);
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(gtk_style_context_has_class(gtk_widget_get_style_context(label), "dim-label"));
  PangoAttrList* attrs = gtk_label_get_attributes(GTK_LABEL(label));
  ASSERT_NE(attrs, nullptr);
  // The iterator starts at the first range of attributes, so the font read below is the one at the
  // beginning of the text.
  PangoAttrIterator* it = pango_attr_list_get_iterator(attrs);
  PangoFontDescription* font = pango_font_description_new();
  pango_attr_iterator_get_font(it, font, nullptr, nullptr);
  gchar* shown = pango_font_description_to_string(font);
  // Comparing the written form checks family, weight and size in one go and makes a mismatch
  // readable.
  EXPECT_EQ(std::string(shown),
            BrandFont::brand(11, BrandFont::Weight::regular).description().to_string().raw());
  g_free(shown);
  // The description may borrow its family name from the attribute list, so it is freed while the
  // iterator and list still exist. The list itself belongs to the label and is not released here.
  pango_font_description_free(font);
  pango_attr_iterator_destroy(it);
  gtk_dialog_response(GTK_DIALOG(about), GTK_RESPONSE_CLOSE);
}

}  // namespace
}  // namespace quvo
