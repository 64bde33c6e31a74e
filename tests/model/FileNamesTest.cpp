/*
 * Checks how raw names become file names that stay inside one folder and overwrite nothing.
 * cleanName() works on text alone: it removes or replaces unwanted characters and shortens by
 * characters and then bytes, falling back to the caller's text when nothing is left. unique()
 * looks for a free numbered name, and createUnique() also creates the empty file. The tests take
 * the text rules first and then use real folders, where the cleaned name is handed to
 * createUnique() as a download would be.
 */
#include "model/FileNames.h"

#include "support/TestHome.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

namespace quvo {
namespace {

namespace fs = std::filesystem;
using FileNames::cleanName;

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Counts code points, not visible characters: a thumb with a skin tone counts as 2.
size_t codePoints(const std::string& s) { return static_cast<size_t>(g_utf8_strlen(s.data(), static_cast<gssize>(s.size()))); }

// The length is passed along, so a NUL byte inside the name also makes it invalid.
bool validUtf8(const std::string& s) { return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr); }

TEST(FileNames, CleanNameFollowsTheRulesInOrder) {
  const std::string fb = "FALLBACK";
  // Only dots at the start are dropped; later ones stay. "../../.config/autostart/x.desktop" loses
  // its first two dots and each slash becomes a dash, which leaves a single name with no path in
  // it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Report 1/2: final", "Report 1-2. final"},
      {"  ..notes.txt ", "notes.txt"},
      {"....", fb},
      {" \t\x01\x7f ", fb},
      {".. notes", " notes"},  // trimming comes before the dots go, so the blank stays
      {"line\nbreak", "linebreak"},
      {"\u0645\u062D\u0645\u062F\u200F \u0639\u0644\u064A", "\u0645\u062D\u0645\u062F \u0639\u0644\u064A"},
      {std::string("a\0b.txt", 7), "ab.txt"},
      {"invoice\u202Egpj.exe", "invoicegpj.exe"},  // a right-to-left override would disguise the extension
      {"a\xff" "b", "a\uFFFD" "b"},
      {"../../.config/autostart/x.desktop", "-..-.config-autostart-x.desktop"},
      {"..", fb},
      {".bashrc", "bashrc"},
      {"/etc/passwd", "-etc-passwd"},
      {"", fb},
  };
  for (const auto& [raw, expected] : cases) EXPECT_EQ(cleanName(raw, fb), expected) << raw;
  EXPECT_EQ(cleanName("", "a/b"), "a/b") << "the fallback is the caller's and comes back as given";
}

TEST(FileNames, LongNamesAreShortenedByCharactersKeepingShortExtensions) {
  const std::string a110(110, 'a');
  struct Case {
    std::string raw;
    std::string expected;
  };
  // Names over 120 characters have their base cut to 110, and a short extension is put back: 125 +
  // 5 = 130 characters become 110 + 5 = 115. Exactly 120 is left alone.
  const std::vector<Case> cases = {
      {std::string(125, 'a') + ".jpeg", a110 + ".jpeg"},
      {std::string(108, 'a') + ".b" + std::string(15, 'c') + ".jpeg", std::string(108, 'a') + ".b.jpeg"},
      {std::string(120, 'a') + ".abcdefghi", a110},  // a 9-character extension is dropped
      {std::string(121, 'a'), a110},
      {std::string(120, 'a'), std::string(120, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanName(c.raw, "x"), c.expected) << c.raw.size();

  // A letter with its mark is one character: 80 of them (160 code points) are not long.
  const std::string accented = "e\u0301";
  EXPECT_EQ(cleanName(repeat(accented, 80), "x"), repeat(accented, 80));
}

TEST(FileNames, CleanNamesFitTheFileSystemsByteLimitAtCharacterBoundaries) {
  const std::string thumb = "\U0001F44D\U0001F3FD";  // a thumb with its skin tone: one character, 8 bytes
  struct Case {
    std::string raw;
    std::string extension;
  };
  // The row with 200 marks is one character of 401 bytes, which cannot be kept whole. It has to be
  // cut between code points, so the result is still valid UTF-8 with a base name before ".txt".
  const std::vector<Case> cases = {
      {repeat("\U0001F600", 75) + ".pdf", "pdf"},  // 300 bytes of emoji
      {repeat(thumb, 40), ""},
      {repeat(thumb, 40) + ".jpeg", "jpeg"},
      {"a" + repeat("\u0301", 200) + ".txt", "txt"},  // one character longer than 255 bytes
      {repeat("\u0628", 116) + ".txt", "txt"},      // 120 characters, 236 bytes: fine as is
  };
  for (const auto& c : cases) {
    const std::string name = cleanName(c.raw, "x");
    EXPECT_LE(name.size(), FileNames::kMaxNameBytes) << c.raw;
    EXPECT_TRUE(validUtf8(name)) << c.raw;
    EXPECT_EQ(FileNames::extension(name), c.extension) << name;
    EXPECT_GT(FileNames::baseName(name).size(), 0u) << name;
  }
  // Whole characters only: a thumb never loses its skin tone.
  EXPECT_EQ(cleanName(repeat(thumb, 40), "x"), repeat(thumb, 31));
  EXPECT_EQ(cleanName(repeat(thumb, 40) + ".jpeg", "x"), repeat(thumb, 31) + ".jpeg");
  EXPECT_EQ(cleanName(repeat("\u0628", 116) + ".txt", "x"), repeat("\u0628", 116) + ".txt");
  // The extension leaves 255 - 4 = 251 bytes, room for 62 emoji of 4 bytes, and ".pdf" adds 4 code
  // points.
  EXPECT_EQ(codePoints(cleanName(repeat("\U0001F600", 75) + ".pdf", "x")), 62u + 4u);
  // A joiner is a format character: joined emoji fall apart into their members, as
  // every other format character goes.
  EXPECT_EQ(cleanName("\U0001F468\u200D\U0001F469", "x"), "\U0001F468\U0001F469");
}

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test, so tests do not see each other's files.
    folder = test::testHome() / ("names-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void write(const std::string& name, const std::string& contents = "old") {
    // The temporary stream is closed at the end of the statement, so the contents are on file
    // before the test goes on.
    std::ofstream(folder / name) << contents;
  }
  std::string read(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path folder;
};

TEST_F(FolderTest, UniqueNumbersPastEveryKindOfTakenName) {
  write("photo.jpg");
  write("photo 2.jpg");
  write("README");
  fs::create_directory(folder / "album");
  fs::create_symlink(folder / "nowhere", folder / "link.txt");
  // Numbering starts at 2 and goes before the extension; as "photo 2.jpg" is taken too, 3 is the
  // first free one.
  EXPECT_EQ(FileNames::unique(folder, "photo.jpg"), folder / "photo 3.jpg");
  EXPECT_EQ(FileNames::unique(folder, "README"), folder / "README 2");
  EXPECT_EQ(FileNames::unique(folder, "album"), folder / "album 2");
  EXPECT_EQ(FileNames::unique(folder, "link.txt"), folder / "link 2.txt") << "a link to nowhere is taken";
  EXPECT_EQ(FileNames::unique(folder, "free.txt"), folder / "free.txt");
  EXPECT_FALSE(fs::exists(folder / "free.txt")) << "unique only looks";

  // A numbered name still fits the file system.
  const std::string longest = std::string(251, 'n') + ".txt";
  write(longest);
  const fs::path next = FileNames::unique(folder, longest);
  EXPECT_LE(next.filename().string().size(), FileNames::kMaxNameBytes);
  EXPECT_EQ(next.extension(), ".txt");
}

TEST_F(FolderTest, HostileNamesLandInsideTheFolderAndReplaceNothing) {
  write("taken.txt", "keep me");
  fs::create_directory(folder / "dir.txt");
  const fs::path outside = test::testHome() / "outside-target";
  // The target must not exist beforehand, or the link would not dangle and the check at the end
  // would prove nothing.
  fs::remove(outside);
  fs::create_symlink(outside, folder / "dangling.txt");
  write("bashrc", "keep me too");

  const std::vector<std::string> hostile = {
      "../../.config/autostart/x.desktop",
      "..",
      ".bashrc",
      "/etc/passwd",
      std::string("a\0b.sh", 6),
      "invoice\u202Efdp.exe",
      repeat("\U0001F600", 75),
      "taken.txt",
      "dir.txt",
      "dangling.txt",
  };
  std::set<fs::path> made;
  for (const auto& raw : hostile) {
    // The two steps depend on each other: cleanName() makes a single name out of the raw text, and
    // createUnique() finds a free one. ".bashrc" becomes "bashrc", which is taken, and so gets a
    // number.
    const auto file = FileNames::createUnique(folder, cleanName(raw, "WhatsApp Download"));
    ASSERT_TRUE(file) << raw << ": " << g_strerror(errno);
    EXPECT_EQ(file->parent_path(), folder) << raw;
    EXPECT_TRUE(made.insert(*file).second) << "two downloads got one file: " << *file;
    // symlink_status() looks at the entry itself, so a link to a regular file would not pass.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(*file))) << *file;
    EXPECT_EQ(fs::file_size(*file), 0u) << *file;
  }
  EXPECT_EQ(read(folder / "taken.txt"), "keep me");
  EXPECT_EQ(read(folder / "bashrc"), "keep me too");
  EXPECT_TRUE(made.count(folder / "taken 2.txt"));
  EXPECT_TRUE(made.count(folder / "dir 2.txt"));
  EXPECT_TRUE(made.count(folder / "dangling 2.txt"));
  EXPECT_TRUE(fs::is_directory(folder / "dir.txt"));
  EXPECT_FALSE(fs::exists(outside)) << "a link was followed";
  EXPECT_FALSE(fs::exists(test::testHome() / ".config" / "autostart"));
}

TEST_F(FolderTest, CreateUniqueRefusesWhatIsNoSingleName) {
  // createUnique() does no cleaning of its own: it refuses a name that is empty, a dot entry, or
  // holds a slash or a NUL.
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "a/b", std::string("a\0b", 3)}) {
    // Cleared first, so that EINVAL below is known to come from this call.
    errno = 0;
    EXPECT_FALSE(FileNames::createUnique(folder, name)) << name;
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_FALSE(FileNames::createUnique(folder / "missing", "x.txt")) << "a folder that is not there takes no file";
}

}  // namespace
}  // namespace quvo
