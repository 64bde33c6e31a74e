// A settings write that fails after the start (a full disk, a folder taken away) is said in
// the window once while Quvo keeps trying, and the notice goes once a write went through.
// Quitting while the settings still cannot be written asks first instead of losing them; so
// does quitting a Quvo whose changes cannot be handed over to the one that holds the home.
#include "LaunchedApp.h"

#include "platform/Defaults.h"
#include "shell/MainWindowController.h"
#include "support/FileModesHeld.h"
#include "support/RecordingPanels.h"
#include "support/TestHome.h"
#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sys/stat.h>

namespace quvo {
namespace {

namespace fs = std::filesystem;

TEST(SettingsWriteFailure, TheWindowSaysSoOnceQuitAsksAndTheNoticeGoesOnceWritten) {
  setenv("QUVO_WEB_HOME", "https://127.0.0.1:9/", 1);  // nothing there: no page is needed
  test::RecordingPanels panels;
  panels.button = 2;  // Cancel: stay
  test::LaunchedApp app(test::DesktopStandIns{&panels});
  AppDelegate& d = app.launch("app.quvo.WriteFailure", true);
  MainWindowController& window = *d.mainWindow();
  Defaults& defaults = app.stores.defaults;
  defaults.flush();
  ASSERT_TRUE(window.notices().empty());

  // The disk refuses from now on: a folder in the file's place fails every write.
  fs::remove(defaults.file());
  fs::create_directories(defaults.file() / "in the way");
  app.stores.prefs.zoom = 1.25;
  app.stores.prefs.blurStrength = 12.0;
  ASSERT_TRUE(test::waitFor("the window to say the settings could not be saved",
                            [&] { return window.notices().size() == 1; }));
  // Why, in the interface's words; the system's own text is the log's.
  EXPECT_NE(window.notices()[0].find("(a folder stands where a file should be)"), std::string::npos)
      << window.notices()[0];
  EXPECT_EQ(window.notices()[0].find(defaults.writeError()), std::string::npos) << window.notices()[0];
  app.stores.prefs.zoom = 1.5;
  test::spinFor(Defaults::kRetryFirst * 2);  // tried again meanwhile, and said no more
  EXPECT_EQ(window.notices().size(), 1u);

  // Quit while they cannot be written: asked first, and nothing is lost by staying.
  ASSERT_TRUE(app.stores.services.commands.run(Command::terminate));
  ASSERT_TRUE(test::waitFor("the question", [&] { return panels.messages.size() == 1; }));
  EXPECT_EQ(panels.messages[0].buttons,
            (std::vector<std::string>{"Try Again", "Quit Anyway", "Cancel"}));
  EXPECT_EQ(panels.messages[0].destructive, 1);
  EXPECT_EQ(defaults.object("zoom"), DefaultsValue(1.5));

  // Room again: the store's own next try takes the changes, and the notice goes.
  fs::remove_all(defaults.file());
  ASSERT_TRUE(test::waitFor("the settings to be written", [&] { return defaults.saved(); }));
  EXPECT_TRUE(window.notices().empty()) << "the notice stayed after the settings were written";
  auto values = Defaults::decode([&] {
    std::ifstream in(defaults.file(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }());
  ASSERT_TRUE(values && values->count("zoom"));
  EXPECT_EQ(values->at("zoom"), DefaultsValue(1.5));
  // Quitting now asks nothing.
  ASSERT_TRUE(app.stores.services.commands.run(Command::terminate));
  test::spinFor(0.2);
  EXPECT_EQ(panels.messages.size(), 1u);
}

// Another session's Quvo holds the home, and the folder refuses the hand-over of the changes
// made here: the window says why in its own words, quitting asks as a failed write does, and
// once the folder takes files again the changes reach the holder.
TEST(SettingsWriteFailure, QuitAsksWhileChangesCannotBeHandedOverToTheQuvoThatHoldsTheHome) {
  setenv("QUVO_WEB_HOME", "https://127.0.0.1:9/", 1);
  const fs::path folder = test::testHome() / "hand-over-refused" / "Quvo";
  if (fs::exists(folder)) fs::permissions(folder, fs::perms::owner_all);
  fs::remove_all(folder.parent_path());
  auto holder = std::make_unique<Defaults>(folder);
  ASSERT_TRUE(holder->ownsStore());
  test::RecordingPanels panels;
  panels.button = 2;  // Cancel: stay
  test::LaunchedApp app(folder, Clock::shared(), test::DesktopStandIns{&panels});
  AppDelegate& d = app.launch("app.quvo.HandOverRefused", true);
  MainWindowController& window = *d.mainWindow();
  Defaults& defaults = app.stores.defaults;
  ASSERT_TRUE(defaults.handingOver());
  defaults.flush();
  ASSERT_TRUE(defaults.writeError().empty()) << defaults.writeError();
  const std::size_t noticesBefore = window.notices().size();

  {
    test::FileModesHeld asAUser;
    ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
    app.stores.prefs.zoom = 1.75;
    ASSERT_TRUE(test::waitFor("the window to say the changes could not be saved",
                              [&] { return window.notices().size() == noticesBefore + 1; }));
    EXPECT_NE(window.notices().back().find("(permission was denied)"), std::string::npos) << window.notices().back();

    ASSERT_TRUE(app.stores.services.commands.run(Command::terminate));
    ASSERT_TRUE(test::waitFor("the question", [&] { return panels.messages.size() == 1; }));
    EXPECT_EQ(panels.messages[0].buttons, (std::vector<std::string>{"Try Again", "Quit Anyway", "Cancel"}));
    EXPECT_NE(panels.messages[0].text.find("(permission was denied)"), std::string::npos) << panels.messages[0].text;
  }
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  ASSERT_TRUE(test::waitFor("the changes to be handed over", [&] { return defaults.saved(); }));
  holder->flush();
  EXPECT_EQ(holder->object("zoom"), DefaultsValue(1.75)) << "the holder did not take the change";
  auto values = Defaults::decode([&] {
    std::ifstream in(holder->file(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }());
  ASSERT_TRUE(values && values->count("zoom"));
  EXPECT_EQ(values->at("zoom"), DefaultsValue(1.75));
}

}  // namespace
}  // namespace quvo
