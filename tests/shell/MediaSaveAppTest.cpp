// Saving a large file of a chat in the launched application: the page's line says how far
// the save is while it runs, and the panic key covers the chats at once meanwhile; the save
// goes on under the cover and the file arrives whole.
#include "web/WebTestSupport.h"

#include "shell/AppDelegate.h"
#include "shell/LaunchedApp.h"
#include "shell/MainWindowController.h"
#include "support/RecordingPanels.h"
#include "support/TestHome.h"
#include "support/ui/FakeNotificationServer.h"
#include "support/ui/Input.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quvo {
namespace {

namespace fs = std::filesystem;
using test::spinUntil;

constexpr int kMiB = 48;

TEST(MediaSaveApp, ThePanicKeyCoversTheChatsWhileALargeFileIsSaved) {
  test::usePrivateSessionBus();
  // The stand-in page with a chat holding a file of kMiB MiB, opened at the start.
  setenv("QUVO_WEB_HOME", (test::fixture().url() + "?variant=media&chat=0&big=" + std::to_string(kMiB)).c_str(), 1);
  const fs::path chosen = test::testHome() / "saved media";
  fs::create_directories(chosen);
  test::RecordingPanels panels;
  panels.folder = chosen;
  test::LaunchedApp launched({.panels = &panels});
  AppState& state = launched.stores.state;
  launched.trustFixture();
  AppDelegate& d = launched.launch("app.quvo.MediaSaveApp", true);
  WebController& page = d.pages().active();
  ASSERT_TRUE(test::waitFor("the chat's media", [&] {
    return test::evaluate(page, "typeof window.__quvoR7 === 'object' && window.__quvoR7.mediaItems().length === 5").boolean;
  }));

  test::evaluate(page, "window.__quvoR7.saveAllMedia(), true");
  const std::string line = "(document.querySelector('#quvo-r7-bar .quvo-r7-status') || {}).textContent || ''";
  ASSERT_TRUE(test::waitFor("the line to say how far the large file is",
                            [&] { return test::evaluate(page, line).text.find("%)") != std::string::npos; },
                            [&] { return test::evaluate(page, line).text; }));

  test::xKeys({"ctrl+alt+super+e"});
  ASSERT_TRUE(test::waitFor("the panic cover", [&] { return state.panic() && d.mainWindow()->coverShown(); }));
  // The key came while the file was still on its way.
  const std::string saving = test::evaluate(page, line).text;
  EXPECT_NE(saving.find("%)"), std::string::npos) << "the save ended before the key was tried: " << saving;

  ASSERT_TRUE(test::waitFor("the save to end under the cover", [&] {
    return test::evaluate(page, "window.__quvoR7.answers().some(function (a) { return 'saved' in a; })").boolean;
  }));
  const fs::path folder = chosen / fs::path(test::evaluate(page, "window.__quvoR7.answers().filter(function (a) {"
                                                                   " return 'saved' in a; })[0].folder")
                                                .text)
                                       .filename();
  const fs::path big = folder / ("large video " + std::to_string(kMiB) + " MiB.mp4");
  std::error_code error;
  EXPECT_EQ(fs::file_size(big, error), static_cast<std::uintmax_t>(kMiB) << 20) << big;
  EXPECT_TRUE(state.panic()) << "the cover came down by itself";
}

}  // namespace
}  // namespace quvo
