#include "platform/Defaults.h"
#include "platform/Log.h"
#include "support/ManualClock.h"
#include "support/TestHome.h"
#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quvo {
namespace {

namespace fs = std::filesystem;

fs::path freshFolder(const std::string& name) {
  fs::path folder = test::testHome() / "stores" / name;
  fs::remove_all(folder);
  return folder;
}

// Read through the stream buffer whole: a character at a time, the 100 MB file of the
// hostile-file cases took minutes in the sanitized build.
std::string fileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  return text.str();
}

// What the file holds under `key`; nullopt when the file or the key is missing.
std::optional<DefaultsValue> onDisk(const Defaults& store, const std::string& key) {
  auto values = Defaults::decode(fileText(store.file()));
  if (!values || !values->count(key)) return std::nullopt;
  return values->at(key);
}

// The file is replaced whole on every write: a new inode is a new write.
ino_t fileIdentity(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

struct LogCapture {
  LogCapture() {
    Log::setSink([this](const std::string& line) { lines.push_back(line); });
  }
  ~LogCapture() { Log::setSink({}); }
  std::vector<std::string> lines;
};

TEST(Defaults, EveryStoredKindReadsBackExactlyAfterRestart) {
  const fs::path folder = freshFolder("kinds");
  const DefaultsValue::Dict dict = {{"a", DefaultsValue(true)}, {"b", DefaultsValue("x")}};
  const std::vector<std::pair<std::string, DefaultsValue>> cases = {
      {"bool", DefaultsValue(true)},
      {"int", DefaultsValue(std::int64_t{INT64_MIN})},
      {"one", DefaultsValue(std::int64_t{1})},
      {"uint", DefaultsValue(DefaultsValue::UInt{UINT64_MAX})},
      {"real", DefaultsValue(45.0)},  // stays floating point, not the integer 45
      {"big", DefaultsValue(std::int64_t{9007199254740993})},
      {"text", DefaultsValue("⌃⌥⌘E")},
      {"list", DefaultsValue::textList({"On my way!", ""})},
      {"dict", DefaultsValue(dict)},
      {"data", DefaultsValue(Bytes{0, 1, 255, '"'})},
      {"empty", DefaultsValue(Bytes{})},
      {"inf", DefaultsValue(HUGE_VAL)},
  };
  {
    Defaults store(folder);
    for (const auto& [key, value] : cases) store.set(key, value);
  }
  Defaults reopened(folder);
  for (const auto& [key, value] : cases) {
    auto read = reopened.object(key);
    ASSERT_TRUE(read) << key;
    EXPECT_EQ(*read, value) << key;
  }
  EXPECT_TRUE(reopened.object("real")->is<double>());
  EXPECT_TRUE(reopened.object("one")->is<std::int64_t>());
}

// A folder the store makes is private; one that exists keeps the mode its owner chose,
// whatever it is (a start that "tightened" a read-only folder made it writable).
TEST(Defaults, FolderAndFileArePrivateAndAFolderThatExistsKeepsItsMode) {
  for (const unsigned mode : {0u, 0755u, 0750u, 0500u}) {
    SCOPED_TRACE(mode);
    const fs::path folder = freshFolder("modes");
    if (mode) {
      fs::create_directories(folder);
      ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    }
    {
      Defaults store(folder);
      store.set("k", DefaultsValue(1));
      store.flush();
      struct stat st {};
      ASSERT_EQ(::stat(folder.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, mode ? mode : 0700u);
      if (::stat(store.file().c_str(), &st) == 0) {
        EXPECT_EQ(st.st_mode & 0777, 0600u);
      }
    }
    ::chmod(folder.c_str(), 0700);
  }
}

TEST(Defaults, UnreadableFileIsMovedAsideNotOverwritten) {
  for (const std::string broken : {"{not json", "[]", R"({"format":"quvo-defaults","values":{"k":{"int":"7"}}})",
                                   R"({"values":{}})"}) {
    const fs::path folder = freshFolder("broken");
    fs::create_directories(folder);
    std::ofstream(folder / Defaults::kFileName) << broken;
    LogCapture log;
    Defaults store(folder);
    EXPECT_TRUE(store.keys().empty()) << broken;
    store.set("fresh", DefaultsValue(true));

    int asideCount = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().filename().string().rfind("defaults.json.unreadable-", 0) == 0) {
        ++asideCount;
        EXPECT_EQ(fileText(entry.path()), broken);
      }
    }
    EXPECT_EQ(asideCount, 1) << broken;
    EXPECT_EQ(log.lines.size(), 1u);
  }
}

// A write that fails after the start keeps the values, is logged once and said once, and is
// tried again by itself, with no change to set it off: nothing waits for the user to change
// something else, and nothing is lost while the disk has no room.
TEST(Defaults, FailedWriteKeepsValueIsSaidOnceAndRetriedByItself) {
  const fs::path folder = freshFolder("failing");
  test::ManualClock clock;
  Defaults store(folder, clock);
  std::vector<std::string> failures;
  int written = 0;
  store.signalWriteFailed().connect([&](const std::string& error) { failures.push_back(error); });
  store.signalWritten().connect([&] { ++written; });
  // A folder in the file's place makes every rename fail, even for root.
  fs::create_directories(store.file() / "blocker");
  LogCapture log;
  store.set("first", DefaultsValue(1));
  clock.advance(Defaults::kWriteDelay);
  store.set("second", DefaultsValue(2));
  store.flush();
  clock.advance(Defaults::kRetryFirst * 4);  // tried again, and again
  EXPECT_FALSE(store.saved());
  EXPECT_FALSE(store.writeError().empty());
  EXPECT_EQ(store.object("first"), DefaultsValue(1));
  EXPECT_EQ(log.lines.size(), 1u) << "a failing write is logged once, not on every attempt";
  ASSERT_EQ(failures.size(), 1u) << "a failing write is said once";
  EXPECT_EQ(failures[0], store.writeError());
  EXPECT_GT(clock.pendingCount(), 0u) << "nothing is left to try again";

  // Room again: the next try takes it, without a change to set it off.
  fs::remove_all(store.file());
  clock.advance(Defaults::kRetryLongest);
  EXPECT_TRUE(store.saved());
  EXPECT_TRUE(store.writeError().empty());
  EXPECT_EQ(written, 1);
  auto values = Defaults::decode(fileText(store.file()));
  ASSERT_TRUE(values);
  EXPECT_EQ(values->size(), 2u) << "the values kept in memory reach the disk with the next try";
  EXPECT_EQ(clock.pendingCount(), 0u) << "a store that saved keeps trying";
}

// Hand-over files in the folder, by name.
std::vector<fs::path> handOvers(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(Defaults::kHandOverPrefix, 0) == 0) out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A second store on a folder another holds (another session's Quvo on the same home) hands
// its changes over in a file of their own, which the holder merges and removes: a value it
// did not change since takes the giver's, a list both changed keeps what each added.
TEST(Defaults, ASecondStoreHandsItsChangesToTheOneThatHoldsTheFolder) {
  const fs::path folder = freshFolder("two");
  Defaults first(folder);
  first.set("k", DefaultsValue("first"));
  first.set("hidden", DefaultsValue::textList({"a", "gone"}));
  first.flush();
  Defaults second(folder);
  EXPECT_TRUE(first.ownsStore());
  EXPECT_FALSE(second.ownsStore());
  EXPECT_TRUE(second.handingOver());
  EXPECT_EQ(second.object("k"), DefaultsValue("first"));
  first.set("hidden", DefaultsValue::textList({"a", "gone", "mine"}));  // meanwhile, in the holder
  second.set("k", DefaultsValue("second"));
  second.set("hidden", DefaultsValue::textList({"a", "theirs"}));
  second.set("same", DefaultsValue(1));
  second.set("same", DefaultsValue(2));
  second.flush();
  EXPECT_TRUE(second.saved()) << second.writeError();
  ASSERT_EQ(handOvers(folder).size(), 1u);
  EXPECT_EQ(onDisk(first, "k"), DefaultsValue("first")) << "the giver wrote the holder's file";

  first.flush();
  EXPECT_TRUE(handOvers(folder).empty()) << "merged, and left behind";
  EXPECT_EQ(onDisk(first, "k"), DefaultsValue("second"));
  EXPECT_EQ(onDisk(first, "hidden"), DefaultsValue::textList({"a", "mine", "theirs"}));
  EXPECT_EQ(onDisk(first, "same"), DefaultsValue(2));

  // A batch handed over later carries only what changed since.
  first.set("k", DefaultsValue("first again"));
  second.set("other", DefaultsValue(true));
  second.flush();
  first.flush();
  EXPECT_EQ(onDisk(first, "k"), DefaultsValue("first again"));
  EXPECT_EQ(onDisk(first, "other"), DefaultsValue(true));
}

// A hand-over that cannot be read whole costs nothing: what it holds that can be read is
// merged, the file itself is moved aside where the user can find it, and never merged twice.
TEST(Defaults, ADamagedHandOverIsKeptAsideAndLosesNothing) {
  const fs::path folder = freshFolder("hand-over-damaged");
  Defaults holder(folder);
  holder.set("k", DefaultsValue("held"));
  holder.flush();
  const std::string good = R"("fine":{"dict":{"now":{"text":"taken"}}})";
  struct Case {
    std::string what, text;
    bool fineTaken;
  };
  const std::vector<Case> cases = {
      {"not a settings file", "\x89PNG garbage", false},
      {"an entry that is no hand-over", R"({"format":"quvo-defaults","version":1,"values":{"k":{"text":"x"},)" + good + "}}",
       true},
      {"cut short", R"({"format":"quvo-defaults","version":1,"values":{)" + good + R"(,"k":{"dict":{"now":{"te)", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    holder.remove("fine");
    holder.flush();
    const fs::path file = folder / (std::string(Defaults::kHandOverPrefix) + "0000000000000000" + std::to_string(++n) +
                                    "-test" + Defaults::kHandOverSuffix);
    std::ofstream(file, std::ios::binary) << c.text;
    LogCapture log;
    holder.flush();
    EXPECT_FALSE(fs::exists(file)) << "left where it would be merged again";
    EXPECT_EQ(holder.object("k"), DefaultsValue("held"));
    EXPECT_EQ(holder.object("fine").has_value(), c.fineTaken);
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(file.filename().string() + Defaults::kAsideInfix, 0) == 0) kept = fileText(entry.path()) == c.text;
    }
    EXPECT_TRUE(kept) << "the damaged hand-over was not kept whole";
    EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(),
                            [](const std::string& line) { return line.find("was moved to") != std::string::npos; }))
        << (log.lines.empty() ? "" : log.lines[0]);
  }

  // The temporary file of a giver killed mid-write goes once it is old; one being written
  // now stays.
  const fs::path stale = folder / ".handover-00000000000000001-dead.json.A1B2C3";
  const fs::path fresh = folder / ".handover-00000000000000002-live.json.D4E5F6";
  std::ofstream(stale) << "{";
  std::ofstream(fresh) << "{";
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::seconds(Defaults::kHandOverTemporaryAge * 2));
  holder.flush();
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(fresh));
}

// A store opened to be claimed later (the program's, before it knows it is the Quvo that
// runs) takes no lock and writes nothing until then; once claimed, it reads the file as
// another Quvo left it meanwhile and lays its own changes over it.
TEST(Defaults, AStoreClaimedLaterKeepsItsChangesAndTakesWhatWasWrittenMeanwhile) {
  const fs::path folder = freshFolder("claimed");
  test::ManualClock clock;
  {
    Defaults earlier(folder, clock);
    earlier.set("theirs", DefaultsValue("old"));
    earlier.set("mine", DefaultsValue("old"));
    earlier.set("gone", DefaultsValue("old"));
  }
  Defaults later(folder, clock, Defaults::Claim::later);
  EXPECT_FALSE(later.ownsStore());
  later.set("mine", DefaultsValue("new"));
  later.remove("gone");
  clock.advance(Defaults::kWriteDelay);
  EXPECT_EQ(onDisk(later, "mine"), DefaultsValue("old")) << "written before it was claimed";
  {
    // Another Quvo, ending, writes once more; it holds the lock meanwhile.
    Defaults ending(folder, clock);
    ASSERT_TRUE(ending.ownsStore()) << "the unclaimed store held the lock";
    ending.set("theirs", DefaultsValue("newer"));
    ending.flush();
    EXPECT_FALSE(later.claim()) << "claimed while another held it";
  }
  // It lets go: the next try has it.
  int claimed = 0;
  later.signalClaimed().connect([&] { ++claimed; });
  clock.advance(Defaults::kClaimRetryLongest);
  EXPECT_EQ(claimed, 1);
  EXPECT_TRUE(later.ownsStore());
  EXPECT_EQ(later.object("theirs"), DefaultsValue("newer"));
  EXPECT_EQ(later.object("mine"), DefaultsValue("new"));
  EXPECT_FALSE(later.object("gone"));
  later.flush();
  EXPECT_EQ(onDisk(later, "theirs"), DefaultsValue("newer"));
  EXPECT_EQ(onDisk(later, "mine"), DefaultsValue("new"));
  EXPECT_FALSE(onDisk(later, "gone"));
}

// When a change reaches the disk. Each step runs, then "k" must read `memory` and the file
// must hold `disk` under "k" (nullopt: not there), and have been replaced in that step or
// not, as `writes` says.
TEST(Defaults, ChangesAreWrittenTogetherShortlyAfterTheFirstOneOrWhenFlushed) {
  using Act = std::function<void(Defaults&, test::ManualClock&)>;
  auto set = [](int v) { return Act([v](Defaults& d, test::ManualClock&) { d.set("k", DefaultsValue(v)); }); };
  auto wait = [](double s) { return Act([s](Defaults&, test::ManualClock& c) { c.advance(s); }); };
  const Act flush = [](Defaults& d, test::ManualClock&) { d.flush(); };
  const Act remove = [](Defaults& d, test::ManualClock&) { d.remove("k"); };
  const double delay = Defaults::kWriteDelay;
  const std::optional<int> none;
  struct Step {
    const char* what;
    std::vector<Act> acts;
    std::optional<int> memory;
    std::optional<int> disk;
    bool writes;
  };
  const std::vector<Step> steps = {
      {"an assignment alone writes nothing", {set(1)}, 1, none, false},
      {"nor does waiting just short of the delay", {wait(delay - 0.01)}, 1, none, false},
      {"the delay after the first change writes it", {wait(0.02)}, 1, 1, true},
      {"a burst of assignments writes nothing yet", {set(2), set(3)}, 3, 1, false},
      // Written the delay after set(2), although set(4) came less than the delay before.
      {"changes keep coming: the write is not pushed back", {wait(delay * 0.6), set(4), wait(delay * 0.6)}, 4, 4, true},
      {"nothing changed: no write", {wait(delay * 3)}, 4, 4, false},
      {"flush writes at once", {set(5), flush}, 5, 5, true},
      {"and leaves no write behind", {wait(delay)}, 5, 5, false},
      {"flush with nothing changed writes nothing", {flush}, 5, 5, false},
      {"a removal is written the same way", {remove}, none, 5, false},
      {"after the delay", {wait(delay)}, none, none, true},
      {"removing what is not there writes nothing", {remove, wait(delay)}, none, none, false},
  };
  auto value = [](std::optional<int> v) { return v ? std::optional(DefaultsValue(*v)) : std::nullopt; };
  test::ManualClock clock;
  Defaults store(freshFolder("coalesced"), clock);
  store.set("other", DefaultsValue(true));
  store.flush();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const ino_t before = fileIdentity(store.file());
    for (const Act& act : step.acts) act(store, clock);
    EXPECT_EQ(store.object("k"), value(step.memory)) << "reads see every assignment at once";
    EXPECT_EQ(onDisk(store, "k"), value(step.disk));
    EXPECT_EQ(fileIdentity(store.file()) != before, step.writes);
  }
}

TEST(Defaults, ClosingTheStoreWritesWhatIsPendingAndCancelsItsWrite) {
  const fs::path folder = freshFolder("closing");
  test::ManualClock clock;
  {
    Defaults store(folder, clock);
    store.set("k", DefaultsValue("last"));
    EXPECT_EQ(clock.pendingCount(), 1u);
  }
  EXPECT_EQ(clock.pendingCount(), 0u) << "a write armed by a store that is gone";
  clock.advance(Defaults::kWriteDelay);  // would run on a destroyed store if still armed
  Defaults reopened(folder);
  EXPECT_EQ(reopened.object("k"), DefaultsValue("last"));
}

// The store made without a clock writes on the GLib main loop: with no loop running (the
// model's tests) the file changes only on flush() or when the store closes.
TEST(Defaults, OnTheMainLoopTheFileIsWrittenWithoutAFlush) {
  const fs::path folder = freshFolder("mainloop");
  Defaults store(folder);
  store.set("k", DefaultsValue(1));
  EXPECT_FALSE(fs::exists(store.file())) << "written before the main loop ran";
  const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(test::kWaitSeconds * G_USEC_PER_SEC);
  while (!onDisk(store, "k") && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(onDisk(store, "k"), DefaultsValue(1));
}

// A writer killed at random points, also in the middle of a write, must leave a file
// that reads back whole: never torn, empty or rolled back, each key old or new.
TEST(Defaults, WriterKilledAtRandomPointsLeavesAWholeStore) {
  const fs::path folder = freshFolder("crash");
  {
    Defaults seed(folder);
    for (int k = 0; k < 50; ++k) seed.set("keep" + std::to_string(k), DefaultsValue("value " + std::to_string(k)));
  }
  std::mt19937 random(12345);
  std::int64_t lastCounter = -1;
  // Past the planned rounds while none got as far as a whole write (a busy disk's fsync can
  // outlast every planned wait), with longer waits, for a while.
  constexpr int kRounds = 25;
  const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(test::kWaitSeconds * G_USEC_PER_SEC);
  for (int round = 0; round < kRounds || (lastCounter < 0 && g_get_monotonic_time() < deadline); ++round) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::execl(DEFAULTS_WRITER, DEFAULTS_WRITER, folder.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    char ready[6] = {};
    ASSERT_EQ(::read(out[0], ready, 6), 6) << "the writer did not start";
    ::close(out[0]);
    // Let it write for a random while, then kill it wherever it is.
    ::usleep(std::uniform_int_distribution<int>(200, round < kRounds ? 15000 : 200000)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    Defaults store(folder);
    ASSERT_TRUE(store.ownsStore());
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find("unreadable"), std::string::npos) << "round " << round << " left a torn file";
      EXPECT_NE(name.rfind(".defaults.json.", 0), 0u) << "stale temporary file " << name;
    }
    for (int k = 0; k < 50; ++k) {
      EXPECT_EQ(store.object("keep" + std::to_string(k)), DefaultsValue("value " + std::to_string(k)));
    }
    auto counter = store.object("counter");
    if (!counter) continue;  // killed before its first write finished
    const std::int64_t c = *counter->get<std::int64_t>();
    EXPECT_GE(c, lastCounter) << "the store went back to an older state";
    lastCounter = c;
    // Before the first pair is complete there is no mirror yet: it counts as "v-1".
    const auto stored = store.object("mirror");
    const std::string mirror = stored ? *stored->get<std::string>() : "v-1";
    EXPECT_TRUE(mirror == "v" + std::to_string(c) || mirror == "v" + std::to_string(c - 1)) << mirror << " " << c;
  }
  EXPECT_GE(lastCounter, 0) << "the writer never got to write";
}

}  // namespace
}  // namespace quvo

namespace quvo {
namespace {

namespace fs = std::filesystem;

std::string stored(const std::string& values) {
  return R"({"format":"quvo-defaults","version":1,"values":{)" + values + "}}";
}

// A value nested `levels` deep in lists: what a hostile or corrupted file can hold.
std::string nested(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += R"({"list":[)";
  for (int i = 0; i < levels; ++i) text += "]}";
  return text;
}

std::vector<fs::path> asides(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(Defaults::kAsidePrefix, 0) == 0) out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool logged(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

// Hostile and damaged files in the settings file's place. Each must be read as far as it
// can be, never crash or hang the start, keep what it held (moved or copied aside), leave
// the store able to write, and say in one log line what happened.
TEST(Defaults, HostileFilesAreReadAsFarAsTheyCanBeAndKeptAside) {
  using Values = std::map<std::string, DefaultsValue>;
  enum class Kept { nothing, moved, copied };
  struct Case {
    const char* what;
    std::function<void(const fs::path& file)> make;
    Values expected;  // what the store holds after the start
    Kept kept;
    std::vector<std::string> says;  // parts of the log line
  };
  auto write = [](std::string text) {
    return [text](const fs::path& file) { std::ofstream(file, std::ios::binary) << text; };
  };
  const std::string good = R"("salt":{"text":"S-1"},"hashes":{"list":[{"text":"a"},{"text":"b"}]})";
  const Values goodValues = {{"salt", DefaultsValue("S-1")}, {"hashes", DefaultsValue::textList({"a", "b"})}};
  Values withA = goodValues;
  withA.emplace("a", DefaultsValue(true));
  const fs::path elsewhere = test::testHome() / "stores" / "linked-target.json";
  const std::vector<Case> cases = {
      // One value breaking a limit costs that value only, wherever it stands.
      {"a value nested 30,000 levels", write(stored(R"("a":{"bool":true},"deep":)" + nested(30000) + "," + good)),
       withA, Kept::copied, {"the values of \"deep\" are nested deeper than the 32 levels", "copied to"}},
      {"a value of 3 MB", write(stored(R"("a":{"bool":true},"big":{"text":")" + std::string(3u << 20, 'x') + R"("},)" + good)),
       withA, Kept::copied, {"the values of \"big\" are larger than the 2 MB a value may have", "copied to"}},
      {"a value 30 levels deep reads whole", write(stored(good + R"(,"a":)" + nested(15))),
       [&] {
         Values v = goodValues;
         DefaultsValue deep = DefaultsValue(DefaultsValue::List{});
         for (int i = 1; i < 15; ++i) deep = DefaultsValue(DefaultsValue::List{deep});
         v.emplace("a", deep);
         return v;
       }(),
       Kept::nothing, {}},
      {"100 MB of nothing after the settings",
       [&](const fs::path& file) {
         write(stored(good))(file);
         fs::resize_file(file, 100u << 20);  // sparse: no 100 MB written to the disk
       },
       goodValues, Kept::copied, {"has something after its end", "copied to"}},
      {"cut short in a value", write(stored(good).substr(0, stored(good).size() - 2) + R"(,"cut":{"text":"abc)"),
       goodValues, Kept::copied, {"ends in the middle, and what follows was lost", "copied to"}},
      {"damaged between two values", write(stored(good + R"(,"x" {"int":1},"after":{"int":2})")), goodValues,
       Kept::copied, {"is damaged at byte", "copied to"}},
      {"nothing but garbage", write(std::string("\x89PNG\r\n\x1a\n\0\0garbage", 16)), {}, Kept::moved,
       {"is not a Quvo settings file", "was moved to"}},
      {"not a settings file", write("{not json"), {}, Kept::moved, {"is not a Quvo settings file", "was moved to"}},
      {"one bad value", write(stored(good + R"(,"bad":{"int":"7"})")), goodValues, Kept::copied,
       {"the values of \"bad\" could not be read", "copied to"}},
      {"one bad list item", write(stored(R"("salt":{"text":"S-1"},"hashes":{"list":[{"text":"a"},{"odd":1},{"text":"b"}]})")),
       goodValues, Kept::copied, {"items of \"hashes\" could not be read", "copied to"}},
      {"broken UTF-8", write(stored(good + ",\"name\":{\"text\":\"ab\xff\xfe" "c\"}")),
       [&] {
         Values v = goodValues;
         v.emplace("name", DefaultsValue("ab\xef\xbf\xbd\xef\xbf\xbd" "c"));
         return v;
       }(),
       Kept::copied, {"text that was not UTF-8 was replaced", "copied to"}},
      {"a folder in its place", [](const fs::path& file) { fs::create_directories(file / "inside"); }, {}, Kept::moved,
       {"is a folder, not a file", "was moved to"}},
      {"a pipe in its place", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, {},
       Kept::moved, {"is not a regular file", "was moved to"}},
      {"a link that leads nowhere", [](const fs::path& file) { fs::create_symlink("/nonexistent/quvo", file); }, {},
       Kept::moved, {"symbolic link that cannot be followed", "was moved to"}},
      {"a link to a settings file",
       [&](const fs::path& file) {
         write(stored(good))(elsewhere);
         fs::create_symlink(elsewhere, file);
       },
       goodValues, Kept::moved, {"was a symbolic link; its settings were read, the link was moved to"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = freshFolder("hostile");
    fs::create_directories(folder);
    fs::remove(elsewhere);
    c.make(folder / Defaults::kFileName);
    const std::string before = fs::is_regular_file(folder / Defaults::kFileName) && !fs::is_symlink(folder / Defaults::kFileName)
                                   ? fileText(folder / Defaults::kFileName)
                                   : "";
    LogCapture log;
    {
      Defaults store(folder);
      Values held;
      for (const auto& key : store.keys()) held.emplace(key, *store.object(key));
      EXPECT_EQ(held, c.expected);
      const auto kept = asides(folder);
      if (c.kept == Kept::nothing) {
        EXPECT_TRUE(kept.empty());
        EXPECT_TRUE(log.lines.empty());
        EXPECT_TRUE(store.recovered().empty());
      } else {
        ASSERT_EQ(log.lines.size(), 1u) << "one line says what happened";
        for (const auto& part : c.says) EXPECT_TRUE(logged(log.lines, part)) << log.lines[0];
        EXPECT_TRUE(logged(log.lines, (folder / Defaults::kFileName).string())) << log.lines[0];
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(logged(log.lines, kept[0].string())) << "the log names the copy: " << log.lines[0];
        if (logged(log.lines, "was a symbolic link")) {
          EXPECT_TRUE(store.recovered().empty()) << "the settings were read whole";
        } else {
          ASSERT_EQ(store.recovered().size(), 1u) << "what the window tells the user";
          EXPECT_EQ(store.recovered()[0].copy, kept[0]);
        }
        if (!before.empty()) {
          EXPECT_EQ(fileText(kept[0]), before) << "the copy is the file as it was";
        }
        // Moved: nothing is left in the file's place until the first write; copied: the
        // file stays until then.
        EXPECT_EQ(fs::exists(fs::symlink_status(folder / Defaults::kFileName)), c.kept == Kept::copied);
      }
      EXPECT_TRUE(store.notWriting().empty()) << store.notWriting();
      store.set("fresh", DefaultsValue(true));
      store.flush();
      EXPECT_TRUE(store.saved());
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / Defaults::kFileName)));
    Defaults reopened(folder);
    EXPECT_EQ(reopened.object("fresh"), DefaultsValue(true));
    for (const auto& [key, value] : c.expected) EXPECT_EQ(reopened.object(key), value) << key;
    if (fs::exists(elsewhere)) {
      EXPECT_EQ(fileText(elsewhere), stored(good)) << "the link's target is never written";
    }
  }
}

// Keys kept apart are in a second file as well: damage to either file alone, or a file
// restored from an old backup, never loses them, and the next write mends the other file.
TEST(Defaults, KeysKeptApartSurviveDamageToEitherFile) {
  const std::vector<std::string> apartKeys = {"salt", "hashes"};
  const std::string apartName = "apart.json";
  const DefaultsValue salt("S-1");
  const DefaultsValue hashes = DefaultsValue::textList({"a", "b"});
  auto garbage = [](const fs::path& file) { std::ofstream(file, std::ios::binary) << "\x89PNG garbage"; };
  struct Case {
    const char* what;
    std::function<void(const fs::path& folder)> spoil;
    bool otherKept;
  };
  const std::vector<Case> cases = {
      {"nothing spoiled", [](const fs::path&) {}, true},
      {"the settings file holds garbage", [&](const fs::path& f) { garbage(f / Defaults::kFileName); }, false},
      {"the settings file is gone", [](const fs::path& f) { fs::remove(f / Defaults::kFileName); }, false},
      {"the apart file holds garbage", [&](const fs::path& f) { garbage(f / apartName); }, true},
      {"the apart file is gone, as an older Quvo left the folder",
       [&](const fs::path& f) { fs::remove(f / apartName); }, true},
      {"the settings file was restored from a backup with an older salt",
       [](const fs::path& f) {
         std::ofstream(f / Defaults::kFileName, std::ios::binary)
             << stored(R"("salt":{"text":"S-0"},"hashes":{"list":[]},"other":{"int":7})");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = freshFolder("apart");
    {
      Defaults seed(folder);
      seed.keepApart(apartName, apartKeys);
      seed.set("salt", salt);
      seed.set("hashes", hashes);
      seed.set("other", DefaultsValue(7));
    }
    ASSERT_TRUE(fs::exists(folder / apartName));
    c.spoil(folder);
    LogCapture log;
    {
      Defaults store(folder);
      store.keepApart(apartName, apartKeys);
      EXPECT_EQ(store.object("salt"), salt);
      EXPECT_EQ(store.object("hashes"), hashes);
      EXPECT_EQ(store.object("other"), c.otherKept ? std::optional(DefaultsValue(7)) : std::nullopt);
    }
    // Both files hold them again.
    for (const fs::path& file : {folder / Defaults::kFileName, folder / apartName}) {
      SCOPED_TRACE(file.filename().string());
      const auto values = Defaults::decode(fileText(file));
      ASSERT_TRUE(values);
      EXPECT_EQ(values->count("salt") ? std::optional(values->at("salt")) : std::nullopt, salt);
      EXPECT_EQ(values->count("hashes") ? std::optional(values->at("hashes")) : std::nullopt, hashes);
    }
    EXPECT_FALSE(Defaults::decode(fileText(folder / apartName))->count("other")) << "only the keys kept apart";
  }
}

// Two unreadable files in the same second: each copy keeps its own name and content.
TEST(Defaults, CopiesOfUnreadableFilesNeverReplaceEachOther) {
  const fs::path folder = freshFolder("twice");
  fs::create_directories(folder);
  const std::vector<std::string> broken = {"{first", "{second", stored(R"("bad":{"int":"x"})"), "{fourth"};
  for (const auto& text : broken) {
    std::ofstream(folder / Defaults::kFileName, std::ios::binary) << text;
    Defaults store(folder);
  }
  std::vector<std::string> kept;
  for (const auto& path : asides(folder)) kept.push_back(fileText(path));
  std::sort(kept.begin(), kept.end());
  std::vector<std::string> expected = broken;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(kept, expected);
}

// A file that cannot be read and cannot be moved either: the store runs on defaults in
// memory and never writes over it; the log says so and names the real reason.
TEST(Defaults, UnreadableFileThatCannotBeMovedIsNeverWrittenOver) {
  const fs::path folder = freshFolder("stuck");
  fs::create_directories(folder);
  const std::string broken = "{unreadable";
  std::ofstream(folder / Defaults::kFileName, std::ios::binary) << broken;
  // Every name a copy could take in the next seconds is taken (the names carry the time to
  // the second), so the move finds no free name, even for root.
  GDateTime* now = g_date_time_new_now_utc();
  for (int second = 0; second < 4; ++second) {
    GDateTime* at = g_date_time_add_seconds(now, second);
    gchar* stamp = g_date_time_format(at, "%Y%m%dT%H%M%S");
    const std::string base = std::string(Defaults::kAsidePrefix) + stamp;
    for (int n = 1; n < 1000; ++n) std::ofstream(folder / (n == 1 ? base : base + "-" + std::to_string(n)));
    g_free(stamp);
    g_date_time_unref(at);
  }
  g_date_time_unref(now);

  LogCapture log;
  {
    Defaults store(folder);
    EXPECT_TRUE(store.keys().empty());
    EXPECT_FALSE(store.notWriting().empty());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(logged(log.lines, "could not be moved aside")) << log.lines[0];
    EXPECT_TRUE(logged(log.lines, "will not write over it")) << log.lines[0];
    EXPECT_FALSE(logged(log.lines, "was moved")) << log.lines[0];
    store.set("k", DefaultsValue(1));
    store.flush();
    EXPECT_FALSE(store.saved());
    EXPECT_EQ(store.object("k"), DefaultsValue(1)) << "changes still work in memory";
  }
  EXPECT_EQ(fileText(folder / Defaults::kFileName), broken);
  EXPECT_TRUE(logged(log.lines, "the settings file could not be moved aside; changes here are not saved"));
}

// The lock file names its real failure: a folder in the lock file's place is not another Quvo.
TEST(Defaults, LockFileFailureIsNamedForWhatItIs) {
  const fs::path folder = freshFolder("lockless");
  fs::create_directories(folder / "lock");
  LogCapture log;
  Defaults store(folder);
  EXPECT_FALSE(store.ownsStore());
  store.set("k", DefaultsValue(1));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(logged(log.lines, "the lock file " + (folder / "lock").string() + " cannot be opened (Is a directory)"))
      << log.lines[0];
  EXPECT_FALSE(logged(log.lines, "another Quvo")) << log.lines[0];
}

}  // namespace
}  // namespace quvo
