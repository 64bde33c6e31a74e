/*
 * Drives the Accounts registry against stored defaults and WebKit data managers, checking both
 * what it returns and what it leaves on disk. A typical test opens a Registry on a folder of its
 * own, changes the list and compares memory with what storedList, storedActive and storedPending
 * read back. The load tests seed the defaults before opening, since repair is part of reading. The
 * website data tests share one data and cache tree, so PendingFixture plants sentinel files there
 * and checks that deletions stay within the removed numbers' folders.
 */
#include "model/Accounts.h"

#include "model/StoredValue.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"
#include "support/ManualClock.h"
#include "support/TestHome.h"
#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>

#include <webkit2/webkit2.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <ostream>
#include <sys/stat.h>

namespace quvo {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in Account's own
// namespace; inside the unnamed namespace below it would not be found.
void PrintTo(const Account& a, std::ostream* os) { *os << "{" << a.id << ", \"" << a.name << "\", " << a.color << "}"; }

namespace {

namespace fs = std::filesystem;

// Distinct, well-formed version 4 UUIDs. The load cases rely on entries with these ids being kept,
// so a replacement must be a valid UUID too.
const std::string kU1 = "0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0";
const std::string kU2 = "11111111-2222-4333-8444-555555555555";
const std::string kU3 = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
const std::string kU4 = "99999999-8888-4777-8666-555555555555";
const std::string kU5 = "12345678-9ABC-4DEF-8123-456789ABCDEF";

// Redirects the log for its own lifetime. The sink holds `this`, so the destructor has to replace
// it before `lines` is destroyed, and an instance must stay where it was made.
struct LogCapture {
  LogCapture() {
    Log::setSink([this](const std::string& line) { lines.push_back(line); });
  }
  ~LogCapture() { Log::setSink({}); }
  std::vector<std::string> lines;
};

// The registry reads its list from a data value and rejects the same JSON stored as text, so the
// cases wrap their JSON with this.
Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The fields are pasted in without escaping: a quote or backslash in a name would make the JSON
// invalid.
std::string entry(const std::string& id, const std::string& name, const std::string& color) {
  return R"({"id":")" + id + R"(","name":")" + name + R"(","color":")" + color + R"("})";
}

// Removes what an earlier run left, so a test begins with no stored keys. Two live registries must
// not share a name, because the second call would delete the first one's folder.
fs::path freshFolder(const std::string& name) {
  const fs::path folder = test::testHome() / "defaults" / name;
  fs::remove_all(folder);
  return folder;
}

// A missing key, a value that is not data and data that does not decode all come back as an empty
// list. A comparison therefore only proves that something was written when the expected list is
// not empty.
std::vector<Account> storedList(const Defaults& defaults) {
  auto value = defaults.object(Accounts::kAccountsKey);
  if (!value || !value->get<Bytes>()) return {};
  return Account::decodeList(*value->get<Bytes>()).value_or(std::vector<Account>{});
}

// Gives nothing both for a missing key and for a value that is not text; tests that care about the
// difference ask defaults.contains() instead.
std::optional<std::string> storedActive(const Defaults& defaults) {
  auto value = defaults.object(Accounts::kActiveKey);
  if (!value || !value->get<std::string>()) return std::nullopt;
  return *value->get<std::string>();
}

std::vector<std::string> storedPending(const Defaults& defaults) {
  return readStored<std::vector<std::string>>(defaults, Accounts::kPendingKey, {});
}

// An ofstream does not create folders, so the parents come first. The temporary stream closes at
// the end of its statement, so the text is written out before the caller goes on.
void writeFile(const fs::path& file, const std::string& text = "x") {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// What the list is expected to hold when nothing usable is stored, and its first entry after most
// repairs.
const Account kMain{"main", "My WhatsApp", "#00A884"};

// A registry on defaults of its own, with its will-change announcements counted.
struct Registry {
  // Only clears the folder. The registry itself is not built yet, which leaves a test room to seed
  // the defaults before open().
  explicit Registry(const std::string& name) : defaults(freshFolder(name)) {}
  // The counter is connected after construction, so it sees only later changes. Calling open()
  // again destroys the earlier registry and leaves references to it dangling.
  Accounts& open() {
    accounts.emplace(defaults, clock);
    accounts->signalWillChange().connect([this] { ++announced; });
    return *accounts;
  }
  // The registry is built from the defaults and the clock, so it is declared after both and
  // destroyed before them.
  Defaults defaults;
  // Half a second past a whole one: the kept-aside key expected below ends in 1700000000, so the
  // fraction has to be cut off, not rounded up.
  test::ManualClock clock{1'700'000'000.5};
  std::optional<Accounts> accounts;
  int announced = 0;
};

// ---- Loading and repair -----------------------------------------------------------

struct LoadCase {
  const char* what;
  // When empty, the key is not written at all, which is a different case from storing an empty
  // value.
  std::optional<DefaultsValue> stored;
  std::optional<std::string> storedActive;
  std::vector<Account> all;
  std::string activeID;
};

// Repair happens in memory only. Each case seeds the defaults, opens the registry and then checks
// that the keys and the stored list are still what they were before.
TEST(AccountsLoad, RepairsTheStoredListWithoutWritingIt) {
  const Account b{kU1, "Work", "#4DABF7"};
  const Account c{kU2, "Home", "#F783AC"};
  const Account d{kU3, "Shop", "#FFA94D"};
  // The comma goes in once the text is longer than the opening bracket, so the first entry gets
  // none: two entries become "[a,b]".
  auto list = [](std::initializer_list<std::string> entries) {
    std::string text = "[";
    for (const auto& e : entries) text += (text.size() > 1 ? "," : "") + e;
    return DefaultsValue(bytes(text + "]"));
  };
  // One bad entry costs the whole list, leaving just main. The limit of four counts main: of five
  // stored numbers kU1 to kU3 stay, so an active kU4 falls back to main. A repeated kU1 is dropped
  // before counting, which leaves room for kU3 and keeps it active.
  const std::vector<LoadCase> cases = {
      {"nothing stored", std::nullopt, std::nullopt, {kMain}, "main"},
      {"stray and repeated main",
       list({entry(kU1, "Work", "#4DABF7"), entry("main", "W", "#4DABF7"), entry(kU2, "Home", "#F783AC"),
             entry("main", "X", "#F783AC")}),
       std::nullopt,
       {{"main", "W", "#4DABF7"}, b, c},
       "main"},
      {"main colour outside the palette", list({entry("main", "W", "#123456")}), std::nullopt,
       {{"main", "W", "#00A884"}}, "main"},
      {"palette colour in lower case", list({entry("main", "W", "#4dabf7")}), std::nullopt,
       {{"main", "W", "#00A884"}}, "main"},
      {"empty main name kept", list({entry("main", "", "#FFA94D")}), std::nullopt, {{"main", "", "#FFA94D"}},
       "main"},
      {"active number listed", list({entry(kU1, "Work", "#4DABF7")}), kU1, {kMain, b}, kU1},
      {"active number not listed", list({entry(kU1, "Work", "#4DABF7")}), kU2, {kMain, b}, "main"},
      {"entry missing a field", list({entry(kU1, "Work", "#4DABF7"), R"({"id":")" + kU2 + R"(","name":"Home"})"}),
       kU1, {kMain}, "main"},
      {"field of another type", list({R"({"id":")" + kU1 + R"(","name":7,"color":"#4DABF7"})"}), std::nullopt,
       {kMain}, "main"},
      {"not an array", DefaultsValue(bytes(R"({"id":"main"})")), std::nullopt, {kMain}, "main"},
      {"not JSON", DefaultsValue(bytes("\x01garbage")), std::nullopt, {kMain}, "main"},
      {"stored as text, not data", DefaultsValue("[" + entry(kU1, "Work", "#4DABF7") + "]"), std::nullopt,
       {kMain}, "main"},
      {"repeated id: the first wins",
       list({entry(kU1, "Work", "#4DABF7"), entry(kU1, "Copy", "#69DB7C"), entry(kU2, "Home", "#F783AC")}),
       std::nullopt,
       {kMain, b, c},
       "main"},
      {"five numbers: the first four are kept",
       list({entry(kU1, "Work", "#4DABF7"), entry(kU2, "Home", "#F783AC"), entry(kU3, "Shop", "#FFA94D"),
             entry(kU4, "Club", "#B197FC"), entry(kU5, "Gym", "#69DB7C")}),
       kU4,
       {kMain, b, c, d},
       "main"},
      {"repeats do not use up places",
       list({entry(kU1, "Work", "#4DABF7"), entry(kU1, "Work", "#4DABF7"), entry(kU2, "Home", "#F783AC"),
             entry(kU3, "Shop", "#FFA94D")}),
       kU3,
       {kMain, b, c, d},
       kU3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The distance from the start of the vector is the case's index and gives each case its own
    // folder. It works only while `c` is a reference; a copy would have an unrelated address.
    Registry r(std::string("load-") + std::to_string(&c - cases.data()));
    if (c.stored) r.defaults.set(Accounts::kAccountsKey, *c.stored);
    if (c.storedActive) r.defaults.set(Accounts::kActiveKey, *c.storedActive);
    const auto before = r.defaults.keys();
    const auto storedBefore = r.defaults.object(Accounts::kAccountsKey);

    Accounts& accounts = r.open();
    EXPECT_EQ(accounts.all(), c.all);
    EXPECT_EQ(accounts.activeID(), c.activeID);
    // Comparing all the keys also catches a write elsewhere, such as a corrected active id or a
    // copy kept aside too early.
    EXPECT_EQ(r.defaults.keys(), before);
    EXPECT_EQ(r.defaults.object(Accounts::kAccountsKey), storedBefore);
  }
}

// Opening alone writes nothing, so the old value is still there when the first change saves over
// it. It is copied to a dated key if it could not be read or held more numbers than fit; empty
// data and a readable list leave no copy.
TEST(AccountsLoad, AListThatWouldBeLostIsKeptAsideAtTheFirstSave) {
  struct Case {
    const char* what;
    DefaultsValue stored;
    bool keptAside;
  };
  // Five numbers besides main, while only three fit next to it, so a plain save would lose two.
  // The first entry stands apart because it takes no comma.
  std::string five = "[" + entry(kU1, "A", "#4DABF7");
  for (const auto& id : {kU2, kU3, kU4, kU5}) five += "," + entry(id, "N", "#F783AC");
  five += "]";
  const std::vector<Case> cases = {
      {"unreadable data", DefaultsValue(bytes("[{\"id\":")), true},
      {"stored as text", DefaultsValue("[" + entry(kU1, "A", "#4DABF7") + "]"), true},
      {"more than four numbers", DefaultsValue(bytes(five)), true},
      {"empty data", DefaultsValue(Bytes{}), false},
      {"readable list", DefaultsValue(bytes("[" + entry(kU1, "A", "#4DABF7") + "]")), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Registry r(std::string("aside-") + std::to_string(&c - cases.data()));
    r.defaults.set(Accounts::kAccountsKey, c.stored);
    LogCapture log;
    Accounts& accounts = r.open();
    accounts.rename("main", "Me");
    accounts.rename("main", "Me again");  // a second save keeps nothing aside again

    const std::string key = "accounts.keptAside.1700000000";
    if (c.keptAside) {
      // The clock does not move between the two renames, so a second copy would land on this same
      // key. Comparing with the seeded value catches that, because the copy would then hold the
      // list as first renamed.
      EXPECT_EQ(r.defaults.object(key), c.stored);
    } else {
      EXPECT_FALSE(r.defaults.contains(key));
    }
    // The list and its copy make two keys, the list alone one; a stray key of another name would
    // show up here.
    EXPECT_EQ(r.defaults.keys().size(), c.keptAside ? 2u : 1u);
    EXPECT_EQ(storedList(r.defaults), accounts.all());
    EXPECT_EQ(accounts.all()[0].name, "Me again");
  }
}

// ---- Changes and their stored form ------------------------------------------------

TEST(Accounts, AddGivesTheFirstFreeColourAndAFallbackName) {
  Registry r("add");
  Accounts& accounts = r.open();

  auto work = accounts.add("  Work\n");
  ASSERT_TRUE(work);
  EXPECT_EQ(work->name, "Work");
  EXPECT_EQ(work->color, "#4DABF7");
  // An id that equals its own canonical form is a valid UUID already in the spelling the folder
  // names use.
  EXPECT_EQ(Uuid::canonical(work->id), work->id);
  EXPECT_EQ(r.announced, 1);
  // The first save writes main as well, although it was never stored and came from the default.
  EXPECT_EQ(storedList(r.defaults), (std::vector<Account>{kMain, *work}));
  EXPECT_FALSE(r.defaults.contains(Accounts::kActiveKey));  // adding does not show the number

  // "#F783AC" taken by hand, "#4DABF7" free again: the palette order decides.
  accounts.recolor(work->id, "#F783AC");
  // U+3000 is a wide space, so the name trims to nothing. The fallback counts places: with main
  // and the first number listed, the new one is third and becomes "Number 3"; the next blank one
  // becomes "Number 4".
  auto blank = accounts.add(" \t\u3000 ");
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->name, "Number 3");
  EXPECT_EQ(blank->color, "#4DABF7");
  EXPECT_NE(blank->id, work->id);

  ASSERT_TRUE(accounts.add(""));
  EXPECT_EQ(accounts.all().size(), 4u);
  EXPECT_EQ(accounts.all().back().name, "Number 4");

  // Four numbers: nothing is added, announced or written.
  const int announced = r.announced;
  // Compared after the refused add, so that a rewrite with different content would be noticed as
  // well as a longer list.
  const auto stored = r.defaults.object(Accounts::kAccountsKey);
  EXPECT_FALSE(accounts.add("Fifth"));
  EXPECT_EQ(accounts.all().size(), 4u);
  EXPECT_EQ(r.announced, announced);
  EXPECT_EQ(r.defaults.object(Accounts::kAccountsKey), stored);

  // A later start reads the same list.
  Accounts reopened(r.defaults, r.clock);
  EXPECT_EQ(reopened.all(), accounts.all());
}

TEST(Accounts, RenameAndRecolorStoreOnlyRealChanges) {
  Registry r("rename");
  Accounts& accounts = r.open();
  const Account work = *accounts.add("Work");
  // add() has announced once already; from here the counter covers only the renames and recolours.
  r.announced = 0;

  accounts.rename(work.id, "  Office \n");
  EXPECT_EQ(accounts.find(work.id)->name, "Office");
  EXPECT_EQ(storedList(r.defaults)[1].name, "Office");
  EXPECT_EQ(r.announced, 1);

  accounts.recolor(work.id, "#B197FC");
  EXPECT_EQ(storedList(r.defaults)[1].color, "#B197FC");
  EXPECT_EQ(r.announced, 2);

  const auto stored = r.defaults.object(Accounts::kAccountsKey);
  // None of these may announce or write: a name that trims to nothing, the name or colour already
  // set, and an id not in the list. A blank rename keeps the old name, unlike add(), which makes
  // one up.
  for (auto change : std::vector<std::function<void()>>{
           [&] { accounts.rename(work.id, " \n "); },
           [&] { accounts.rename(work.id, "Office"); },
           [&] { accounts.rename(kU5, "Ghost"); },
           [&] { accounts.recolor(work.id, "#B197FC"); },
           [&] { accounts.recolor(kU5, "#FFA94D"); },
       }) {
    change();
  }
  EXPECT_EQ(r.announced, 2);
  EXPECT_EQ(r.defaults.object(Accounts::kAccountsKey), stored);
}

// The signal fires before the list changes: the handler sees one entry, main, although the add
// makes two. A listener that needs the new value has to read it later.
TEST(Accounts, ObserversSeeTheOldValueWhenTold) {
  Registry r("observe");
  Accounts& accounts = r.open();
  std::vector<size_t> sizesSeen;
  accounts.signalWillChange().connect([&] { sizesSeen.push_back(accounts.all().size()); });
  accounts.add("Work");
  EXPECT_EQ(sizesSeen, std::vector<size_t>{1});
}

TEST(Accounts, SetActiveStoresTheShownNumber) {
  Registry r("active");
  Accounts& accounts = r.open();
  const Account work = *accounts.add("Work");
  r.announced = 0;

  accounts.setActive(work.id);
  EXPECT_EQ(accounts.activeID(), work.id);
  EXPECT_EQ(accounts.active(), work);
  EXPECT_EQ(storedActive(r.defaults), work.id);
  EXPECT_EQ(r.announced, 1);

  // Showing the number already shown and asking for an unknown id both do nothing, so the count
  // stays at one and the shown number stays put.
  accounts.setActive(work.id);
  accounts.setActive(kU5);
  EXPECT_EQ(accounts.activeID(), work.id);
  EXPECT_EQ(r.announced, 1);

  Accounts reopened(r.defaults, r.clock);
  EXPECT_EQ(reopened.activeID(), work.id);
}

// Removing a number touches three stored values: the list, the shown number if it was that one,
// and the queue of stores to delete. The data itself stays until deletePendingStores() runs.
TEST(Accounts, RemoveFallsBackToMainAndQueuesTheStore) {
  Registry r("remove");
  Accounts& accounts = r.open();
  const Account work = *accounts.add("Work");
  const Account home = *accounts.add("Home");
  // The number about to be removed has to be the shown one, or the fallback to main would not be
  // exercised.
  accounts.setActive(work.id);
  // An id queued already (by hand, or an interrupted run) is not queued twice, and a
  // foreign value in the queue costs the real ids nothing.
  r.defaults.set(Accounts::kPendingKey, DefaultsValue(DefaultsValue::List{DefaultsValue(7), DefaultsValue(work.id)}));
  r.announced = 0;

  accounts.remove(work.id);
  EXPECT_EQ(accounts.all(), (std::vector<Account>{kMain, home}));
  EXPECT_EQ(accounts.activeID(), "main");
  EXPECT_EQ(storedActive(r.defaults), "main");
  EXPECT_EQ(storedList(r.defaults), accounts.all());
  // The queue held 7 and this id beforehand; the removal leaves the id exactly once and the 7 is
  // not read back.
  EXPECT_EQ(storedPending(r.defaults), std::vector<std::string>{work.id});
  EXPECT_EQ(r.announced, 2);  // the list, then the shown number

  // Removing a number that is not shown leaves the shown one alone.
  r.defaults.remove(Accounts::kActiveKey);
  accounts.remove(home.id);
  EXPECT_EQ(accounts.activeID(), "main");
  // The key was deleted just before, so its absence proves that removing a number that is not
  // shown does not write the active id at all.
  EXPECT_FALSE(r.defaults.contains(Accounts::kActiveKey));
  const int announced = r.announced;

  // Already gone, or "main": nothing changes, and the queue holds each id once.
  accounts.remove(work.id);
  accounts.remove("main");
  EXPECT_EQ(r.announced, announced);
  EXPECT_EQ(accounts.all(), std::vector<Account>{kMain});
  // Ids stay in the order of removal, and neither the repeated removal nor "main" added an entry.
  EXPECT_EQ(storedPending(r.defaults), (std::vector<std::string>{work.id, home.id}));
}

// An unknown id gives an empty result, not a fallback to main. Indexes count main as 0, so the
// first added number is 1. find() also takes an empty optional, so a caller can pass on an id it
// may not have.
TEST(Accounts, LookUps) {
  Registry r("lookups");
  Accounts& accounts = r.open();
  const Account work = *accounts.add("Work");
  EXPECT_EQ(accounts.find(work.id), work);
  EXPECT_EQ(accounts.find(std::nullopt), std::nullopt);
  EXPECT_EQ(accounts.find(kU5), std::nullopt);
  EXPECT_EQ(accounts.index(work.id), 1u);
  EXPECT_EQ(accounts.index("main"), 0u);
  EXPECT_EQ(accounts.index(kU5), std::nullopt);
  EXPECT_EQ(accounts.active(), kMain);
}

// ---- The avatar's character -------------------------------------------------------

TEST(Account, InitialIsTheFirstLetterOrNumberUpperCased) {
  // Leading characters are skipped until one is a letter or a number, and "#" stands in when there
  // is none. Upper-casing may lengthen the result, as "ß" becomes "SS", and scripts without case
  // stay as they are. "½" counts as a number although it is no digit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  alice ", "A"},
      {"\n\tbob", "B"},
      {"(work) phone", "W"},
      {"😀 Zoe", "Z"},
      {"ωmega", "Ω"},
      {"ßeta", "SS"},
      {"مرحبا", "م"},
      {"日本", "日"},
      {"7 Eleven", "7"},
      {"٣ ارقام", "٣"},
      {"½ cup", "½"},
      {"e\u0301cole", "E\u0301"},  // the accent stays with its letter
      {"\xff\xfe" "abc", "A"},     // broken bytes are passed over
      {"", "#"},
      {" \u3000\n", "#"},
      {"!?-+ 😀", "#"},
  };
  for (const auto& [name, initial] : cases) {
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ((Account{"x", name, "#00A884"}.initial()), initial) << name;
  }
}

TEST(Account, TrimNameCutsUnicodeWhiteSpaceOnly) {
  // The no-break space, line separator and wide space at the ends all go, while the space between
  // the two words stays.
  EXPECT_EQ(Account::trimName("\u00A0\u2028 Work Phone \r\n\u3000"), "Work Phone");
  EXPECT_EQ(Account::trimName("\u200BWork"), "\u200BWork");  // zero width space is no White_Space
  EXPECT_EQ(Account::trimName(" \t "), "");
}

// ---- Website data -----------------------------------------------------------------

fs::path numbersData() { return Paths::data() / "Quvo" / "numbers"; }
// Both paths are spelled out here and not taken from Accounts, so the checks on dataFolder()
// compare two separate statements of the layout.
fs::path numbersCache() { return Paths::cache() / "Quvo" / "numbers"; }

// A valid UUID gets a data and a cache folder named after it; any other id ends up on main's
// store. Stores are kept per id, so asking twice gives the same manager.
TEST(AccountsStore, EachUuidHasItsOwnPrivateFoldersAndEverythingElseSharesMain) {
  Registry r("store");
  Accounts& accounts = r.open();
  const Account work = *accounts.add("Work");

  WebKitWebsiteDataManager* mainStore = accounts.dataStore(kMain);
  WebKitWebsiteDataManager* workStore = accounts.dataStore(work);
  ASSERT_NE(mainStore, nullptr);
  ASSERT_NE(workStore, nullptr);
  EXPECT_NE(mainStore, workStore);
  EXPECT_EQ(accounts.dataStore(work), workStore);  // made once, then reused

  EXPECT_EQ(fs::path(webkit_website_data_manager_get_base_data_directory(workStore)), numbersData() / work.id);
  EXPECT_EQ(fs::path(webkit_website_data_manager_get_base_cache_directory(workStore)), numbersCache() / work.id);
  EXPECT_EQ(fs::path(webkit_website_data_manager_get_base_data_directory(mainStore)), numbersData() / "main");
  EXPECT_EQ(Accounts::dataFolder(work), numbersData() / work.id);
  // The folders must exist as soon as the store is handed out. The mask leaves just the permission
  // bits, and 0700 gives access to the owner alone.
  for (const fs::path& folder : {numbersData() / work.id, numbersCache() / work.id, numbersData() / "main"}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }

  // Hand-edited ids name no folder of their own; the same UUID in lower case is the same store.
  for (const std::string& id : {std::string("../../x"), std::string(""), std::string("work"), std::string("/etc")}) {
    EXPECT_EQ(accounts.dataStore(Account{id, "Odd", "#00A884"}), mainStore) << id;
  }
  std::string lower = work.id;
  // tolower() is undefined for negative values, hence the cast to unsigned char first.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(accounts.dataStore(Account{lower, "Work", "#00A884"}), workStore);
}

// The removed numbers' data on disk, with sentinels where a crafted queue entry would
// reach if it ever became a path.
struct PendingFixture : ::testing::Test {
  // Planted before each test, so that a deletion reaching too far has something to destroy and
  // expectSentinels() can tell.
  void SetUp() override {
    for (const fs::path& file : sentinels()) writeFile(file);
  }
  // Each path is where a crafted id would lead if joined to the numbers folder. "../sentinel", for
  // instance, would turn Quvo/numbers into Quvo/sentinel, and "lower" is a plain folder name that
  // is no UUID.
  std::vector<fs::path> sentinels() const {
    return {numbersData() / "main" / "keep", numbersData() / ".." / "sentinel" / "keep",
            numbersData() / ".." / ".." / "sentinel" / "keep", numbersCache() / "main" / "keep",
            numbersCache() / ".." / "sentinel" / "keep", numbersData() / "lower" / "keep"};
  }
  void expectSentinels() const {
    for (const fs::path& file : sentinels()) EXPECT_TRUE(fs::exists(file)) << file;
  }
};

// Three removed numbers in different states: `used` has a store that is still referenced, `idle`
// has one nobody else holds, and `gone` never had one. The first pass finishes the last two and
// leaves `used` queued for the second.
TEST_F(PendingFixture, AStoreInUseIsKeptAndDeletedOnceReleased) {
  Registry r("pending");
  Accounts& accounts = r.open();
  const Account used = *accounts.add("Used");
  const Account gone = *accounts.add("Gone");
  const Account idle = *accounts.add("Idle");

  WebKitWebsiteDataManager* usedStore = accounts.dataStore(used);
  writeFile(Accounts::dataFolder(used) / "cookies.sqlite");
  writeFile(Accounts::cacheFolder(used) / "cache.bin");
  g_object_ref(usedStore);  // what a web context on the store does for its whole life
  accounts.dataStore(idle);
  writeFile(Accounts::dataFolder(idle) / "cookies.sqlite");
  // `gone` never had a store: its data no longer exists.
  accounts.remove(used.id);
  accounts.remove(gone.id);
  accounts.remove(idle.id);
  // Crafted entries ahead of the real ones; none of them may become a path.
  std::vector<std::string> queue = {"../sentinel", "main", "", "../../sentinel", "..", "lower", "/"};
  // With the real ids last, a pass that stopped at the first odd entry would leave them queued and
  // fail the checks below.
  for (const auto& id : storedPending(r.defaults)) queue.push_back(id);
  r.defaults.set(Accounts::kPendingKey, DefaultsValue::textList(queue));

  {
    LogCapture log;
    accounts.deletePendingStores();
    // The crafted entries leave the queue together with the finished ids; only the store still in
    // use is worth another try.
    EXPECT_EQ(storedPending(r.defaults), std::vector<std::string>{used.id});
    EXPECT_TRUE(fs::exists(Accounts::dataFolder(used) / "cookies.sqlite"));
    EXPECT_FALSE(fs::exists(Accounts::dataFolder(idle)));
    EXPECT_FALSE(fs::exists(Accounts::cacheFolder(idle)));
    // One line for the whole pass: dropped entries and completed deletions are not reported.
    ASSERT_EQ(log.lines.size(), 1u);
    // Finding the text at position 0 means the line starts with it. The detail in brackets may
    // vary and is not checked.
    EXPECT_EQ(log.lines[0].rfind("Quvo: data of a removed number is still in use, deleting it later (", 0), 0u);
    EXPECT_EQ(log.lines[0].back(), ')');
    expectSentinels();
  }

  g_object_unref(usedStore);  // the web view is gone
  accounts.deletePendingStores();
  EXPECT_TRUE(storedPending(r.defaults).empty());
  EXPECT_FALSE(fs::exists(Accounts::dataFolder(used)));
  EXPECT_FALSE(fs::exists(Accounts::cacheFolder(used)));
  expectSentinels();
}

// The stored queue is all that links the two registries. The first is destroyed before the second
// opens, and the second never made a store for the id, so it has to find the folders from the id
// alone.
TEST_F(PendingFixture, ANextStartDeletesWhatAnEarlierOneLeftBehind) {
  Registry r("restart");
  Account work;
  {
    Accounts first(r.defaults, r.clock);
    work = *first.add("Work");
    first.dataStore(work);
    writeFile(Accounts::dataFolder(work) / "cookies.sqlite");
    first.remove(work.id);
  }
  Accounts second(r.defaults, r.clock);
  second.deletePendingStores();
  EXPECT_TRUE(storedPending(r.defaults).empty());
  EXPECT_FALSE(fs::exists(Accounts::dataFolder(work)));
  expectSentinels();
}

// The queue may name a number that is back in the list. Such an entry is dropped without deleting
// anything, in either letter case, since both spellings mean the same folder.
TEST_F(PendingFixture, AListedNumbersDataIsNeverDeleted) {
  Registry r("listed");
  Accounts& accounts = r.open();
  const Account work = *accounts.add("Work");
  accounts.dataStore(work);
  writeFile(Accounts::dataFolder(work) / "cookies.sqlite");
  std::string lower = work.id;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  r.defaults.set(Accounts::kPendingKey, DefaultsValue::textList({work.id, lower}));

  accounts.deletePendingStores();
  EXPECT_TRUE(storedPending(r.defaults).empty());
  EXPECT_TRUE(fs::exists(Accounts::dataFolder(work) / "cookies.sqlite"));
}

// Here a real web context holds the store in place of a manual reference, so the test also covers
// references the engine takes for itself.
TEST_F(PendingFixture, AWebContextOnTheStoreKeepsItInUse) {
  // GTK cannot make a web context without a display; the test program runs with one of its
  // own (tests/CMakeLists.txt). Without it the test fails rather than passing unseen.
  ASSERT_TRUE(g_getenv("DISPLAY") || g_getenv("WAYLAND_DISPLAY")) << "a web context needs a display";
  Registry r("context");
  Accounts& accounts = r.open();
  const Account work = *accounts.add("Work");
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(accounts.dataStore(work));
  // As a number's page leaves its store: the engine has opened it. Until it has, it may
  // still write into the store's folder (its storage salt) after the folder is deleted.
  bool fetched = false;
  webkit_website_data_manager_fetch(
      accounts.dataStore(work), WEBKIT_WEBSITE_DATA_ALL, nullptr,
      [](GObject* manager, GAsyncResult* result, gpointer done) {
        // The finish call hands over the list and its items, so both have to be freed even though
        // only the completion matters here.
        GList* found = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
        g_list_free_full(found, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        *static_cast<bool*>(done) = true;
      },
      &fetched);
  bool late = false;
  // The loop below blocks while waiting, so this timer also serves to wake it: a fetch that never
  // answers ends as a failed test, not a hang.
  const guint limit = g_timeout_add(static_cast<guint>(test::kWaitSeconds * 1000), [](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &late);
  while (!fetched && !late) g_main_context_iteration(nullptr, TRUE);
  // After firing, the timer has removed itself and its id is no longer valid. If it has not fired,
  // it must go now, because it points at the local `late`.
  if (!late) g_source_remove(limit);
  ASSERT_TRUE(fetched) << "the engine did not open the store";
  writeFile(Accounts::dataFolder(work) / "cookies.sqlite");
  accounts.remove(work.id);

  LogCapture log;
  accounts.deletePendingStores();
  EXPECT_EQ(storedPending(r.defaults), std::vector<std::string>{work.id});
  EXPECT_TRUE(fs::exists(Accounts::dataFolder(work) / "cookies.sqlite"));

  g_object_unref(context);
  // The engine lets go of the store once the work it started for it (the cookie file it
  // opens) has answered, which a busy machine can delay: the deletion is tried again, as
  // the program's own retries do, until it goes through.
  const gint64 giveUp = g_get_monotonic_time() + static_cast<gint64>(test::kWaitSeconds * G_USEC_PER_SEC);
  for (;;) {
    // Handles whatever is ready without blocking, so that the engine's answers can drop their
    // references before the next attempt.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    accounts.deletePendingStores();
    // The loop ends on success or at the deadline; the expectations after it tell which one it
    // was.
    if (storedPending(r.defaults).empty() || g_get_monotonic_time() > giveUp) break;
    g_usleep(50'000);
  }
  EXPECT_TRUE(storedPending(r.defaults).empty());
  EXPECT_FALSE(fs::exists(Accounts::dataFolder(work)));
  expectSentinels();
}

}  // namespace
}  // namespace quvo

namespace quvo {
namespace {

// Removing by a reference into the list itself must not read the id after the list
// changed (the usual call is remove(all()[i].id)).
TEST(AccountsRemoval, AnIdTakenFromTheListItselfIsSafe) {
  std::filesystem::remove_all(test::testHome() / "remove-by-ref");
  Defaults defaults(test::testHome() / "remove-by-ref");
  test::ManualClock clock;
  Accounts accounts(defaults, clock);
  accounts.add("Work");
  accounts.add("Home");
  // The argument refers to the id inside entry 1. Once "Work" is erased, "Home" moves into that
  // slot, so a later read through the reference could queue the data of the wrong number for
  // deletion.
  accounts.remove(accounts.all()[1].id);
  ASSERT_EQ(accounts.all().size(), 2u);
  EXPECT_EQ(accounts.all()[1].name, "Home");
}

}  // namespace
}  // namespace quvo
