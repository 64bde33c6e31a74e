// A settings write that fails after the start (a full disk, a folder taken away) is said in
// the window once while Quvo keeps trying, and the notice goes once a write went through.
// Quitting while the settings still cannot be written asks first instead of losing them.
#include "LaunchedApp.h"

#include "platform/Defaults.h"
#include "shell/MainWindowController.h"
#include "support/RecordingPanels.h"
#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>

#include <fstream>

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
  EXPECT_NE(window.notices()[0].find(defaults.writeError()), std::string::npos) << window.notices()[0];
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

}  // namespace
}  // namespace quvo
