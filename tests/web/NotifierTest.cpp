// The notifier against a notification server on the test's own session bus: what each
// notification says, when it sounds, how it is replaced and removed, and how clicks come
// back. Everything goes through libnotify and D-Bus, as in the program.
#include "web/Notifier.h"

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/L.h"
#include "model/NotificationSounds.h"
#include "model/Preferences.h"
#include "platform/Log.h"
#include "support/FreshStores.h"
#include "support/ManualClock.h"
#include "support/TestHome.h"
#include "support/ui/FakeNotificationServer.h"
#include "support/ui/MainLoop.h"
#include "web/DesktopNotifications.h"

#include <gio/gio.h>
#include <pango/pango.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <tuple>

namespace quvo {
namespace {

using Server = test::FakeNotificationServer;
using Content = NotificationContent;
namespace fs = std::filesystem;

// Spelled out instead of calling L::t, so a change in what the English text comes out as fails the
// tests. It is the summary wherever the chat's name is held back.
const std::string kBrand = "Quvo R7";  // L::t("Quvo") in English

// Only the texts and the tag are set here; hidden, silent, away and sound keep WebNotification's
// defaults until a test changes them. An empty tag makes the id the notification's identity.
WebNotification message(std::string id, std::string title, std::string body, std::string tag = {}) {
  WebNotification n;
  n.id = std::move(id);
  n.title = std::move(title);
  n.body = std::move(body);
  n.tag = std::move(tag);
  return n;
}

// A parameterised case's name for the test list: its description with only letters and digits.
std::string caseName(const char* what) {
  // A comma and a space each become an underscore, so "full, locked" turns into "full__locked".
  // googletest wants unique names within a suite, so two descriptions must differ in more than
  // punctuation. The cast is needed because isalnum is undefined for negative char values.
  std::string name;
  for (const char* p = what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

// Asks the bus itself rather than the name's owner, so there is an answer even when nobody owns
// the name. A missing bus or a failed call also gives false, the same as an unowned name.
bool nameHasOwner(const char* name) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  // Blocks until the bus answers or the default timeout (-1) passes. Naming "(b)" as the reply
  // type makes GLib fail the call for a reply of another shape, so a non-null reply can be
  // unpacked without a further check.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  // Has to be a gboolean: g_variant_get writes an int-sized value for "b", which would overrun a
  // C++ bool.
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  // g_bus_get_sync hands out a reference that the caller owns, even though the connection itself
  // is shared.
  g_object_unref(bus);
  return owned;
}

// The sound side as a test sees it: what was asked and played; page sounds as the test says.
struct SoundsStandIn final : NotificationSoundHost {
  // The name is recorded before the lookup, so a test can tell that a sound was asked for even
  // when there was none. With files left unset every page sound is unknown.
  std::optional<std::string> pageSoundFile(const std::string& name) override {
    asked.push_back(name);
    return files ? files(name) : std::nullopt;
  }
  // An empty string is recorded too; it stands for the default sound.
  void playSound(const std::string& file) override { played.push_back(file); }

  std::function<std::optional<std::string>(const std::string&)> files;
  std::vector<std::string> asked;
  std::vector<std::string> played;
};

// The server is static and serves the tests of this fixture and of the suites derived from it,
// while the stores, the sounds and the notifier are new for each test. State set on the server
// therefore has to be put back in SetUp.
class NotifierTest : public ::testing::Test {
 protected:
  // Must come before the first server or notifier exists, since both connect to the session bus.
  // googletest runs it again for each derived suite.
  static void SetUpTestSuite() { test::usePrivateSessionBus(); }

  void SetUp() override {
    L::follow(m_prefs);
    // Made on first need rather than once per suite, because the authorization test destroys the
    // server to see what happens without one. The next test then gets a new one, in whatever order
    // they run.
    if (!s_server) s_server = std::make_unique<Server>();
    // The starting point has neither "body-markup" nor "sound": bodies arrive unescaped and can be
    // compared as plain text, and a test that needs more sets its own capabilities.
    server().setCapabilities({"actions", "body"});
    server().reset();
    // The tests change the preferences and the state after this point and expect the next post to
    // follow, so the notifier has to consult the stores at posting time and not keep values from
    // its construction.
    m_notifier = std::make_unique<Notifier>(std::make_unique<DesktopNotifications>(), m_sounds, m_prefs, m_state,
                                            m_accounts, m_clock);
    // A click becomes one string, such as "m1@main in Alice", and reminder clicks go into the same
    // list, so its size counts both kinds and its order is the order of arrival.
    m_notifier->signalClick().connect([this](const std::string& id, const std::string& account, const std::string& chat) {
      m_clicks.push_back(id + "@" + account + " in " + chat);
    });
    m_notifier->signalScheduledClick().connect([this](const std::string& id) { m_clicks.push_back("scheduled " + id); });
  }

  void TearDown() override {
    // The notifier goes first and the loop turns afterwards, so events still waiting find no
    // notifier to act on and cannot add to m_clicks.
    m_notifier.reset();
    // Notifications left by one test must not be clicked or closed in the next.
    test::spinUntil([] { return false; }, 0);
  }

  Server& server() { return *s_server; }
  Notifier& notifier() { return *m_notifier; }

  // Posts and gives what reached the server; none when nothing did.
  std::optional<Server::Notification> post(const WebNotification& n, const std::string& account = "main") {
    // The number of calls is compared because the last recorded call could come from an earlier
    // post. The loop is not turned in between, so this relies on the Notify call having reached
    // the server when post returns.
    const size_t before = server().notifyCalls().size();
    notifier().post(n, account);
    const auto calls = server().notifyCalls();
    if (calls.size() == before) return std::nullopt;
    return calls.back();
  }

  // Gives the number's id, which is what accounts, identifiers and clicks carry; the name appears
  // only in what the user reads.
  std::string addNumber(const std::string& name) { return m_accounts.add(name)->id; }

  static std::unique_ptr<Server> s_server;
  // The order of these members matters: m_stores is built from m_clock, the three references point
  // into m_stores, and m_notifier is given all of them.
  test::ManualClock m_clock;
  SoundsStandIn m_sounds;
  test::FreshStores m_stores{m_clock};
  Preferences& m_prefs = m_stores.prefs;
  AppState& m_state = m_stores.state;
  Accounts& m_accounts = m_stores.accounts;
  std::unique_ptr<Notifier> m_notifier;
  std::vector<std::string> m_clicks;
};

std::unique_ptr<Server> NotifierTest::s_server;

// ---- What a notification says ---------------------------------------------------------

struct ContentCase {
  // Serves twice: as the test's name through caseName and as the printed form of the parameter.
  const char* what;
  Content content;
  // hiddenChat belongs to the notification itself; the other three are application state. A hidden
  // chat that is not revealed is held back like a locked screen, a revealed one loses only its
  // name.
  bool locked, panic, hiddenChat, revealed;
  bool twoNumbers;
  bool fromSecond;  // posted by the second number rather than "main"
  std::string summary;
  std::string body;
};

// Without this googletest would print a failing parameter as raw bytes.
std::ostream& operator<<(std::ostream& os, const ContentCase& c) { return os << c.what; }

class NotifierContentTest : public NotifierTest, public ::testing::WithParamInterface<ContentCase> {};

// Compares the two texts exactly, then searches all fields for what those texts leave out, and
// last checks that the notifier's own record is complete although the server was told less.
TEST_P(NotifierContentTest, ShowsExactlyWhatTheRulesAllow) {
  const ContentCase& c = GetParam();
  std::string second;
  // Stays empty with a single number, so a case may set fromSecond only together with twoNumbers;
  // otherwise it would post for an account with an empty id.
  if (c.twoNumbers) second = addNumber("Work");
  const std::string account = c.fromSecond ? second : "main";
  m_prefs.notificationContent = c.content;
  m_state.locked = c.locked;
  m_state.panic = c.panic;
  m_state.hiddenChatsRevealed = c.revealed;
  WebNotification n = message("m1", "Alice Smith", "meet at 5 by the pier");
  n.hidden = c.hiddenChat;

  const auto shown = post(n, account);
  // Even the strictest case must post something: the rules change the words, they do not drop the
  // notification.
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->summary, c.summary);
  EXPECT_EQ(shown->body, c.body);
  // The category says what the notification is, never whose.
  EXPECT_EQ(shown->hint("category"), "im.received");

  // Nothing the rules hold back may reach the server in any field, and the hints, which
  // servers log and some show, carry neither the chat nor the number whatever the rules allow.
  const bool senderAllowed = c.summary.find("Alice") != std::string::npos;
  // What may be shown is read off the expected texts, so a case needs no extra flags. "sender
  // only" expects "Alice Smith" and "New message": the sender is allowed and "pier" must be
  // nowhere. "full, hidden chat revealed" is the reverse: "pier" may appear and "Alice" may not.
  const bool bodyAllowed = c.body.find("pier") != std::string::npos;
  // The application name, the icon and the action labels count as well, since a server can display
  // them next to the texts.
  std::string everything = shown->summary + "\n" + shown->body + "\n" + shown->appName + "\n" + shown->icon;
  for (const auto& action : shown->actions) everything += "\n" + action;
  // Collected apart from the rest because the hints face a stricter test below, one that also
  // applies when the sender or the body is allowed.
  std::string hints;
  for (const auto& [key, value] : shown->hints) hints += "\n" + key + "=" + value;
  everything += hints;
  if (!senderAllowed) {
    EXPECT_EQ(everything.find("Alice"), std::string::npos) << everything;
  }
  if (!bodyAllowed) {
    EXPECT_EQ(everything.find("pier"), std::string::npos) << everything;
  }
  // The account is the second number's id in the cases posted from it and "main" in the others, so
  // neither may occur inside a hint's key or value.
  for (const std::string& secret : {std::string("Alice"), std::string("pier"), account}) {
    EXPECT_EQ(hints.find(secret), std::string::npos) << secret << " in" << hints;
  }
  EXPECT_EQ(shown->hint("desktop-entry"), "app.quvo.Quvo");

  // What a click or a removal needs stays here, whatever was shown, and whether it shows
  // a name or the message.
  const std::string id = Notifier::identifier(n, account);
  // The key is computed again from the message and the account, as a later removal or replacement
  // would do it.
  ASSERT_EQ(notifier().delivered().count(id), 1u);
  // The fifth value, revealing, is true if either text gave something away. A revealed hidden chat
  // at full level shows the brand and the message, so it is true; at sender-only level it shows
  // the brand and "New message", so it is false.
  EXPECT_EQ(notifier().delivered().at(id), (Notifier::UserInfo{"m1", account, "Alice Smith", std::nullopt,
                                                               senderAllowed || bodyAllowed, c.hiddenChat}));
}

// Differs from "New message", the sender-only body, so a case also proves which of the two rules
// applied.
const std::string kGenericBody = "You have a new message";
const std::string kBody = "meet at 5 by the pier";

// The six flags are locked, panic, hiddenChat, revealed, twoNumbers and fromSecond. With two
// numbers the number's name follows the summary only while content may be shown: "two numbers,
// full, hidden chat revealed" gives the brand with "— Work", but "two numbers, locked" gives the
// brand alone, because the number's name is held back too.
INSTANTIATE_TEST_SUITE_P(
    Matrix, NotifierContentTest,
    ::testing::Values(
        ContentCase{"full", Content::full, false, false, false, false, false, false, "Alice Smith", kBody},
        ContentCase{"sender only", Content::senderOnly, false, false, false, false, false, false, "Alice Smith",
                    "New message"},
        ContentCase{"hidden setting", Content::hidden, false, false, false, false, false, false, kBrand,
                    kGenericBody},
        ContentCase{"full, locked", Content::full, true, false, false, false, false, false, kBrand, kGenericBody},
        ContentCase{"sender only, locked", Content::senderOnly, true, false, false, false, false, false, kBrand,
                    kGenericBody},
        ContentCase{"full, panic", Content::full, false, true, false, false, false, false, kBrand, kGenericBody},
        ContentCase{"sender only, panic", Content::senderOnly, false, true, false, false, false, false, kBrand,
                    kGenericBody},
        ContentCase{"hidden setting, panic", Content::hidden, false, true, false, false, false, false, kBrand,
                    kGenericBody},
        ContentCase{"full, hidden chat", Content::full, false, false, true, false, false, false, kBrand,
                    kGenericBody},
        ContentCase{"sender only, hidden chat", Content::senderOnly, false, false, true, false, false, false, kBrand,
                    kGenericBody},
        // Revealed hidden chats show the message as the setting allows, but never the
        // chat's name.
        ContentCase{"full, hidden chat revealed", Content::full, false, false, true, true, false, false, kBrand,
                    kBody},
        ContentCase{"sender only, hidden chat revealed", Content::senderOnly, false, false, true, true, false,
                    false, kBrand, "New message"},
        ContentCase{"hidden setting, hidden chat revealed", Content::hidden, false, false, true, true, false, false,
                    kBrand, kGenericBody},
        ContentCase{"full, locked, hidden chat revealed", Content::full, true, false, true, true, false, false,
                    kBrand, kGenericBody},
        ContentCase{"full, panic, hidden chat revealed", Content::full, false, true, true, true, false, false,
                    kBrand, kGenericBody},
        ContentCase{"two numbers, full, main", Content::full, false, false, false, false, true, false,
                    "Alice Smith — My WhatsApp", kBody},
        ContentCase{"two numbers, sender only, second", Content::senderOnly, false, false, false, false, true, true,
                    "Alice Smith — Work", "New message"},
        ContentCase{"two numbers, full, hidden chat revealed", Content::full, false, false, true, true, true, true,
                    kBrand + " — Work", kBody},
        ContentCase{"two numbers, locked", Content::full, true, false, false, false, true, true, kBrand,
                    kGenericBody},
        ContentCase{"two numbers, panic", Content::senderOnly, false, true, false, false, true, true, kBrand,
                    kGenericBody},
        ContentCase{"two numbers, hidden chat", Content::full, false, false, true, false, true, true, kBrand,
                    kGenericBody},
        ContentCase{"two numbers, hidden setting", Content::hidden, false, false, false, false, true, false, kBrand,
                    kGenericBody}),
    [](const auto& info) { return caseName(info.param.what); });

// The Notifications pane promises that while Quvo is locked or covered, notifications
// never show a name or a message, whatever the level chosen: every cover, every level, a
// hidden chat shown or not, a message and a reminder.
TEST_F(NotifierTest, NoCoverLetsANameOrAMessageThrough) {
  // raise gets a state with no cover on it and adds its own, so a combination such as Do Not
  // Disturb over a soft cover has to set both parts.
  struct Cover {
    const char* what;
    std::function<void(AppState&)> raise;
  };
  const std::vector<Cover> covers = {
      {"Hide Content Now", [](AppState& s) { s.addSoft(SoftReason::manual); }},
      {"idle", [](AppState& s) { s.addSoft(SoftReason::idle); }},
      {"another application in front", [](AppState& s) { s.addSoft(SoftReason::inactive); }},
      {"pointer away", [](AppState& s) { s.addSoft(SoftReason::mouseAway); }},
      {"Do Not Disturb", [](AppState& s) { s.dnd = true; }},
      {"Do Not Disturb over a soft cover", [](AppState& s) {
         s.dnd = true;
         s.addSoft(SoftReason::inactive);
       }},
      {"panic", [](AppState& s) { s.panic = true; }},
      {"locked", [](AppState& s) { s.locked = true; }},
  };
  // With two numbers a subtitle would be due, so a summary equal to the bare brand also proves
  // that the number's name is held back.
  addNumber("Work");
  // Gives each message an id of its own, so none replaces an earlier one and the lookup in
  // delivered() finds the entry just made. Eight covers, three levels and two hidden-chat settings
  // make 48 rounds of two messages and one reminder.
  int serial = 0;
  for (const Cover& cover : covers) {
    for (Content level : {Content::full, Content::senderOnly, Content::hidden}) {
      for (bool hiddenChatShown : {false, true}) {
        // Names the combination in a failure message, which the line number alone could not do
        // inside three loops.
        SCOPED_TRACE(std::string(cover.what) + ", level " + std::string(toString(level)) +
                     (hiddenChatShown ? ", hidden chats shown" : ""));
        // The state lives through the whole test, so the previous round's cover has to come off
        // first; otherwise it could do the hiding for a cover that does not work.
        m_state.locked = false;
        m_state.panic = false;
        m_state.dnd = false;
        m_state.clearSoft(false);
        m_state.hiddenChatsRevealed = hiddenChatShown;
        m_prefs.notificationContent = level;
        cover.raise(m_state);
        // Proves that the cover really took hold. At the hidden level the texts below would be the
        // same without one, and the round would pass for nothing.
        ASSERT_TRUE(m_state.covered());

        for (bool hiddenChat : {false, true}) {
          WebNotification n = message("m" + std::to_string(++serial), "Alice Smith", "meet at 5 by the pier");
          n.hidden = hiddenChat;
          const auto shown = post(n);
          ASSERT_TRUE(shown);
          EXPECT_EQ(shown->summary, kBrand);
          EXPECT_EQ(shown->body, kGenericBody);
          EXPECT_EQ(shown->hint("category"), "im.received");
          EXPECT_FALSE(notifier().delivered().at(Notifier::identifier(n, "main")).revealing);
        }
        // Carries a name and a text as the messages do; the reminder has a generic body of its
        // own, so it is checked apart from them.
        const ScheduledMessage reminder =
            ScheduledMessage::make("15551234567", "Alice Smith", "meet at 5", m_clock.now(), std::nullopt);
        notifier().postScheduled(reminder);
        ASSERT_TRUE(server().last());
        EXPECT_EQ(server().last()->summary, kBrand);
        EXPECT_EQ(server().last()->body, "A scheduled message is ready to send");
        EXPECT_FALSE(notifier().delivered().at("scheduled-" + reminder.id).revealing);
      }
    }
  }
  // Goes over all recorded calls and not just the ones compared above, so an additional
  // notification with a name or a message in it would be found too.
  for (const auto& call : server().notifyCalls()) {
    for (const char* secret : {"Alice", "pier", "meet", "Work"}) {
      EXPECT_EQ((call.summary + "\n" + call.body).find(secret), std::string::npos)
          << call.summary << " / " << call.body;
    }
  }
}

TEST_F(NotifierTest, EmptyTitleAndBodyFallBackInTheInterfaceLanguage) {
  // Full level, so the page's own texts would be shown if there were any. The missing title
  // becomes "WhatsApp" and not the brand, which is kept for names held back.
  m_prefs.notificationContent = Content::full;
  auto shown = post(message("m1", "", ""));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->summary, "WhatsApp");
  EXPECT_EQ(shown->body, "New message");
  EXPECT_EQ(shown->hint("category"), "im.received");

  // In Arabic both the sender-only body and full mode's fallback are the translation.
  L::load(m_prefs);
  // Changed under a running notifier: the next post must already use the new language.
  m_prefs.language = "ar";
  shown = post(message("m2", "", ""));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->body, "رسالة جديدة");
  m_prefs.notificationContent = Content::senderOnly;
  shown = post(message("m3", "Bob", "x"));
  ASSERT_TRUE(shown);
  // L::t is called here, after the switch, so it gives the Arabic text and not the English one.
  EXPECT_EQ(shown->body, L::t("New message"));
  // Actions are a flat list of key and label pairs. Only the labels are translated; the keys stay
  // the same in every language because a click comes back by its key.
  EXPECT_EQ(shown->actions, (std::vector<std::string>{"default", L::t("Open"), "open", L::t("Open")}));
}

TEST_F(NotifierTest, OneNumberNeverGetsASubtitleAndAnUnknownNumberNeither) {
  m_prefs.notificationContent = Content::full;
  // With one number there is nothing to tell apart, so the title stands alone.
  auto shown = post(message("m1", "Alice", "hi"), "main");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->summary, "Alice");
  addNumber("Work");
  // Two numbers exist now, so a subtitle would be due, but this id belongs to neither and there is
  // no name to show. The notification still goes out.
  shown = post(message("m2", "Alice", "hi"), "11111111-2222-4333-8444-555555555555");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->summary, "Alice");
}

TEST_F(NotifierTest, MarkupInPageTextArrivesAsText) {
  m_prefs.notificationContent = Content::full;
  // Tags, quotes and an ampersand in both texts, so that each character with a meaning in markup
  // is covered.
  const std::string title = "<b>Bob</b> & \"Co\"";
  const std::string body = "<i>hi</i> <a href=\"https://x.example\">click</a> & <img src=\"file:///etc/passwd\"/>";

  // A server that reads markup in the body gets it escaped; the summary is plain text by
  // the protocol and goes as it is.
  server().setCapabilities({"actions", "body", "body-markup", "body-hyperlinks", "body-images"});
  // The summary must not be escaped even here: a server would show the entities as they are.
  auto shown = post(message("m1", title, body));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->summary, title);
  EXPECT_EQ(shown->body,
            "&lt;i&gt;hi&lt;/i&gt; &lt;a href=&quot;https://x.example&quot;&gt;click&lt;/a&gt; &amp; "
            "&lt;img src=&quot;file:///etc/passwd&quot;/&gt;");
  // What a markup-reading server renders is the page's text, character for character.
  gchar* text = nullptr;
  // ASSERT, because text is filled in only when parsing succeeds and is turned into a string on
  // the next line.
  ASSERT_TRUE(pango_parse_markup(shown->body.c_str(), -1, 0, nullptr, &text, nullptr, nullptr));
  EXPECT_EQ(std::string(text), body);
  g_free(text);

  // A server that shows the body as plain text gets it unchanged.
  server().setCapabilities({"actions", "body"});
  // The same notifier posts before and after the change, so whether to escape has to follow the
  // server's present capabilities.
  shown = post(message("m2", title, body));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->body, body);

  // Broken UTF-8 (from a page or a damaged number name) still makes a notification.
  addNumber("W\xffrk");
  // The byte ff never occurs in UTF-8, and c3 opens a two-byte character that the plain "i" after
  // it cannot finish. Only the bad byte is replaced and the "i" survives. D-Bus accepts valid
  // UTF-8 only, so the repair has to come before sending.
  shown = post(message("m3", "Al\xffice", "h\xc3i"));
  ASSERT_TRUE(shown);
  // The damaged name belongs to the other number. Adding it made a second number, which is why
  // main's name now follows the title.
  EXPECT_EQ(shown->summary, "Al\uFFFDice — My WhatsApp");
  EXPECT_EQ(shown->body, "h\uFFFDi");
  EXPECT_EQ(notifier().delivered().size(), 3u);
}

// ---- Off, paused ------------------------------------------------------------------------

TEST_F(NotifierTest, OffAndPausedPostNothingAndThePauseEndsAtItsTime) {
  // A blocked post makes no Notify call at all, which the helper reports as an empty result.
  m_prefs.notificationsEnabled = false;
  EXPECT_FALSE(post(message("m1", "Alice", "hi")));

  m_prefs.notificationsEnabled = true;
  // The pause blocks while the clock is before this time. After 59.5 seconds half a second is left
  // and m3 is dropped; after another 0.5 the two are equal and m4 goes through.
  m_prefs.notificationsPausedUntil = m_clock.now() + 60;
  EXPECT_FALSE(post(message("m2", "Alice", "hi")));
  m_clock.advance(59.5);
  EXPECT_FALSE(post(message("m3", "Alice", "hi")));
  m_clock.advance(0.5);
  EXPECT_TRUE(post(message("m4", "Alice", "hi"))) << "a pause ending now no longer blocks";
  // Only m4 is there: what came while notifications were off or paused is dropped and not
  // delivered later.
  EXPECT_EQ(notifier().delivered().size(), 1u);
}

// ---- Sounds -------------------------------------------------------------------------------

struct SoundCase {
  // Used as the test's name and as its printed form, as in ContentCase.
  const char* what;
  bool soundOn, silent, away, locked;
  std::string pageSound;        // what the page names
  std::string soundSetting;     // notificationSoundName
  bool serverPlaysSounds;       // the server offers "sound"
  std::string soundFileHint;    // expected "sound-file", relative to the sound folder; "" for none
  bool suppressed;              // expected "suppress-sound"
  std::optional<std::string> playedHere;  // what Quvo plays itself (relative; "" = default)
};

std::ostream& operator<<(std::ostream& os, const SoundCase& c) { return os << c.what; }

class NotifierSoundTest : public NotifierTest, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(NotifierSoundTest, SoundsFollowTheRulesApartFromTheContent) {
  const SoundCase& c = GetParam();
  m_prefs.notificationSound = c.soundOn;
  m_prefs.notificationSoundName = c.soundSetting;
  m_state.locked = c.locked;
  // This one capability decides who plays: with it the server is given a file, without it Quvo
  // plays the sound and tells the server to keep quiet.
  server().setCapabilities(c.serverPlaysSounds ? std::set<std::string>{"actions", "body", "sound"}
                                               : std::set<std::string>{"actions", "body"});
  // Answers are paths relative to the sound folder. "message" is a good one, "sneaky" climbs out
  // of the folder and must be refused in favour of the setting, and any other name is unknown.
  m_sounds.files = [](const std::string& name) -> std::optional<std::string> {
    if (name == "message") return "Quvo R7-message.wav";
    if (name == "sneaky") return "../../.bashrc";
    return std::nullopt;
  };
  const std::vector<std::string>& asked = m_sounds.asked;
  const std::vector<std::string>& played = m_sounds.played;

  WebNotification n = message("m1", "Alice", "hi");
  n.silent = c.silent;
  n.away = c.away;
  n.sound = c.pageSound;
  const auto shown = post(n);
  // Sound rules never stop the notification itself; a silent one is still posted.
  ASSERT_TRUE(shown);

  const fs::path folder = NotificationSounds::folder();
  if (c.soundFileHint.empty()) {
    EXPECT_FALSE(shown->hasHint("sound-file")) << shown->hint("sound-file");
  } else {
    // The server gets the full path, although the page's answer and the table hold only the part
    // below the folder.
    EXPECT_EQ(shown->hint("sound-file"), (folder / c.soundFileHint).string());
  }
  // Set in two situations: when nothing should sound, and when Quvo plays the sound itself and the
  // server would add a second one. An absent hint reads as "".
  EXPECT_EQ(shown->hint("suppress-sound"), c.suppressed ? "true" : "");
  if (c.playedHere) {
    ASSERT_EQ(played.size(), 1u);
    // An empty value is compared as it is: joined to the folder it would become the folder's own
    // path and no longer mean the default sound.
    EXPECT_EQ(played[0], c.playedHere->empty() ? std::string() : (folder / *c.playedHere).string());
  } else {
    // The streamed value is evaluated only when the check fails, and then there is a first
    // element.
    EXPECT_TRUE(played.empty()) << played[0];
  }
  // A silent message sounds after all when away is set: with sound on, silent and away it is true.
  // With sound off, away does not help. The lock has no part in it.
  const bool sounds = c.soundOn && (!c.silent || c.away);
  if (sounds) {
    // The question is asked exactly once, even when the page names no sound and the name is empty.
    EXPECT_EQ(asked, std::vector<std::string>{c.pageSound}) << "the page's sound is asked for first";
  } else {
    EXPECT_TRUE(asked.empty());
  }
}

// The flags are soundOn, silent, away and locked, followed by the page's sound, the setting and
// whether the server plays. The page's sound goes first and the setting is the fallback: "nope" is
// unknown, so "Glass" gives "Quvo R7-Glass.wav". "Default" names no file, which leaves the choice
// to the server.
INSTANTIATE_TEST_SUITE_P(
    Rules, NotifierSoundTest,
    ::testing::Values(
        SoundCase{"page sound", true, false, false, false, "message", "Glass", true, "Quvo R7-message.wav", false,
                  std::nullopt},
        SoundCase{"unknown page sound falls to the setting", true, false, false, false, "nope", "Glass", true,
                  "Quvo R7-Glass.wav", false, std::nullopt},
        SoundCase{"page file outside the sound folder is refused", true, false, false, false, "sneaky", "Glass",
                  true, "Quvo R7-Glass.wav", false, std::nullopt},
        SoundCase{"default setting leaves the server's sound", true, false, false, false, "", "Default", true, "",
                  false, std::nullopt},
        SoundCase{"locked still sounds", true, false, false, true, "message", "Default", true,
                  "Quvo R7-message.wav", false, std::nullopt},
        SoundCase{"silent", true, true, false, false, "message", "Glass", true, "", true, std::nullopt},
        SoundCase{"silent but away", true, true, true, false, "message", "Glass", true, "Quvo R7-message.wav",
                  false, std::nullopt},
        SoundCase{"sound off", false, false, true, false, "message", "Glass", true, "", true, std::nullopt},
        SoundCase{"server without sounds: Quvo plays the file", true, false, false, false, "message", "Glass",
                  false, "", true, std::string("Quvo R7-message.wav")},
        SoundCase{"server without sounds: Quvo plays the default", true, false, false, false, "", "Default", false,
                  "", true, std::string()},
        SoundCase{"server without sounds, silent", true, true, false, false, "message", "Glass", false, "", true,
                  std::nullopt}),
    [](const auto& info) { return caseName(info.param.what); });

TEST_F(NotifierTest, WithoutThePageSoundSeamTheSettingDecides) {
  // m_sounds.files is left unset here, so "message" is asked for and not found, and the setting's
  // "Tink" is used.
  server().setCapabilities({"actions", "body", "sound"});
  m_prefs.notificationSoundName = "Tink";
  WebNotification n = message("m1", "Alice", "hi");
  n.sound = "message";
  const auto shown = post(n);
  ASSERT_TRUE(shown);
  const fs::path file = NotificationSounds::folder() / "Quvo R7-Tink.wav";
  EXPECT_EQ(shown->hint("sound-file"), file.string());
  EXPECT_TRUE(fs::is_regular_file(file)) << "the server is pointed at a file that exists";
}

// ---- Identifiers, replacement, removal ----------------------------------------------------

TEST_F(NotifierTest, IdentifiersFollowTagThenIdWithTheNumberInFront) {
  // Each row is account, tag, id and the expected identifier. A tag wins over the id, and "main"
  // is the one account here without a prefix, so "X" with tag "g1" gives "X|tag-g1" and main gives
  // "tag-g1".
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases = {
      {"main", "g1", "m1", "tag-g1"},
      {"main", "", "m1", "m1"},
      {"X", "", "m1", "X|m1"},
      {"X", "g1", "m1", "X|tag-g1"},
  };
  for (const auto& [account, tag, id, expected] : cases) {
    EXPECT_EQ(Notifier::identifier(message(id, "t", "b", tag), account), expected);
  }
}

TEST_F(NotifierTest, SameTagReplacesInsteadOfStackingPerNumber) {
  m_prefs.notificationContent = Content::full;
  const std::string work = addNumber("Work");
  // All three carry the same tag and title; only the number differs for the third.
  const auto first = post(message("m1", "Family", "one", "g1"));
  const auto second = post(message("m2", "Family", "two", "g1"));
  const auto other = post(message("m3", "Family", "three", "g1"), work);
  ASSERT_TRUE(first && second && other);
  // The notifier has to remember the server's id for "tag-g1" and send it along, so that the
  // server changes the notification in place and keeps its id.
  EXPECT_EQ(second->replacesID, first->id);
  EXPECT_EQ(second->id, first->id);
  // In the protocol 0 asks for a new notification.
  EXPECT_EQ(other->replacesID, 0u) << "another number's tag is another notification";
  EXPECT_NE(other->id, first->id);

  const auto shown = server().shown();
  // Three posts, but two on the screen: the second took the first one's place.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown.at(first->id).body, "two");
  EXPECT_EQ(notifier().delivered().at("tag-g1").id, "m2") << "the click opens the newest message";
  EXPECT_EQ(notifier().delivered().count(work + "|tag-g1"), 1u);
}

TEST_F(NotifierTest, RemovalsTakeOnlyTheirNumbersAndChats) {
  const std::string work = addNumber("Work");
  ScheduledMessage reminder = ScheduledMessage::make("15551234567", "Mom", "call", m_clock.now(), std::nullopt);
  // Alice and Bob exist under both numbers, so a removal that looked at the chat's name alone
  // would take too much.
  const auto mainA = post(message("m1", "Alice", "hi"));
  const auto mainB = post(message("m2", "Bob", "hi", "g"));
  const auto workA = post(message("m3", "Alice", "hi"), work);
  const auto workB = post(message("m4", "Bob", "hi"), work);
  notifier().postScheduled(reminder);
  ASSERT_TRUE(mainA && mainB && workA && workB);
  ASSERT_EQ(notifier().delivered().size(), 5u);

  // An empty set must not be read as "no restriction", which would clear the whole number.
  notifier().removeChats({}, work);
  EXPECT_TRUE(server().closeCalls().empty()) << "an empty set removes nothing";

  // "Carol" has no notification and is passed over. Main's Alice stays because the call is for the
  // other number.
  notifier().removeChats({"Alice", "Carol"}, work);
  EXPECT_EQ(server().closeCalls(), std::vector<std::uint32_t>{workA->id});

  server().clearCalls();
  notifier().removeMessages("main");
  auto closed = server().closeCalls();
  // Sorted because the order of removal is not part of the rule. The expected pair is written in
  // posting order and so relies on the server giving out rising ids.
  std::sort(closed.begin(), closed.end());
  EXPECT_EQ(closed, (std::vector<std::uint32_t>{mainA->id, mainB->id})) << "the reminder stays";
  // Read without turning the loop: the notifier's own list is up to date as soon as the call
  // returns, while the server may still be handling the closes.
  std::set<std::string> left;
  for (const auto& [id, info] : notifier().delivered()) left.insert(id);
  EXPECT_EQ(left, (std::set<std::string>{work + "|m4", "scheduled-" + reminder.id}));

  // One the user dismissed is gone from the server already and is not asked for again.
  ASSERT_TRUE(test::spinUntil([&] { return server().shown().size() == 2; }));
  // Now the closing starts at the server, and the notifier learns of it through a signal, which
  // needs the loop to turn. Only the reminder is left afterwards.
  server().dismiss(workB->id);
  ASSERT_TRUE(test::spinUntil([&] { return notifier().delivered().size() == 1; }));
  server().clearCalls();
  // Both ways of removal are tried on the dismissed notification, by number and by chat; neither
  // may send a close for an id that is no longer shown.
  notifier().removeMessages(work);
  notifier().removeChats({"Bob"}, work);
  EXPECT_TRUE(server().closeCalls().empty());
}

TEST_F(NotifierTest, RemovingAllTakesEveryNumbersMessagesAndTheReminders) {
  const std::string work = addNumber("Work");
  ScheduledMessage reminder = ScheduledMessage::make("15551234567", "Mom", "call", m_clock.now(), std::nullopt);
  const auto fromMain = post(message("m1", "Alice", "hi"));
  const auto fromWork = post(message("m2", "Bob", "hi"), work);
  notifier().postScheduled(reminder);
  ASSERT_TRUE(fromMain && fromWork);
  ASSERT_EQ(notifier().delivered().size(), 3u);
  server().clearCalls();
  // Unlike removeMessages, this does not stop at one number and takes the reminder too, which
  // makes three closes.
  notifier().removeAll();
  EXPECT_TRUE(notifier().delivered().empty());
  EXPECT_EQ(server().closeCalls().size(), 3u) << "each one is closed on the server too";
}

// When the lock or panic comes, every notification that names a chat or quotes a message
// (or names a reminder's addressee) goes from the screen; those that show nothing stay.
// When shown hidden chats are hidden again, their notifications that quote a message go.
TEST_F(NotifierTest, WithdrawingTakesExactlyWhatShowsAChat) {
  // Six notifications are posted at different levels: Alice with name and text, a hidden chat with
  // its text, Bob with his name only, a hidden chat with nothing, Carol with nothing, and a
  // reminder with its addressee.
  m_prefs.notificationContent = Content::full;
  m_state.hiddenChatsRevealed = true;
  WebNotification hiddenShown = message("m3", "Secret", "the hidden chat's message");
  hiddenShown.hidden = true;
  const auto named = post(message("m1", "Alice", "hi"));
  const auto shownHidden = post(hiddenShown);
  // The setting changes between the posts and is back at full when the withdrawing starts. What
  // counts is what each notification showed when it was posted, not what the setting allows now.
  m_prefs.notificationContent = Content::senderOnly;
  WebNotification hiddenNameless = message("m4", "Secret", "not shown");
  hiddenNameless.hidden = true;
  const auto nameOnly = post(message("m2", "Bob", "not shown"));
  const auto nameless = post(hiddenNameless);  // "Quvo", "New message"
  m_prefs.notificationContent = Content::hidden;
  const auto generic = post(message("m5", "Carol", "not shown"));
  m_prefs.notificationContent = Content::full;
  const ScheduledMessage reminder = ScheduledMessage::make("15551234567", "Mom", "call", m_clock.now(), std::nullopt);
  notifier().postScheduled(reminder);
  const auto label = server().last();
  ASSERT_TRUE(named && shownHidden && nameOnly && nameless && generic && label);
  // Waits until the server has all six, so that the counts after the closes start from a known
  // number.
  ASSERT_TRUE(test::spinUntil([&] { return server().shown().size() == 6; }));

  // The nameless one also comes from a hidden chat but shows neither name nor message, so it
  // stays.
  notifier().withdrawHiddenChats();
  EXPECT_EQ(server().closeCalls(), std::vector<std::uint32_t>{shownHidden->id});

  server().clearCalls();
  // The hidden chat's message was already taken by the previous call and must not be closed twice.
  // That leaves three to close, and two of the six remain.
  notifier().withdrawRevealing();
  auto closed = server().closeCalls();
  std::sort(closed.begin(), closed.end());
  std::vector<std::uint32_t> expected = {named->id, nameOnly->id, label->id};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(closed, expected);
  ASSERT_TRUE(test::spinUntil([&] { return server().shown().size() == 2; }));
  EXPECT_EQ(server().shown().count(nameless->id), 1u);
  EXPECT_EQ(server().shown().count(generic->id), 1u);

  // A notification replaced in place by one that shows nothing is no longer taken.
  const auto before = post(message("m6", "Dan", "hi", "g"));
  // With the lock on, the same tag replaces the entry, and its revealing mark has to become false
  // along with the texts. If the old mark stayed, the withdrawal below would take a notification
  // that shows nothing.
  m_state.locked = true;
  const auto after = post(message("m7", "Dan", "hi again", "g"));
  ASSERT_TRUE(before && after);
  EXPECT_EQ(after->replacesID, before->id);
  server().clearCalls();
  notifier().withdrawRevealing();
  EXPECT_TRUE(server().closeCalls().empty());
}

// ---- Reminders ----------------------------------------------------------------------------

TEST_F(NotifierTest, RemindersSayWhatTheLockAllowsAndIgnoreTheNotificationSettings) {
  // Each of the three settings would stop or silence a message; the reminder must come through all
  // of them.
  m_prefs.notificationsEnabled = false;
  m_prefs.notificationsPausedUntil = m_clock.now() + 600;
  m_prefs.notificationSound = false;
  server().setCapabilities({"actions", "body", "sound"});
  const std::string work = addNumber("Work");
  // The "<" in the name stays as it is in the body below because the server has not announced
  // "body-markup".
  ScheduledMessage m = ScheduledMessage::make("15551234567", "Mom <3", "call", m_clock.now(), work);

  notifier().postScheduled(m);
  auto shown = server().last();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->summary, "Scheduled message ready — From Work");
  EXPECT_EQ(shown->body, "To Mom <3 — click to open it, then press Send");
  EXPECT_FALSE(shown->hasHint("suppress-sound")) << "reminders always sound";
  EXPECT_FALSE(shown->hasHint("sound-file"));
  // No message, account or chat is recorded, only the reminder's id, which is all its click
  // reports. It counts as revealing because it names the addressee.
  EXPECT_EQ(notifier().delivered().at("scheduled-" + m.id),
            (Notifier::UserInfo{std::nullopt, std::nullopt, std::nullopt, m.id, true, false}));

  m.account = std::nullopt;  // none stands for "main"
  notifier().postScheduled(m);
  EXPECT_EQ(server().last()->summary, "Scheduled message ready — From My WhatsApp");
  // The identifier comes from the reminder's id alone, so a different account does not make a
  // second notification.
  EXPECT_EQ(server().last()->replacesID, shown->id) << "the same reminder replaces itself";

  m.account = "33333333-2222-4333-8444-555555555555";
  notifier().postScheduled(m);
  EXPECT_EQ(server().last()->summary, "Scheduled message ready") << "an unknown number has no subtitle";

  // The first round is locked only, the second panic only, since each assignment also clears the
  // other flag. The account goes back to a known number, so a missing subtitle comes from the
  // block and not from an unknown id.
  for (int blocked = 0; blocked < 2; ++blocked) {
    m_state.locked = blocked == 0;
    m_state.panic = blocked == 1;
    m.account = work;
    notifier().postScheduled(m);
    EXPECT_EQ(server().last()->summary, kBrand);
    EXPECT_EQ(server().last()->body, "A scheduled message is ready to send");
  }
}

// The reminder's texts follow the interface language like every other text.
TEST_F(NotifierTest, ReminderTextsAreInTheInterfaceLanguage) {
  L::load(m_prefs);
  // Set after the notifier was built, so the texts have to be looked up when the reminder is
  // posted.
  m_prefs.language = "ar";
  const ScheduledMessage m = ScheduledMessage::make("15551234567", "Mom", "call", m_clock.now(), std::nullopt);
  struct Case {
    bool locked;
    const char* body;
  };
  // The free text has the addressee's name in the middle of the sentence, so the translation must
  // keep the place for it; the locked one has no name to fill in.
  for (const Case& c : {Case{false, "إلى Mom — انقر لفتحها، ثم اضغط إرسال"}, Case{true, "رسالة مجدولة جاهزة للإرسال"}}) {
    m_state.locked = c.locked;
    notifier().postScheduled(m);
    ASSERT_TRUE(server().last());
    EXPECT_EQ(server().last()->body, c.body) << (c.locked ? "locked" : "free");
  }
}

// ---- Clicks -------------------------------------------------------------------------------

TEST_F(NotifierTest, ClicksComeBackOnTheMainLoopWithMessageNumberAndReminder) {
  const std::string work = addNumber("Work");
  // Has both a tag and an id: the tag makes the identifier, but the click has to report the id
  // "m1".
  const auto fromWork = post(message("m1", "Alice", "hi", "g1"), work);
  WebNotification hiddenChat = message("m2", "Bob", "hi");
  hiddenChat.hidden = true;
  const auto fromMain = post(hiddenChat);
  ScheduledMessage reminder = ScheduledMessage::make("15551234567", "Mom", "call", m_clock.now(), std::nullopt);
  notifier().postScheduled(reminder);
  const auto forReminder = server().last();
  ASSERT_TRUE(fromWork && fromMain && forReminder);
  EXPECT_EQ(fromWork->actions, (std::vector<std::string>{"default", "Open", "open", "Open"}));

  // The server closes a clicked notification right after the click; the click still
  // carries its message and number.
  server().invoke(fromWork->id, "default");
  ASSERT_TRUE(test::spinUntil([&] { return m_clicks.size() == 1; }));
  EXPECT_EQ(m_clicks[0], "m1@" + work + " in Alice");
  // The entry goes only after the click has been read, because the message, number and chat come
  // from it.
  EXPECT_TRUE(test::spinUntil([&] { return notifier().delivered().count(work + "|tag-g1") == 0; }))
      << "the server's close lets go of it";

  // The visible button counts the same, also on a server that keeps the notification. A
  // hidden chat's click finds its chat although the server never saw its name.
  EXPECT_EQ(fromMain->summary, kBrand);
  // This one stays both on the server and in delivered(), which the removal further down needs.
  server().invoke(fromMain->id, "open", false);
  ASSERT_TRUE(test::spinUntil([&] { return m_clicks.size() == 2; }));
  EXPECT_EQ(m_clicks[1], "m2@main in Bob");

  server().invoke(forReminder->id, "default");
  ASSERT_TRUE(test::spinUntil([&] { return m_clicks.size() == 3; }));
  // Reported through the separate scheduled signal, with the reminder's id only.
  EXPECT_EQ(m_clicks[2], "scheduled " + reminder.id);

  // A click on something Quvo took away, or an action it never offered, does nothing.
  notifier().removeMessages("main");
  // The entry is gone, so the click has no message to name. The id 999 was not given out by any
  // post in this test.
  server().invoke(fromMain->id, "default");
  server().invoke(999, "default");
  // A fixed wait, because nothing is expected to happen and there is no condition to wait for.
  test::spinFor(0.2);
  EXPECT_EQ(m_clicks.size(), 3u);
}

TEST_F(NotifierTest, ClickHandledAfterTheNotifierIsGoneDoesNothing) {
  const auto shown = post(message("m1", "Alice", "hi"));
  ASSERT_TRUE(shown);
  // Two flags for the two stages of a click: received is set when the activation has been read,
  // called when the application hears of it.
  bool called = false;
  bool received = false;
  notifier().signalClick().connect([&](const std::string&, const std::string&, const std::string&) { called = true; });
  // Connected after the notifier's own handler, so this runs right after it has read the
  // click and queued the application's callback.
  notifier().server().signalActivated().connect([&](const std::string&) { received = true; });
  server().invoke(shown->id, "default");
  ASSERT_TRUE(test::spinUntil([&] { return received; }));
  EXPECT_FALSE(called) << "the application's callback waits for a later turn";
  // Destroyed while the callback is still queued. The loop turning afterwards must find it
  // dropped, or it would run for a notifier that no longer exists.
  m_notifier.reset();
  test::spinFor(0.1);
  EXPECT_FALSE(called);
}

// ---- Server check -------------------------------------------------------------------------

TEST_F(NotifierTest, AuthorizationChecksOnceAndLogsWhenNoServerAnswers) {
  std::vector<std::string> log;
  // Collects the log lines in a local list; the sink is taken off again at the end, before the
  // list goes away.
  Log::setSink([&](const std::string& line) { log.push_back(line); });

  notifier().requestAuthorization();
  EXPECT_TRUE(notifier().requested());
  test::spinFor(0.2);
  // A server that answers leaves no line in the log. The streamed front() is evaluated only on
  // failure, when the list has an element.
  EXPECT_TRUE(log.empty()) << log.front();

  // Takes the server off the bus for the rest of this test; SetUp makes a new one for the next.
  s_server.reset();
  ASSERT_TRUE(test::spinUntil([] { return !nameHasOwner("org.freedesktop.Notifications"); }));
  // The same notifier again: it has already asked, so it must stay quiet although a new check
  // would fail now.
  notifier().requestAuthorization();
  test::spinFor(0.2);
  EXPECT_TRUE(log.empty()) << "asked once per run";

  // Whether the check was made is kept per notifier, so a new one asks again and meets the missing
  // server.
  auto fresh = std::make_unique<Notifier>(std::make_unique<DesktopNotifications>(), m_sounds, m_prefs, m_state,
                                          m_accounts, m_clock);
  fresh->requestAuthorization();
  ASSERT_TRUE(test::spinUntil([&] { return !log.empty(); }));
  EXPECT_TRUE(log[0].starts_with("Quvo: notification authorization failed: ")) << log[0];
  // Longer than the prefix, so the line also gives a reason. Its wording is left open.
  EXPECT_GT(log[0].size(), std::string("Quvo: notification authorization failed: ").size());

  // Posting without a server is attempted and lost quietly.
  fresh->post(message("m1", "Alice", "hi"), "main");
  // A failed post leaves no entry, so later removals and clicks have nothing to refer to.
  EXPECT_TRUE(fresh->delivered().empty());
  Log::setSink({});
}

}  // namespace
}  // namespace quvo
