#include "platform/Defaults.h"
#include "platform/Log.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <random>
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

TEST(Defaults, FolderAndFileArePrivate) {
  const fs::path folder = freshFolder("modes");
  Defaults store(folder);
  store.set("k", DefaultsValue(1));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(store.file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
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
        std::ifstream in(entry.path());
        std::string kept((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(kept, broken);
      }
    }
    EXPECT_EQ(asideCount, 1) << broken;
    EXPECT_EQ(log.lines.size(), 1u);
  }
}

TEST(Defaults, FailedWriteKeepsValueLogsOnceAndIsRetried) {
  const fs::path folder = freshFolder("failing");
  Defaults store(folder);
  // A folder in the file's place makes every rename fail, even for root.
  fs::create_directories(store.file() / "blocker");
  LogCapture log;
  store.set("first", DefaultsValue(1));
  store.set("second", DefaultsValue(2));
  EXPECT_FALSE(store.saved());
  EXPECT_EQ(store.object("first"), DefaultsValue(1));
  EXPECT_EQ(log.lines.size(), 1u) << "a failing write is logged once, not on every change";

  fs::remove_all(store.file());
  store.set("third", DefaultsValue(3));
  EXPECT_TRUE(store.saved());
  std::ifstream in(store.file());
  std::string text((std::istreambuf_iterator<char>(in)), {});
  auto values = Defaults::decode(text);
  ASSERT_TRUE(values);
  EXPECT_EQ(values->size(), 3u) << "the values kept in memory reach the disk with the next write";
}

TEST(Defaults, SecondStoreOnTheSameFolderKeepsItsChangesInMemory) {
  const fs::path folder = freshFolder("two");
  Defaults first(folder);
  first.set("k", DefaultsValue("first"));
  LogCapture log;
  Defaults second(folder);
  EXPECT_TRUE(first.ownsStore());
  EXPECT_FALSE(second.ownsStore());
  EXPECT_EQ(second.object("k"), DefaultsValue("first"));
  second.set("k", DefaultsValue("second"));
  EXPECT_EQ(second.object("k"), DefaultsValue("second"));
  std::ifstream in(first.file());
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(Defaults::decode(text)->at("k"), DefaultsValue("first"));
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
  for (int round = 0; round < 25; ++round) {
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
    ::usleep(std::uniform_int_distribution<int>(200, 15000)(random));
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
