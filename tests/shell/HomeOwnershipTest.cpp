// One owner per home: only the Quvo that runs holds the home's settings, and takes them
// only once it knows it is that one; only the owner clears what a run that ended without
// tidying left; a Quvo that does not own the home touches none of the owner's files, and
// hands the changes made in it over to the owner, so none is lost whichever quits first.
#include "LaunchedApp.h"

#include "model/Preferences.h"
#include "platform/Defaults.h"
#include "shell/MainWindowController.h"
#include "support/FileModesHeld.h"
#include "support/RecordingPanels.h"
#include "support/TestHome.h"
#include "support/ui/MainLoop.h"
#include "tools/PartFiles.h"
#include "tools/PdfExports.h"
#include "tools/R7Host.h"
#include "web/PageProtocol.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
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

// A Quvo of one session on a shared home, run on a session bus of its own and told what to
// change on its input.
class Session {
 public:
  Session(const fs::path& home, const std::string& name) : m_log(home / (name + ".log")) {
    int in[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(in[0], STDIN_FILENO);
      const int fd = ::open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
      const std::string config = (home / "config").string();
      ::execl("/usr/bin/dbus-run-session", "dbus-run-session", "--", HOME_SESSION_APP, config.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    m_in = in[1];
  }
  ~Session() {
    ::close(m_in);
    if (!m_ended) {
      ::kill(m_pid, SIGTERM);
      test::spinUntil([&] { return ended(m_pid, m_status); });
    }
  }
  void send(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(::write(m_in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Waits until the program has said `line` `times` times.
  ::testing::AssertionResult says(const std::string& line, int times = 1) {
    return test::waitFor(line, [&] {
      const std::string said = fileText(m_log);
      int seen = 0;
      for (std::size_t at = 0; (at = said.find(line + "\n", at)) != std::string::npos; at += line.size()) {
        if (at == 0 || said[at - 1] == '\n') ++seen;
      }
      return seen >= times;
    }) << "\n" << fileText(m_log);
  }
  // Quits it; whether it ended well.
  bool quit() {
    send("quit");
    m_ended = test::spinUntil([&] { return ended(m_pid, m_status); });
    return m_ended && WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0;
  }
  std::string said() const { return fileText(m_log); }

 private:
  fs::path m_log;
  pid_t m_pid = -1;
  int m_in = -1;
  int m_status = 0;
  bool m_ended = false;
};

// Two Quvos on one home, in two sessions: chats hidden and a setting changed in the one that
// does not hold the home are kept, whichever quits first, together with what the holder
// changed meanwhile. Quitting the holder first, the second takes the home and writes its own
// later changes itself.
TEST(HomeOwnership, ChangesInASecondSessionReachTheFileWhicheverQuitsFirst) {
  for (const bool holderFirst : {false, true}) {
    SCOPED_TRACE(holderFirst ? "the holder quits first" : "the second quits first");
    const fs::path home = test::testHome() / "sessions-share" / (holderFirst ? "holder-first" : "second-first");
    fs::remove_all(home);
    fs::create_directories(home);
    Session first(home, "first");
    ASSERT_TRUE(first.says("owner"));
    Session second(home, "second");
    ASSERT_TRUE(second.says("handing over"));

    first.send("hide fp-first");
    ASSERT_TRUE(first.says("done"));
    second.send("hide fp-second");
    second.send("zoom 1.5");
    ASSERT_TRUE(second.says("done", 2));
    if (holderFirst) {
      ASSERT_TRUE(first.quit()) << first.said();
      second.send("hide fp-later");
      ASSERT_TRUE(second.says("done", 3));
      ASSERT_TRUE(second.quit()) << second.said();
    } else {
      ASSERT_TRUE(second.quit()) << second.said();
      ASSERT_TRUE(first.quit()) << first.said();
    }
    EXPECT_EQ(first.said().find("asked"), std::string::npos);
    EXPECT_EQ(second.said().find("asked"), std::string::npos);

    // The next start: every chat hidden in either is hidden, the setting is kept, and no
    // hand-over is left behind.
    const fs::path folder = home / "config" / "Quvo";
    Defaults next(folder);
    Preferences prefs(next, {"en"});
    std::vector<std::string> hidden = prefs.hiddenChatHashes();
    std::sort(hidden.begin(), hidden.end());
    std::vector<std::string> expected = {"fp-first", "fp-second"};
    if (holderFirst) expected.push_back("fp-later");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(hidden, expected);
    EXPECT_EQ(prefs.zoom(), 1.5);
    for (const auto& entry : fs::directory_iterator(folder)) {
      EXPECT_NE(entry.path().filename().string().rfind(Defaults::kHandOverPrefix, 0), 0u)
          << "left behind: " << entry.path();
    }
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

// A settings folder Quvo can neither write nor lock is no other Quvo: saving media and
// exporting chats stay open, what an earlier run left is cleared, and the notice says why
// the settings are not saved, in the interface's words.
TEST(HomeOwnership, ASettingsFolderThatCannotBeWrittenLeavesSavingMediaAndExportOpen) {
  setenv("QUVO_WEB_HOME", "https://127.0.0.1:9/", 1);
  const fs::path root = test::testHome() / "read-only-home";
  if (fs::exists(root / "Quvo")) fs::permissions(root / "Quvo", fs::perms::owner_all);
  fs::remove_all(root);
  const fs::path folder = root / "Quvo";
  {
    Defaults earlier(folder);  // an earlier run: its settings and its lock file
    earlier.set("zoom", DefaultsValue(1.25));
  }
  const fs::path saving = root / "saving";
  fs::create_directories(saving);
  const std::string part = ".quvo-r7-" + std::string("5D2C8B1A-3E4F-4A6B-9C8D-7E6F5A4B3C2D") + ".part";
  std::ofstream(saving / part) << "what a crash left";
  PartFiles::hold(saving);
  const fs::path chosen = root / "chosen";
  fs::create_directories(chosen);
  test::RecordingPanels panels;
  panels.folder = chosen;

  {
    test::FileModesHeld asAUser;
    ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
    test::LaunchedApp app(folder, Clock::shared(), test::DesktopStandIns{&panels});
    AppDelegate& d = app.launch("app.quvo.ReadOnlyHome", true);
    EXPECT_FALSE(app.stores.defaults.ownsStore());
    EXPECT_FALSE(app.stores.defaults.heldElsewhere());
    EXPECT_EQ(app.stores.prefs.zoom(), 1.25);
    EXPECT_FALSE(fs::exists(saving / part)) << "what the earlier run left stayed";
    ASSERT_EQ(d.mainWindow()->notices().size(), 1u);
    const std::string notice = d.mainWindow()->notices()[0];
    EXPECT_NE(notice.find("(permission was denied)"), std::string::npos) << notice;
    EXPECT_EQ(notice.find("Another Quvo"), std::string::npos) << notice;

    auto* host = dynamic_cast<R7Host*>(d.pages().active().r7());
    ASSERT_NE(host, nullptr);
    host->mediaBegin("save", "Alice Example", 1);
    EXPECT_TRUE(test::waitFor("the save to start", [&] { return host->media().running(); }))
        << "saving media was refused";
    EXPECT_EQ(panels.folders.size(), 1u);

    PdfExports exports(app.stores.prefs, app.stores.state, Clock::shared(), panels);
    std::vector<nlohmann::json> answers;
    exports.exportChat({"pdf", "Alice Example", "<p>Hello</p>"}, nullptr,
                       [&](const nlohmann::json& answer) { answers.push_back(answer); });
    EXPECT_EQ(panels.saves.size(), 1u) << "the export was refused";
    for (const auto& answer : answers) EXPECT_EQ(answer.dump().find("not-owner"), std::string::npos) << answer;
  }
  fs::permissions(folder, fs::perms::owner_all);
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
