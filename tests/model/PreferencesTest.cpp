/*
 * Checks how settings are read, written, migrated and carried over a restart, using a real store
 * in a folder of the test's own. Most tests take the same path: plant a raw value in the store,
 * reopen store and settings with restart(), read the typed setting, then look at the raw value
 * again. The settings work on the store they were built from, so the store must outlive them. A
 * reference to the settings is good only until the next prefs() or restart(), and one to the store
 * until the next restart().
 */
#include "model/Preferences.h"
#include "platform/Log.h"
#include "platform/Uuid.h"
#include "support/ManualClock.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace quvo {
namespace {

namespace fs = std::filesystem;

class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite and test name together give each fixture test its own folder, and clearing it drops
    // what an earlier run left, so every test begins as a first start.
    m_folder = test::testHome() / "prefs" / (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(m_folder);
  }
  // Opened on first use and then kept until restart(), so a test can plant values before any
  // settings exist, and the settings built later read from this same object.
  Defaults& defaults() {
    if (!m_defaults) m_defaults = std::make_unique<Defaults>(m_folder);
    return *m_defaults;
  }
  // Replaces the settings on every call, which ends references from earlier calls. The new object
  // is built before the assignment destroys the old one, so both briefly use the store. The
  // default language list is fixed to English so that results don't depend on the machine.
  Preferences& prefs(std::vector<std::string> languages = {"en_US.UTF-8"}) {
    m_prefs = std::make_unique<Preferences>(defaults(), std::move(languages));
    return *m_prefs;
  }
  // Closes and reopens everything, as a new start of the program does.
  Preferences& restart(std::vector<std::string> languages = {"en_US.UTF-8"}) {
    // The settings go first because they were built on the store destroyed by the next line.
    // prefs() then opens the folder again, so a value is seen only if it was stored, not because
    // an old object still held it.
    m_prefs.reset();
    m_defaults.reset();
    return prefs(std::move(languages));
  }

  fs::path m_folder;
  // Members are destroyed in reverse order, so declaring the store before the settings also keeps
  // it alive long enough when a test ends.
  std::unique_ptr<Defaults> m_defaults;
  std::unique_ptr<Preferences> m_prefs;
};

TEST_F(PreferencesTest, FirstStartHasTheDefaultsAndWritesOnlySaltAndCategories) {
  Preferences& p = prefs();
  // This is the complete key list, so a setting that wrote its default at start would fail here.
  // Defaults are meant to come from the code until the user assigns something.
  EXPECT_EQ(defaults().keys(), (std::vector<std::string>{"categories", "categoriesVersion", "hiddenChatSalt"}));
  EXPECT_EQ(defaults().object("categories"),
            DefaultsValue::textList({"avatars", "media", "messages", "names", "previews", "status"}));
  EXPECT_EQ(defaults().object("categoriesVersion"), DefaultsValue(std::int64_t{2}));
  EXPECT_EQ(defaults().object("hiddenChatSalt"), DefaultsValue(p.hiddenChatSalt));
  EXPECT_TRUE(Uuid::canonical(p.hiddenChatSalt).has_value());
  EXPECT_EQ(*Uuid::canonical(p.hiddenChatSalt), p.hiddenChatSalt) << "upper-case canonical form";

  EXPECT_TRUE(p.privacyEnabled());
  EXPECT_EQ(p.categories(), presetCategories(PrivacyPreset::strict));
  EXPECT_EQ(p.blurStrength(), 8.0);
  EXPECT_EQ(p.hoverDelay(), 150.0);
  EXPECT_EQ(p.peekKey(), PeekKey::control);
  EXPECT_EQ(p.idleSeconds(), 90);
  EXPECT_EQ(p.panicKeyCode(), 14);
  EXPECT_EQ(p.panicModifiers(), 0x1C0000u);
  EXPECT_EQ(p.panicDisplay(), "Ctrl+Alt+Super+E");
  EXPECT_EQ(p.panicAction(), PanicAction::cover);
  EXPECT_EQ(p.notificationContent(), NotificationContent::senderOnly);
  EXPECT_EQ(p.language(), "en");
  EXPECT_EQ(p.floatingEyeY(), 0.42);
  EXPECT_EQ(p.wallpaperColor(), "#0B141A");
  EXPECT_EQ(p.wallpaperGradient(), "aurora");
  EXPECT_EQ(p.quickReplies(), Preferences::quickEN());
  EXPECT_EQ(p.notificationSoundName(), "Default");
  EXPECT_TRUE(p.hiddenChatHashes().empty());
  EXPECT_TRUE(p.scheduledMessages().empty());
  EXPECT_EQ(p.activePreset(), PrivacyPreset::strict);
}

TEST_F(PreferencesTest, SaltIsMadeOnceAndSurvivesRestarts) {
  // Taken as a copy, not a reference, since the field belongs to an object that restart()
  // destroys.
  const std::string salt = prefs().hiddenChatSalt;
  EXPECT_EQ(restart().hiddenChatSalt, salt);
  EXPECT_EQ(restart().hiddenChatSalt, salt);

  // A number stored in its place reads as its decimal text and is kept.
  defaults().set("hiddenChatSalt", DefaultsValue(std::int64_t{12345}));
  EXPECT_EQ(restart().hiddenChatSalt, "12345");
  EXPECT_EQ(defaults().object("hiddenChatSalt"), DefaultsValue(std::int64_t{12345}));
}

// A stored list with items of another kind, or a salt of a kind no salt has: what can be
// used is used, and the stored value is kept aside once (not again on every start), so the
// next assignment loses nothing. Hidden chats above all stay hidden.
TEST_F(PreferencesTest, UnusableListsAndSaltAreKeptAsideOnceAndCostOnlyWhatIsBad) {
  using List = DefaultsValue::List;
  // The comma is left out while the output is empty, so {"fp-a", "fp-b"} gives "fp-a,fp-b" and an
  // empty list gives "".
  auto joined = [](const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) out += (out.empty() ? "" : ",") + t;
    return out;
  };
  struct Case {
    const char* key;
    DefaultsValue stored;
    std::function<std::string(Preferences&)> read;
    std::string expected;
  };
  // A mixed list keeps its good items in their order, while a bare text in place of a list has
  // nothing to use and reads as empty. The new salt can't be known beforehand, so its row only
  // asks whether it is a canonical UUID: true becomes "1".
  const std::vector<Case> cases = {
      {"hiddenChatHashes", DefaultsValue(List{DefaultsValue("fp-a"), DefaultsValue(7), DefaultsValue("fp-b")}),
       [&](Preferences& p) { return joined(p.hiddenChatHashes()); }, "fp-a,fp-b"},
      {"hiddenChatHashes", DefaultsValue("fp-a"), [&](Preferences& p) { return joined(p.hiddenChatHashes()); }, ""},
      {"quickReplies", DefaultsValue(List{DefaultsValue("Hi"), DefaultsValue(DefaultsValue::Dict{})}),
       [&](Preferences& p) { return joined(p.quickReplies()); }, "Hi"},
      {"hiddenChatSalt", DefaultsValue(List{DefaultsValue("S")}),
       [](Preferences& p) { return std::to_string(Uuid::canonical(p.hiddenChatSalt).has_value()); }, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    defaults().set(c.key, c.stored);
    const std::string aside = std::string(c.key) + ".unreadable";
    // Two rows share the name "hiddenChatHashes.unreadable", so it is cleared to make sure that
    // what is found there after the restart comes from this row.
    defaults().remove(aside);
    EXPECT_EQ(c.read(restart()), c.expected);
    EXPECT_EQ(defaults().object(aside), c.stored) << "kept aside as it was";
    EXPECT_EQ(c.read(restart()), c.expected);
    EXPECT_FALSE(defaults().contains(aside + "-2")) << "kept again on the next start";
    defaults().remove(aside);
  }
  // The salt made in place of the unusable one stays from then on.
  const std::string salt = prefs().hiddenChatSalt;
  EXPECT_EQ(restart().hiddenChatSalt, salt);
  // The loop removed the copy kept aside, so if the unusable salt were still stored, this start
  // would have kept it aside again.
  EXPECT_FALSE(defaults().contains("hiddenChatSalt.unreadable"));
}

// The reading rule: a stored value is used only when it converts to the setting's type
// without loss; otherwise the default stands and nothing is rewritten.
TEST_F(PreferencesTest, ReadingRuleByStoredKindAndSettingType) {
  // The reader returns text so that settings of different types fit in one table and are compared
  // the same way.
  struct Case {
    const char* key;
    DefaultsValue stored;
    std::function<std::string(Preferences&)> read;
    std::string expected;
  };
  auto privacy = [](Preferences& p) { return std::string(p.privacyEnabled() ? "true" : "false"); };
  auto idle = [](Preferences& p) { return std::to_string(p.idleSeconds()); };
  auto modifiers = [](Preferences& p) { return std::to_string(p.panicModifiers()); };
  auto strength = [](Preferences& p) {
    char buffer[64];
    // Seventeen significant digits tell any two doubles apart, so a slightly changed value can't
    // pass as equal. Whole numbers still print short: 8.0 gives "8".
    std::snprintf(buffer, sizeof buffer, "%.17g", p.blurStrength());
    return std::string(buffer);
  };
  auto css = [](Preferences& p) { return p.customCSS(); };
  auto hashes = [](Preferences& p) { return std::to_string(p.hiddenChatHashes().size()); };

  // Rows that expect the default are the refused ones. For the switch, 0 and 0.0 convert to false,
  // but 2 and 0.5 are neither true nor false, so true stands. 45.0 fits an integer and 45.5 does
  // not. Text is not parsed as a number: "45" leaves 90. 1835008 is 0x1C0000 in decimal, the
  // default that stands for negative input. 9007199254740993 is 2^53 + 1, which no double holds
  // exactly, so the strength stays 8 instead of being rounded.
  const std::vector<Case> cases = {
      // Boolean setting (default true)
      {"privacyEnabled", DefaultsValue(false), privacy, "false"},
      {"privacyEnabled", DefaultsValue(std::int64_t{0}), privacy, "false"},
      {"privacyEnabled", DefaultsValue(0.0), privacy, "false"},
      {"privacyEnabled", DefaultsValue(std::int64_t{2}), privacy, "true"},
      {"privacyEnabled", DefaultsValue("false"), privacy, "true"},
      {"privacyEnabled", DefaultsValue(0.5), privacy, "true"},
      // signed integer (default 90)
      {"idleSeconds", DefaultsValue(std::int64_t{45}), idle, "45"},
      {"idleSeconds", DefaultsValue(45.0), idle, "45"},
      {"idleSeconds", DefaultsValue(45.5), idle, "90"},
      {"idleSeconds", DefaultsValue("90"), idle, "90"},
      {"idleSeconds", DefaultsValue("45"), idle, "90"},
      {"idleSeconds", DefaultsValue(std::int64_t{2}), idle, "2"},
      {"idleSeconds", DefaultsValue(true), idle, "1"},
      {"idleSeconds", DefaultsValue(DefaultsValue::UInt{UINT64_MAX}), idle, "90"},
      {"idleSeconds", DefaultsValue(1e300), idle, "90"},
      // unsigned integer (default 0x1C0000)
      {"panicModifiers", DefaultsValue(std::int64_t{-1}), modifiers, "1835008"},
      {"panicModifiers", DefaultsValue(-1.0), modifiers, "1835008"},
      {"panicModifiers", DefaultsValue(DefaultsValue::UInt{UINT64_MAX}), modifiers, "18446744073709551615"},
      {"panicModifiers", DefaultsValue(std::int64_t{1048576}), modifiers, "1048576"},
      {"panicModifiers", DefaultsValue(1048576.0), modifiers, "1048576"},
      // floating point (default 8)
      {"blurStrength", DefaultsValue(std::int64_t{2}), strength, "2"},
      {"blurStrength", DefaultsValue(45.5), strength, "45.5"},
      {"blurStrength", DefaultsValue(true), strength, "1"},
      {"blurStrength", DefaultsValue(std::int64_t{9007199254740993}), strength, "8"},
      {"blurStrength", DefaultsValue("12"), strength, "8"},
      // text, list of texts
      {"customCSS", DefaultsValue("a{}"), css, "a{}"},
      {"customCSS", DefaultsValue(std::int64_t{5}), css, ""},
      {"hiddenChatHashes", DefaultsValue::textList({"x", "y"}), hashes, "2"},
      // An item of another kind costs that item, not the user's other hidden chats.
      {"hiddenChatHashes", DefaultsValue(DefaultsValue::List{DefaultsValue("x"), DefaultsValue(1)}), hashes, "1"},
      {"hiddenChatHashes", DefaultsValue("x"), hashes, "0"},
  };
  for (const auto& c : cases) {
    defaults().set(c.key, c.stored);
    EXPECT_EQ(c.read(restart()), c.expected) << c.key;
    EXPECT_EQ(defaults().object(c.key), c.stored) << c.key << ": reading must not rewrite the stored value";
    // Removed so that rows for other settings start without it; a later row for the same key
    // plants its own value.
    defaults().remove(c.key);
  }
}

TEST_F(PreferencesTest, UnknownEnumerationTextsReadAsTheFallbackCase) {
  struct Case {
    const char* key;
    const char* stored;
    std::string expected;
  };
  // Case texts match exactly, capitals included: "CoverAndHide" falls back to cover, while
  // "coverAndHide" is accepted.
  const std::vector<Case> cases = {
      {"peekKey", "shift", "control"},        {"peekKey", "option", "option"},
      {"peekKey", "off", "off"},              {"panicAction", "coverandhide", "cover"},
      {"panicAction", "CoverAndHide", "cover"}, {"panicAction", "coverAndHide", "coverAndHide"},
      {"notificationContent", "FULL", "senderOnly"}, {"notificationContent", "hidden", "hidden"},
  };
  for (const auto& c : cases) {
    defaults().set(c.key, DefaultsValue(c.stored));
    Preferences& p = restart();
    // Any key other than the first two is read as notificationContent, so a row for another
    // setting needs a branch of its own here.
    const std::string got = std::string(c.key) == "peekKey"       ? std::string(toString(p.peekKey()))
                            : std::string(c.key) == "panicAction" ? std::string(toString(p.panicAction()))
                                                                  : std::string(toString(p.notificationContent()));
    EXPECT_EQ(got, c.expected) << c.key << "=" << c.stored;
  }
  // A stored number is not taken as the position of a case; it falls back like an unknown text.
  defaults().set("peekKey", DefaultsValue(std::int64_t{1}));
  EXPECT_EQ(restart().peekKey(), PeekKey::control);
}

TEST_F(PreferencesTest, AssignmentAnnouncesFirstThenStoresAndWritesEvenWhenEqual) {
  Preferences& p = prefs();
  std::vector<std::string> seen;
  // Reading the setting inside the handler shows when it changes. 90 is the default, so "old"
  // means that the announcement came while the former value still stood; "changed:30" follows with
  // the new one.
  p.signalWillChange().connect([&] { seen.push_back(p.idleSeconds() == 90 ? "old" : "new"); });
  p.idleSeconds.signalChanged().connect([&] { seen.push_back("changed:" + std::to_string(p.idleSeconds())); });
  p.idleSeconds = 30;
  EXPECT_EQ(seen, (std::vector<std::string>{"old", "changed:30"}));
  EXPECT_EQ(defaults().object("idleSeconds"), DefaultsValue(std::int64_t{30}));

  seen.clear();
  // With the key gone, its return proves that assigning an equal value writes. One entry is
  // expected in the list because the second handler listens to idleSeconds alone.
  defaults().remove("menuBarIcon");
  p.menuBarIcon = p.menuBarIcon();
  EXPECT_EQ(seen.size(), 1u) << "an equal value is announced too";
  EXPECT_EQ(defaults().object("menuBarIcon"), DefaultsValue(true)) << "and written";

  // The stored kind follows the setting's type, not the literal assigned: the int 0x1C0000 is
  // stored as unsigned, the int 12 as a double, and an enumeration as its text.
  p.panicModifiers = 0x1C0000;
  EXPECT_TRUE(defaults().object("panicModifiers")->is<DefaultsValue::UInt>());
  p.blurStrength = 12;
  EXPECT_TRUE(defaults().object("blurStrength")->is<double>());
  p.panicAction = PanicAction::coverAndHide;
  EXPECT_EQ(defaults().object("panicAction"), DefaultsValue("coverAndHide"));
  EXPECT_EQ(restart().panicAction(), PanicAction::coverAndHide);
}

TEST_F(PreferencesTest, CategoriesReadFilterAndWriteSorted) {
  struct Case {
    DefaultsValue stored;
    BlurCategorySet expected;
  };
  using C = BlurCategory;
  // Unknown names and names in other capitals are dropped, and repeats count once. An empty list,
  // or one with no known name, is a valid choice of nothing. A value of the wrong kind gives the
  // strict preset instead, and here a single item that is not text spoils the whole list, unlike
  // hiddenChatHashes, which loses just that item.
  const std::vector<Case> cases = {
      {DefaultsValue::textList({"names", "Names", "photos", "typing"}), {C::names, C::typing}},
      {DefaultsValue::textList({}), {}},
      {DefaultsValue::textList({"nothing"}), {}},
      {DefaultsValue::textList({"typing", "typing"}), {C::typing}},
      {DefaultsValue("names"), presetCategories(PrivacyPreset::strict)},
      {DefaultsValue(DefaultsValue::List{DefaultsValue("names"), DefaultsValue(1)}),
       presetCategories(PrivacyPreset::strict)},
  };
  for (const auto& c : cases) {
    defaults().set("categories", c.stored);
    // Version 2 marks the migration as done, so these rows test reading alone and no "status" is
    // added.
    defaults().set("categoriesVersion", DefaultsValue(std::int64_t{2}));
    EXPECT_EQ(restart().categories(), c.expected);
  }
  m_prefs->categories = BlurCategorySet{C::typing, C::avatars};
  EXPECT_EQ(defaults().object("categories"), DefaultsValue::textList({"avatars", "typing"}));
}

TEST_F(PreferencesTest, CategoryMigrationAddsStatusOnceWhereMediaIsBlurred) {
  using C = BlurCategory;
  struct Case {
    std::optional<std::int64_t> version;
    std::vector<std::string> stored;
    std::vector<std::string> written;
  };
  // A missing version counts as not yet migrated, like version 1. {"names", "media"} gains
  // "status" and is written sorted; a list without "media" gains nothing, so a user who left media
  // clear doesn't find statuses blurred.
  const std::vector<Case> cases = {
      {2, {"media", "names"}, {"media", "names"}},         // done before: untouched
      {1, {"names", "media"}, {"media", "names", "status"}},
      {std::nullopt, {"media"}, {"media", "status"}},
      {std::nullopt, {"typing", "names"}, {"names", "typing"}},  // only rewritten sorted
  };
  for (const auto& c : cases) {
    fs::remove_all(m_folder);
    // Drops the store opened before the folder was deleted and starts on an empty one. That start
    // writes version 2 itself, so the next line must remove it, or the rows without a version
    // would look already migrated.
    restart();
    defaults().remove("categoriesVersion");
    if (c.version) defaults().set("categoriesVersion", DefaultsValue(*c.version));
    defaults().set("categories", DefaultsValue::textList(c.stored));
    Preferences& p = restart();
    EXPECT_EQ(defaults().object("categories"), DefaultsValue::textList(c.written));
    EXPECT_EQ(defaults().object("categoriesVersion"), DefaultsValue(std::int64_t{2}));
    EXPECT_EQ(p.categories().count(C::status) != 0,
              std::find(c.written.begin(), c.written.end(), "status") != c.written.end());
  }
}

TEST_F(PreferencesTest, QuickRepliesFollowTheLanguageUntilTheUserChangesThem) {
  struct Case {
    std::optional<std::string> language;  // stored "language"
    std::vector<std::string> preferred;
    std::optional<std::vector<std::string>> stored;
    std::vector<std::string> expected;
  };
  const auto& en = Preferences::quickEN();
  const auto& ar = Preferences::quickAR();
  const std::vector<std::string> own = {"Busy"};
  // A stored list equal to either built-in one still follows the language: the English list under
  // "ar" reads as the Arabic one. {"Busy"} and the empty list are the user's own and stay under
  // any language. With no language stored, the preferred one decides, so "ar_EG.UTF-8" gives the
  // Arabic list.
  const std::vector<Case> cases = {
      {std::nullopt, {"en_US"}, std::nullopt, en},
      {std::nullopt, {"ar_EG.UTF-8"}, std::nullopt, ar},
      {"ar", {"en_US"}, en, ar},
      {"en", {"en_US"}, en, en},
      {"en", {"en_US"}, ar, en},
      {"ar", {"en_US"}, own, own},
      {"en", {"en_US"}, std::vector<std::string>{}, {}},
      {"ar", {"en_US"}, std::vector<std::string>{}, {}},
  };
  for (const auto& c : cases) {
    fs::remove_all(m_folder);
    restart();
    if (c.language) defaults().set("language", DefaultsValue(*c.language));
    if (c.stored) defaults().set("quickReplies", DefaultsValue::textList(*c.stored));
    EXPECT_EQ(restart(c.preferred).quickReplies(), c.expected);
    if (c.stored) {
      EXPECT_EQ(defaults().object("quickReplies"), DefaultsValue::textList(*c.stored)) << "nothing written";
    }
  }
}

TEST(PreferencesLanguage, DefaultComesFromTheFirstPreferredLanguage) {
  // Only the first entry counts, so {"en_GB", "ar"} gives "en". The region and encoding after "ar"
  // don't matter, and an empty list or another language gives English.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "en"},
      {{"ar"}, "ar"},
      {{"ar_AE.UTF-8", "en"}, "ar"},
      {{"en_GB", "ar"}, "en"},
      {{"fr_FR"}, "en"},
  };
  for (const auto& [list, expected] : cases) EXPECT_EQ(Preferences::languageDefault(list), expected);
}

TEST_F(PreferencesTest, ScheduledListIsStoredSortedAndStable) {
  test::ScopedManualClock time;
  Preferences& p = prefs();
  auto a = ScheduledMessage::make("111111111", "A", "a", 3000, std::nullopt);
  auto b = ScheduledMessage::make("222222222", "B", "b", 1000, "main");
  auto c = ScheduledMessage::make("333333333", "C", "c", 2000, std::nullopt);
  auto d = ScheduledMessage::make("444444444", "D", "d", 2000, std::nullopt);
  // The order comes from the times 1000, 2000, 2000 and 3000. The messages d and c share 2000, and
  // d stays ahead because it was passed in first; a sort that isn't stable could swap them.
  p.setScheduledMessages({a, d, c, b}, time.clock);
  EXPECT_EQ(p.scheduledMessages(), (std::vector<ScheduledMessage>{b, d, c, a}));
  EXPECT_EQ(restart().scheduledMessages(), (std::vector<ScheduledMessage>{b, d, c, a}));
}

TEST_F(PreferencesTest, UnreadableRemindersAreKeptAsideBeforeTheyAreReplaced) {
  // The fraction shows that the key name takes whole seconds cut off, not rounded: .75 rounded
  // would end in 1750000001, but the name expected below ends in 1750000000.
  test::ManualClock clock{1'750'000'000.75};
  // Well-formed JSON with an id that is no UUID, so it is the content that fails, not the parsing.
  const std::string junk = R"([{"id":"not-a-uuid"}])";
  defaults().set("scheduledMessages", DefaultsValue(Bytes(junk.begin(), junk.end())));
  Preferences& p = restart();
  EXPECT_TRUE(p.scheduledMessages().empty());
  EXPECT_EQ(defaults().object("scheduledMessages"), DefaultsValue(Bytes(junk.begin(), junk.end())))
      << "reading leaves the stored data alone";

  // The old bytes would be lost at this point, so they are copied aside on this write and not at
  // the start, as the hidden chats are.
  p.setScheduledMessages({ScheduledMessage::make("5551234567", "x", "y", 10, std::nullopt)}, clock);
  EXPECT_EQ(p.scheduledMessages().size(), 1u);
  EXPECT_EQ(defaults().object("scheduledMessages.unreadable.1750000000"), DefaultsValue(Bytes(junk.begin(), junk.end())))
      << "the unreadable list was not kept under the given clock's time";
}

TEST_F(PreferencesTest, ListThatCannotBeEncodedLeavesTheStoredOneInPlace) {
  Preferences& p = prefs();
  test::ManualClock clock;
  auto good = ScheduledMessage::make("5551234567", "x", "y", 10, std::nullopt);
  p.setScheduledMessages({good}, clock);
  // Counted only after the good list is stored, so any announcement comes from the call that
  // fails.
  int announced = 0;
  p.signalWillChange().connect([&] { ++announced; });
  std::vector<std::string> log;
  Log::setSink([&](const std::string& line) { log.push_back(line); });
  // JSON has no number for NaN, so this list can't be encoded. The failure has to be found before
  // anything is announced or changed, and it leaves one line in the log.
  p.setScheduledMessages({ScheduledMessage::make("5551234567", "x", "y", std::nan(""), std::nullopt)}, clock);
  // The sink refers to a local vector, so it must be taken out before the test returns.
  Log::setSink({});
  EXPECT_EQ(p.scheduledMessages(), std::vector<ScheduledMessage>{good});
  EXPECT_EQ(announced, 0);
  EXPECT_EQ(log.size(), 1u);
}

// The download folder is made when a file is about to be written there, never by reading
// where it is (the settings show it) nor by a panel that starts there.
TEST_F(PreferencesTest, DownloadsFolderFallsBackAndIsMadeOnlyForAFile) {
  Preferences& p = prefs();
  const fs::path downloads = test::testHome() / "Downloads";
  const fs::path standard = downloads / "Quvo R7";
  // SetUp clears only the test's own settings folder, so a download folder made earlier in the
  // shared test home could still be here.
  fs::remove_all(standard);
  EXPECT_EQ(p.downloadsURL(), standard);
  EXPECT_EQ(p.downloadsPanelFolder(), downloads) << "a panel starts where the folder would be made";
  EXPECT_FALSE(fs::exists(standard)) << "reading where the folder is made it";
  EXPECT_EQ(p.makeDownloadsFolder(), standard);
  EXPECT_TRUE(fs::is_directory(standard));
  EXPECT_EQ(p.downloadsPanelFolder(), standard);
  // The same settings object must notice that the folder is gone and not rely on having made it
  // before.
  fs::remove_all(standard);
  EXPECT_EQ(p.makeDownloadsFolder(), standard) << "made again after it was deleted";
  EXPECT_TRUE(fs::is_directory(standard));

  const fs::path chosen = test::testHome() / "chosen";
  fs::create_directories(chosen);
  p.downloadFolder = chosen.string();
  EXPECT_EQ(p.downloadsURL(), chosen);

  const fs::path file = test::testHome() / "a-file";
  std::ofstream(file) << "x";
  // A path to a plain file and a path that doesn't exist both give the standard folder. The
  // fallback lies in what downloadsURL() returns, so the user's text is not overwritten.
  p.downloadFolder = file.string();
  EXPECT_EQ(p.downloadsURL(), standard);
  p.downloadFolder = (test::testHome() / "missing").string();
  EXPECT_EQ(p.downloadsURL(), standard);
  EXPECT_EQ(p.downloadFolder(), (test::testHome() / "missing").string()) << "the setting itself is kept";
}

TEST(FeatureUITest, PrefillFieldsAnnounceAndHoldUntilTaken) {
  FeatureUI& ui = FeatureUI::shared();
  int announced = 0;
  sigc::connection connection = ui.signalWillChange().connect([&] { ++announced; });
  ui.prefillPhone = "+15551234567";
  ui.prefillAccount = "main";
  EXPECT_EQ(announced, 2);
  EXPECT_EQ(ui.prefillPhone(), "+15551234567");
  // The shared object outlives this test, and the handler refers to the local counter, so a later
  // assignment would otherwise write to a variable that no longer exists.
  connection.disconnect();
}

}  // namespace
}  // namespace quvo
