#include "tools/R7Sounds.h"

#include "model/NotificationSounds.h"
#include "platform/Paths.h"
#include "platform/Resources.h"
#include "support/TestHome.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

namespace quvo {
namespace {

namespace fs = std::filesystem;

const std::string k64(64, 'a');
const std::string k65(65, 'b');
const std::vector<std::string> kPageSounds = {"message", "mention", "sent", "done", "error"};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& path, const std::string& contents) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

// Adds sounds to the program's resources, as a second bundle under the same prefix: names
// the shipped set cannot have (64 and 65 characters, a folder, "..") must be refused or
// played for their own reasons, not because no such file exists.
void registerTestSounds() {
  static bool done = [] {
    const fs::path dir = test::testHome() / "test-resources";
    const std::string wav = *Resources::read("sounds/sent.wav");
    const std::vector<std::string> names = {k64, k65, "a/b", "a..b", "with space"};
    std::string manifest = "<gresources><gresource prefix=\"/app/quvo/Quvo\">";
    for (const auto& name : names) {
      writeFile(dir / "sounds" / (name + ".wav"), wav);
      manifest += "<file>sounds/" + name + ".wav</file>";
    }
    manifest += "</gresource></gresources>";
    writeFile(dir / "test.gresource.xml", manifest);
    const std::string target = (dir / "test.gresource").string();
    const std::string sourcedir = "--sourcedir=" + dir.string();
    const std::string targetArg = "--target=" + target;
    const std::string xml = (dir / "test.gresource.xml").string();
    std::vector<const char*> argv = {"glib-compile-resources", sourcedir.c_str(), targetArg.c_str(), xml.c_str(),
                                     nullptr};
    gint status = -1;
    g_spawn_sync(nullptr, const_cast<char**>(argv.data()), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                 nullptr, &status, nullptr);
    GResource* bundle = g_resource_load(target.c_str(), nullptr);
    if (!bundle) return false;
    g_resources_register(bundle);
    return true;
  }();
  ASSERT_TRUE(done) << "could not build the test sound bundle";
}

// A sound device the test drives: every start is recorded, and the test says which plays
// are still going.
class FakeDevice final : public R7Sounds::Device {
 public:
  struct Start {
    fs::path file;
    std::string eventID;
  };
  std::optional<std::uint32_t> start(const fs::path& file, const std::string& eventID) override {
    starts.push_back({file, eventID});
    if (refuse || (refuseEvents && file.empty())) return std::nullopt;
    const std::uint32_t id = ++m_last;
    going.insert(id);
    return id;
  }
  bool isPlaying(std::uint32_t id) override { return going.count(id) != 0; }

  std::vector<Start> starts;
  std::set<std::uint32_t> going;
  bool refuse = false;
  bool refuseEvents = false;

 private:
  std::uint32_t m_last = 0;
};

class R7SoundsTest : public ::testing::Test {
 protected:
  void SetUp() override { registerTestSounds(); }
  FakeDevice m_device;
  R7Sounds::Player m_sounds{m_device};
};

TEST_F(R7SoundsTest, OnlyPlainShortNamesAreAccepted) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", false},
      {"a/b", false},
      {"a..b", false},
      {"..", false},
      {"ding\n", false},  // the line break a loose end-of-line anchor lets through
      {"\nding", false},
      {"ding\r", false},
      {k64, true},
      {k65, false},
      {"a", true},
      {".", true},
      {"with space", true},
      {"A-Z_0.9", true},
      {"caf\xc3\xa9", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
      {"~", false},
  };
  for (const auto& [name, acceptable] : cases) EXPECT_EQ(R7Sounds::acceptableName(name), acceptable) << name;

  // The same rule holds where a file with that name does exist.
  EXPECT_EQ(R7Sounds::bundled(k64), "sounds/" + k64 + ".wav");
  EXPECT_EQ(R7Sounds::bundled("with space"), "sounds/with space.wav");
  for (const std::string& refused : {k65, std::string("a/b"), std::string("a..b")}) {
    EXPECT_EQ(R7Sounds::bundled(refused), std::nullopt) << refused;
    EXPECT_EQ(R7Sounds::notificationFile(refused), std::nullopt) << refused;
    m_sounds.play(refused);
  }
  EXPECT_TRUE(m_device.starts.empty());
  EXPECT_EQ(R7Sounds::bundled("nosuch"), std::nullopt);
}

TEST_F(R7SoundsTest, EveryPageSoundIsAShortWave) {
  for (const auto& name : kPageSounds) {
    ASSERT_EQ(R7Sounds::bundled(name), "sounds/" + name + ".wav") << name;
    const std::string bytes = *Resources::read("sounds/" + name + ".wav");
    EXPECT_EQ(bytes.substr(0, 4), "RIFF") << name;
    EXPECT_EQ(bytes.substr(8, 4), "WAVE") << name;
    EXPECT_LT(bytes.size(), 64u * 1024) << name;
  }
}

TEST_F(R7SoundsTest, NotificationCopyIsMadeOnceAndReplacedOnlyOnASizeChange) {
  const fs::path copy = NotificationSounds::folder() / "Quvo R7-message.wav";
  const std::string original = *Resources::read("sounds/message.wav");
  fs::remove(copy);

  EXPECT_EQ(R7Sounds::notificationFile("message"), "Quvo R7-message.wav");
  EXPECT_EQ(readFile(copy), original);
  struct stat st{};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "the notification server reads it";

  // Same size: taken as up to date, even with other content.
  writeFile(copy, std::string(original.size(), 'x'));
  EXPECT_EQ(R7Sounds::notificationFile("message"), "Quvo R7-message.wav");
  EXPECT_EQ(readFile(copy), std::string(original.size(), 'x'));

  // Another size: replaced.
  writeFile(copy, "short");
  EXPECT_EQ(R7Sounds::notificationFile("message"), "Quvo R7-message.wav");
  EXPECT_EQ(readFile(copy), original);

  // No temporary file is left behind.
  for (const auto& entry : fs::directory_iterator(NotificationSounds::folder())) {
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  }
}

TEST_F(R7SoundsTest, NoCopyWithoutTheResourceOrWhenNoFileEndsUpInPlace) {
  // An old copy of a sound the program no longer has is not handed out.
  const fs::path stale = NotificationSounds::folder() / "Quvo R7-gone.wav";
  writeFile(stale, "old");
  EXPECT_EQ(R7Sounds::notificationFile("gone"), std::nullopt);
  EXPECT_EQ(readFile(stale), "old");

  // Something that is not a file sits where the copy goes.
  fs::create_directories(NotificationSounds::folder() / "Quvo R7-done.wav");
  EXPECT_EQ(R7Sounds::notificationFile("done"), std::nullopt);

  // The sound folder cannot be made: a file has its name.
  const fs::path folder = NotificationSounds::folder();
  const fs::path aside = folder.string() + ".aside";
  fs::rename(folder, aside);
  writeFile(folder, "not a folder");
  EXPECT_EQ(R7Sounds::notificationFile("error"), std::nullopt);
  fs::remove(folder);
  fs::rename(aside, folder);
}

TEST_F(R7SoundsTest, PlaysOverlapAndFinishedOnesAreDroppedAtTheNextStart) {
  m_sounds.play("nosuch");
  EXPECT_TRUE(m_device.starts.empty());

  m_sounds.play(k64);
  ASSERT_EQ(m_device.starts.size(), 1u);
  const fs::path file = m_device.starts[0].file;
  EXPECT_EQ(readFile(file), *Resources::read("sounds/" + k64 + ".wav")) << "the device gets the sound itself";
  EXPECT_TRUE(m_device.starts[0].eventID.empty());
  EXPECT_EQ(m_sounds.playing(), std::vector<std::uint32_t>{1});

  // A second sound while the first still plays: both go on.
  m_sounds.play("message");
  EXPECT_EQ(m_sounds.playing(), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(m_device.going, (std::set<std::uint32_t>{1, 2})) << "nothing was stopped";

  // The first one ended; it stays listed until the next start finds it finished.
  m_device.going.erase(1);
  EXPECT_EQ(m_sounds.playing(), (std::vector<std::uint32_t>{1, 2}));
  m_sounds.play("sent");
  EXPECT_EQ(m_sounds.playing(), (std::vector<std::uint32_t>{2, 3}));

  // A sound that cannot start leaves the list as it was.
  m_device.refuse = true;
  m_sounds.play("done");
  EXPECT_EQ(m_sounds.playing(), (std::vector<std::uint32_t>{2, 3}));
}

TEST_F(R7SoundsTest, NotificationSoundsPlayTheFileOrTheDesktopSound) {
  m_sounds.playNotificationSound("/some/where/Quvo R7-message.wav");
  m_sounds.playNotificationSound("");
  m_device.refuseEvents = true;  // a desktop without a sound theme
  m_sounds.playNotificationSound("");
  ASSERT_EQ(m_device.starts.size(), 4u);
  EXPECT_EQ(m_device.starts[0].file, "/some/where/Quvo R7-message.wav");
  EXPECT_EQ(m_device.starts[1].eventID, "message-new-instant");
  EXPECT_EQ(m_device.starts[2].eventID, "message-new-instant");
  EXPECT_EQ(m_device.starts[3].file, NotificationSounds::folder() / "Quvo R7-Glass.wav");
  EXPECT_TRUE(fs::is_regular_file(m_device.starts[3].file));
  EXPECT_EQ(m_sounds.playing(), (std::vector<std::uint32_t>{1, 2, 3}));
}

// The real sound device, on a machine with no sound card: ALSA's null device takes the
// sound, so the play is started as it would be on a desktop.
TEST(R7SoundsDevice, PlaysThroughLibcanberra) {
  writeFile(test::testHome() / ".asoundrc", "pcm.!default { type null }\n");
  R7Sounds::CanberraDevice canberra;
  R7Sounds::Player sounds(canberra);
  sounds.play("message");
  ASSERT_EQ(sounds.playing().size(), 1u) << "libcanberra did not start the sound";
  sounds.play("sent");
  EXPECT_GE(sounds.playing().size(), 1u);
  EXPECT_NE(sounds.playing().back(), 1u);
  EXPECT_TRUE(fs::is_regular_file(Paths::cache() / "Quvo" / "sounds" / "message.wav"));
}

}  // namespace
}  // namespace quvo
