// One owner per home: only the Quvo that runs holds the home's settings, and takes them
// only once it knows it is that one; only the owner clears what a run that ended without
// tidying left; a Quvo that does not own the home touches none of the owner's files.
#include "LaunchedApp.h"

#include "platform/Defaults.h"
#include "shell/MainWindowController.h"
#include "support/RecordingPanels.h"
#include "support/TestHome.h"
#include "support/ui/MainLoop.h"
#include "tools/PartFiles.h"
#include "tools/R7Host.h"
#include "web/PageProtocol.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <tuple>
#include <sys/wait.h>
#include <unistd.h>

namespace quvo {
namespace {

namespace fs = std::filesystem;

std::string fileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A program started with `args` (and the environment with `env` laid over it); its output
// goes to `log`.
pid_t start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env, const fs::path& log) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!env.count(entry.substr(0, entry.find('=')))) environment.push_back(entry);
  }
  for (const auto& [key, value] : env) environment.push_back(key + "=" + value);
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return child;
}

bool ended(pid_t child, int& status) { return ::waitpid(child, &status, WNOHANG) == child; }

// Two Quvos started at the same moment on one home: the one that stays is the one that
// holds the settings, and its changes reach the file. The settings are taken only by the
// Quvo that knows it runs, so the one that hands its start over and ends never holds them,
// however the two meet.
TEST(HomeOwnership, TwoQuvosStartedAtOnceLeaveOneOwnerThatSavesItsChanges) {
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path home = test::testHome() / "race" / std::to_string(round);
    fs::create_directories(home);
    const std::string id = "app.quvo.HomeRace" + std::to_string(round);
    pid_t a = start({HOME_OWNER_APP, home.string(), id, "a"}, {}, home / "a.log");
    pid_t b = start({HOME_OWNER_APP, home.string(), id, "b"}, {}, home / "b.log");
    int statusA = 0, statusB = 0;
    bool endedA = false, endedB = false;
    // One launches and runs on; the other hands its start over to it and ends.
    const bool settled = test::spinUntil([&] {
      endedA = endedA || ended(a, statusA);
      endedB = endedB || ended(b, statusB);
      const bool saidA = !fileText(home / "a.log").empty(), saidB = !fileText(home / "b.log").empty();
      return (endedA && saidB) || (endedB && saidA);
    });
    const std::string saidA = fileText(home / "a.log"), saidB = fileText(home / "b.log");
    for (auto [child, done, status] : {std::tuple{a, &endedA, &statusA}, std::tuple{b, &endedB, &statusB}}) {
      if (*done) continue;
      ::kill(child, SIGTERM);
      test::spinUntil([&, child = child, status = status] { return ended(child, *status); });
    }
    ASSERT_TRUE(settled) << "a: " << saidA << "b: " << saidB;
    const std::string launched = saidA.empty() ? "b" : "a";
    const int handedOver = launched == "a" ? statusB : statusA;
    EXPECT_TRUE(WIFEXITED(handedOver) && WEXITSTATUS(handedOver) == 0) << "the second start failed: " << saidA << saidB;
    EXPECT_EQ(saidA + saidB, "owner\n") << "the Quvo that ran did not hold its settings";
    auto values = Defaults::decode(fileText(home / "Quvo" / Defaults::kFileName));
    ASSERT_TRUE(values && values->count("mark")) << "its change was lost";
    EXPECT_EQ(values->at("mark"), DefaultsValue(launched));
  }
}

// A Quvo that starts while another holds the home (another session's) keeps its hands off:
// what looks like leftovers is that one's work. Once the other lets go, it takes the home
// and clears them.
TEST(HomeOwnership, AQuvoStartedWhileAnotherHoldsTheHomeClearsNothingUntilItLetsGo) {
  setenv("QUVO_WEB_HOME", "https://127.0.0.1:9/", 1);  // nothing there: no page is needed
  const fs::path folder = test::testHome() / "held" / "Quvo";
  fs::remove_all(folder.parent_path());
  auto other = std::make_unique<Defaults>(folder);
  ASSERT_TRUE(other->ownsStore());
  // What the other one is in the middle of: a part in a folder it listed.
  const fs::path saving = test::testHome() / "held" / "saving";
  fs::create_directories(saving);
  const std::string part = ".quvo-r7-" + std::string("0F3A9C2E-1B4D-4E5F-8A6B-7C8D9E0F1A2B") + ".part";
  std::ofstream(saving / part) << "half a video";
  PartFiles::hold(saving);

  test::LaunchedApp app(folder);
  AppDelegate& d = app.launch("app.quvo.HomeHeld", true);
  EXPECT_TRUE(fs::exists(saving / part)) << "the other Quvo's part went";
  EXPECT_FALSE(app.stores.defaults.ownsStore());
  ASSERT_EQ(d.mainWindow()->notices().size(), 1u);
  EXPECT_NE(d.mainWindow()->notices()[0].find("Another Quvo"), std::string::npos) << d.mainWindow()->notices()[0];
  app.stores.prefs.zoom = 1.25;

  other.reset();  // it quits
  ASSERT_TRUE(test::waitFor("the home to become this Quvo's", [&] { return app.stores.defaults.ownsStore(); }));
  EXPECT_FALSE(fs::exists(saving / part)) << "the leftovers stayed once this Quvo held the home";
  EXPECT_TRUE(d.mainWindow()->notices().empty()) << "the notice stayed";
  app.stores.defaults.flush();
  auto values = Defaults::decode(fileText(folder / Defaults::kFileName));
  ASSERT_TRUE(values && values->count("zoom")) << "the change made meanwhile was lost";
  EXPECT_EQ(values->at("zoom"), DefaultsValue(1.25));
  PartFiles::release(saving);
}

// A Quvo of another session started on the same home during a media save: the save goes on
// to the end and its file is saved.
TEST(HomeOwnership, AQuvoOfAnotherSessionLeavesTheRunningSaveAlone) {
  setenv("QUVO_WEB_HOME", "https://127.0.0.1:9/", 1);
  const fs::path root = test::testHome() / "sessions";
  fs::remove_all(root);
  const fs::path config = root / "config";
  const fs::path chosen = root / "chosen";
  fs::create_directories(chosen);
  test::RecordingPanels panels;
  panels.folder = chosen;
  test::LaunchedApp app(config / "Quvo", Clock::shared(), test::DesktopStandIns{&panels});
  AppDelegate& d = app.launch("app.quvo.SessionA", true);
  auto* host = dynamic_cast<R7Host*>(d.pages().active().r7());
  ASSERT_NE(host, nullptr);
  host->mediaBegin("save", "Alice Example", 1);
  ASSERT_TRUE(test::waitFor("the save to start", [&] { return host->media().running(); }));
  PageProtocol::MediaChunk piece{"save", "clip.mp4", 0, "QUJD", false, std::nullopt};
  host->mediaChunk(piece);
  const fs::path folder = chosen / "Alice Example";
  ASSERT_TRUE(test::waitFor("the first piece to be written", [&] { return fs::exists(folder) && !fs::is_empty(folder); }));

  // The other Quvo: the same user's files, its own session bus (so it is a Quvo that runs,
  // too), its own website data.
  const fs::path data = root / "other-data";
  const pid_t other =
      start({"/usr/bin/dbus-run-session", "--", QUVO_APP, "--background-test"},
            {{"XDG_CONFIG_HOME", config.string()}, {"XDG_DATA_HOME", data.string()}}, root / "other.log");
  int status = 0;
  // Its pages are made after its launch would have cleared leftovers.
  const bool launched = test::waitFor("the other Quvo to launch", [&] {
    return fs::exists(data / "Quvo" / "numbers") || ended(other, status);
  });
  const bool died = ended(other, status);
  ::kill(other, SIGTERM);
  test::spinUntil([&] { return died || ended(other, status); });
  ASSERT_TRUE(launched && !died) << fileText(root / "other.log");

  piece.seq = 1;
  piece.data = "REVG";
  piece.last = true;
  host->mediaChunk(piece);
  EXPECT_TRUE(test::waitFor("the file to be saved", [&] { return fileText(folder / "clip.mp4") == "ABCDEF"; }))
      << "the other Quvo cleared the running save's part";
}

}  // namespace
}  // namespace quvo
