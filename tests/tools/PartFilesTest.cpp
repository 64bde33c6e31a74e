// Files the page tools write go through hidden parts: a writer killed between writing a file
// and giving it its name leaves a part, and the next start of the Quvo that owns the home
// removes it; a part a living writer holds stays.
#include "tools/PartFiles.h"

#include "tools/ModelStore.h"
#include "tools/R7Host.h"

#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace quvo {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) out.insert(entry.path().filename().string());
  return out;
}

// The two copies that once stayed for good after a crash: an exported chat PDF in the
// user's chosen folder (its part listed while it lives) and an unpacked model in Quvo's
// models folder (which the start looks through by itself).
TEST(PartFiles, AWriterKilledBetweenWriteAndRenameLeavesNothingAfterTheNextStart) {
  struct Case {
    const char* what;
    fs::path folder;
    bool listed;
  };
  const std::vector<Case> cases = {
      {"an exported chat PDF", test::testHome() / "Documents" / "chats", true},
      {"an unpacked model", ModelStore::defaultFolder() / "c1" / "enar", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(c.folder);
    std::ofstream(c.folder / "kept.pdf") << "the user's own";
    const pid_t child = ::fork();
    if (child == 0) {
      std::string error;
      auto part = PartFiles::Part::create(c.folder, c.listed, error);
      if (!part) ::_exit(2);
      const std::string contents(1 << 20, 'x');
      if (::write(part->fd(), contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) ::_exit(3);
      // Killed before the rename: what a crash, a power cut or a kill -9 leaves.
      ::kill(::getpid(), SIGKILL);
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended on its own: " << status;
    ASSERT_EQ(names(c.folder).size(), 2u) << "the killed writer left no part to find";

    R7Host::clearLeftovers();
    EXPECT_EQ(names(c.folder), (std::set<std::string>{"kept.pdf"}));
    fs::remove_all(c.folder);
  }
  fs::remove_all(ModelStore::defaultFolder());
}

// A part whose writer still runs (another Quvo's model download, say) is the writer's: the
// start leaves it; once committed it has its name and nothing else stays.
TEST(PartFiles, APartItsWriterHoldsStaysAndCommitsUnderItsName) {
  const fs::path folder = test::testHome() / "Documents" / "live";
  fs::create_directories(folder);
  std::string error;
  auto part = PartFiles::Part::create(folder, true, error);
  ASSERT_TRUE(part) << error;
  ASSERT_EQ(::write(part->fd(), "%PDF", 4), 4);
  R7Host::clearLeftovers();
  EXPECT_EQ(names(folder).size(), 1u) << "a part its writer holds went";
  EXPECT_EQ(part->commit("Chat.pdf", 0644), "");
  EXPECT_EQ(names(folder), (std::set<std::string>{"Chat.pdf"}));
  EXPECT_FALSE(fs::exists(PartFiles::ledgerFile())) << "a part that was committed still lists its folder";
  fs::remove_all(folder);
}

}  // namespace
}  // namespace quvo
