// The toast: what it shows, how long, that it lets clicks through while there is none, and
// "Show in Folder" through the file manager's D-Bus interface on the test's private bus.

#include "CoverTestSupport.h"
#include "XInputLock.h"
#include "support/ui/FakeFileManager1.h"
#include "support/ui/FakeNotificationServer.h"

#include "model/Bidi.h"
#include "platform/FileManager.h"
#include "platform/Paths.h"

#include <gio/gio.h>

#include <fstream>

namespace quvo {
namespace {

using test::CoverStores;
using test::CoverWindow;
using test::EventLog;
using test::FakeFileManager1;
using test::spinUntil;

class ToastTest : public ::testing::Test {
 protected:
  // Clicks and drags go through the X server's shared pointer: one test program at a time.
  test::XInputLock m_input;
  void SetUp() override {
    test::useLanguage(*stores.prefs, "en");
    w = std::make_unique<CoverWindow>(stores);
  }
  ToastView& toast() { return w->toast.toastView(); }
  // The middle of a rectangle of the toast view, in window coordinates.
  std::pair<int, int> middleOf(const Gdk::Rectangle& r) {
    int x = 0, y = 0;
    toast().translate_coordinates(w->window, r.get_x() + r.get_width() / 2, r.get_y() + r.get_height() / 2, x, y);
    return {x, y};
  }

  CoverStores stores;
  std::unique_ptr<CoverWindow> w;
};

TEST_F(ToastTest, ShowsTheTextAsItIsAndTheLinkOnlyForAFile) {
  const std::string text = "<b>Saved</b> to “Downloads” & more";
  stores.state->showToast(text, "arrow.down.circle.fill");
  w->settle();
  EXPECT_EQ(toast().shownText(), text) << "markup is shown, never read";
  EXPECT_FALSE(toast().linkArea());
  ASSERT_TRUE(toast().capsuleArea());

  stores.state->showToast("Saved to Downloads", "arrow.down.circle.fill", std::string("/tmp/chat.pdf"));
  w->settle();
  const auto capsule = toast().capsuleArea();
  const auto link = toast().linkArea();
  ASSERT_TRUE(capsule && link);
  EXPECT_GT(link->get_x() + link->get_width() / 2, capsule->get_x() + capsule->get_width() / 2)
      << "the link trails the text, on the right left to right";
  // The host sits at the bottom centre, 12 pixels above the edge.
  int hx = 0, hy = 0;
  w->toast.translate_coordinates(w->overlay, 0, 0, hx, hy);
  EXPECT_EQ(hy + w->toast.get_allocated_height(), w->overlay.get_allocated_height() - ToastHostingView::kBottomGap);
  EXPECT_NEAR(hx + w->toast.get_allocated_width() / 2.0, w->overlay.get_allocated_width() / 2.0, 1);
}

TEST_F(ToastTest, RightToLeftPutsTheLinkOnTheLeft) {
  w.reset();
  test::useLanguage(*stores.prefs, "ar");
  w = std::make_unique<CoverWindow>(stores);
  stores.state->showToast("Saved", "arrow.down.circle.fill", std::string("/tmp/chat.pdf"));
  w->settle();
  const auto capsule = toast().capsuleArea();
  const auto link = toast().linkArea();
  ASSERT_TRUE(capsule && link);
  EXPECT_LT(link->get_x() + link->get_width() / 2, capsule->get_x() + capsule->get_width() / 2);
  w.reset();
  test::useLanguage(*stores.prefs, "en");
}

TEST_F(ToastTest, ANewerNoticeReplacesTheOlderAndKeepsItsFullTime) {
  stores.state->showToast("First", "eye");
  w->settle();
  stores.clock.advance(1);
  stores.state->showToast("Second", "eye.slash");
  spinUntil([&] { return toast().shownText() == "Second"; });
  EXPECT_EQ(toast().capsuleCount(), 2u) << "the older one leaves while the newer one comes";
  w->settle();
  EXPECT_EQ(toast().capsuleCount(), 1u);

  stores.clock.advance(3.5);  // the first notice's 4.5 s are over
  w->settle();
  EXPECT_EQ(toast().shownText(), "Second");
  stores.clock.advance(1);  // the second's are
  w->settle();
  EXPECT_FALSE(toast().shown());
  EXPECT_EQ(toast().capsuleCount(), 0u);
}

TEST_F(ToastTest, ClicksPassWhereTheToastIsOnlyWhileThereIsNone) {
  EventLog log;
  const int x = w->overlay.get_allocated_width() / 2;
  const int y = w->overlay.get_allocated_height() - ToastHostingView::kBottomGap - ToastView::kMargin - 18;
  test::clickAt(*w, log, x, y);
  EXPECT_EQ(w->fake->presses, 1);
  EXPECT_TRUE(w->toast.passesClicks());

  stores.state->showToast("Copied", "doc.on.clipboard.fill");
  w->settle();
  const auto [cx, cy] = middleOf(*toast().capsuleArea());
  test::clickAt(*w, log, cx, cy);
  EXPECT_EQ(w->fake->presses, 1) << "the notice takes the click";

  EXPECT_FALSE(w->overlay.get_overlay_pass_through(w->toast));
  stores.clock.advance(AppState::kToastSeconds);
  EXPECT_TRUE(w->toast.passesClicks()) << "at once, not after the notice has faded";
  EXPECT_TRUE(w->overlay.get_overlay_pass_through(w->toast));
  w->settle();
  test::clickAt(*w, log, cx, cy);
  EXPECT_EQ(w->fake->presses, 2);
}

TEST_F(ToastTest, ShowInFolderAsksTheFileManagerToShowTheFileAndTakesTheNoticeDown) {
  FakeFileManager1 files;
  ASSERT_TRUE(files.owned);
  const auto file = test::testHome() / "Downloads" / "Chat with Maya — 2024.pdf";
  std::ofstream(file) << "%PDF-1.4";
  stores.state->showToast("Saved to Downloads", "arrow.down.circle.fill", file.string());
  w->settle();
  ASSERT_TRUE(toast().linkArea());

  EventLog log;
  const auto [lx, ly] = middleOf(*toast().linkArea());
  test::clickAt(*w, log, lx, ly);
  EXPECT_FALSE(stores.state->toast()) << "the notice goes at once";
  ASSERT_TRUE(spinUntil([&] { return !files.calls.empty(); })) << "the file manager was never asked";
  ASSERT_EQ(files.calls.size(), 1u);
  EXPECT_EQ(files.calls[0].method, "ShowItems");
  EXPECT_EQ(files.calls[0].uris, std::vector<std::string>{*FileManager::fileUri(file.string())});
  EXPECT_EQ(files.calls[0].uris[0].rfind("file:///", 0), 0u);
  EXPECT_EQ(w->fake->presses, 0);
}

// Where no file manager answers and nothing opens the file's folder, the click still gets
// its answer: a notice that says which folder the file is in.
TEST_F(ToastTest, ShowInFolderWithNothingToShowItSaysWhereTheFileIs) {
  // A bus of its own, without a file manager.
  test::usePrivateSessionBus();
  std::vector<std::string> opened;
  w = std::make_unique<CoverWindow>(stores, nullptr, 960, 640, [&](const std::string& folder) {
    opened.push_back(folder);
    return false;
  });
  const auto folder = test::testHome() / "Downloads";
  const auto file = folder / "Chat with Maya.pdf";
  std::ofstream(file) << "%PDF-1.4";
  stores.state->showToast("Saved to Downloads", "arrow.down.circle.fill", Paths::fileURI(file));
  w->settle();
  ASSERT_TRUE(toast().linkArea());
  EventLog log;
  const auto [lx, ly] = middleOf(*toast().linkArea());
  test::clickAt(*w, log, lx, ly);
  ASSERT_TRUE(spinUntil([&] { return stores.state->toast().has_value(); })) << "the click went without a word";
  EXPECT_EQ(stores.state->toast()->text, "No file manager could show the file. It is in " + Bidi::leftToRight(folder.string()));
  EXPECT_FALSE(stores.state->toast()->fileURL);
  EXPECT_EQ(opened.size(), 1u) << "the folder was not tried";
}

// A notice of a file saved from a chat names the chat (its folder, its PDF). Under a cover
// it says only what happened, offers no link, and a click where the link was opens nothing
// outside the cover; uncovered, it is whole again. The lock and panic take it down; what
// comes while they are up is as generic.
TEST_F(ToastTest, UnderACoverANoticeSaysNothingOfAChatAndItsLinkIsDead) {
  FakeFileManager1 files;
  ASSERT_TRUE(files.owned);
  AppState& state = *stores.state;
  const auto folder = test::testHome() / "Downloads" / "Alice Example";
  std::filesystem::create_directories(folder);
  const std::string named = "Saved 7 files to Alice Example";
  state.showToast(named, "folder-download-symbolic", folder.string());
  w->settle();
  ASSERT_TRUE(toast().linkArea());
  const auto [lx, ly] = middleOf(*toast().linkArea());

  state.addSoft(SoftReason::manual);
  w->settle();
  EXPECT_EQ(toast().shownText(), "Saved");
  EXPECT_FALSE(toast().linkArea());
  EventLog log;
  test::clickAt(*w, log, lx, ly);
  toast().activateLink();
  test::spinFor(0.3);
  EXPECT_TRUE(files.calls.empty()) << "the file manager was asked to show the chat's folder";
  ASSERT_TRUE(state.toast()) << "the notice stays, as generic as it is";
  state.softReasons = {};
  w->settle();
  EXPECT_EQ(toast().shownText(), named) << "whole again once uncovered";
  EXPECT_TRUE(toast().linkArea());

  struct Case {
    const char* cover;
    std::function<void()> raise;
  };
  const std::vector<Case> cases = {{"panic", [&] { state.panic = true; }}, {"lock", [&] { state.locked = true; }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cover);
    state.showToast(named, "folder-download-symbolic", folder.string());
    w->settle();
    c.raise();
    w->settle();
    EXPECT_FALSE(state.toast()) << "on screen when the cover came";
    EXPECT_EQ(toast().capsuleCount(), 0u);
    state.showToast(named, "folder-download-symbolic", folder.string());
    w->settle();
    EXPECT_EQ(toast().shownText(), "Saved") << "a job done behind the cover";
    EXPECT_FALSE(toast().linkArea());
    state.showToast("Scheduled message to Alice is ready", "alarm-symbolic", std::nullopt, "Scheduled message ready");
    w->settle();
    EXPECT_EQ(toast().shownText(), "Scheduled message ready") << "the notice's own words for under a cover";
    state.panic = false;
    state.locked = false;
    state.toast = std::nullopt;
    w->settle();
  }
  EXPECT_TRUE(files.calls.empty());
}

TEST(FileManagerTest, WithoutAFileManagerOnTheBusTheFolderOpens) {
  // A bus of its own: other test programs own a file manager on the shared one.
  test::usePrivateSessionBus();
  test::ensureGtkmm();
  std::vector<std::string> opened;
  std::vector<bool> outcomes;
  DesktopFileManager files([&](const std::string& folder) {
    opened.push_back(folder);
    return true;
  });
  files.setOnDone([&](bool shown) { outcomes.push_back(shown); });
  files.reveal("/tmp/quvo files/report.pdf");
  ASSERT_TRUE(spinUntil([&] { return !outcomes.empty(); }));
  EXPECT_EQ(outcomes, std::vector<bool>{false});
  EXPECT_EQ(opened, std::vector<std::string>{"file:///tmp/quvo%20files"});
}

// The file manager's answer comes seconds after the click, maybe with a cover up by then.
// What the answer brings (the folder opened when the file manager could not show the file)
// waits for the cover to lift, and a reveal asked for under a cover is not even sent: no
// window shows a chat's folder over the cover. Once it lifts, what the user asked for
// happens.
TEST(FileManagerTest, WhatALateAnswerOpensWaitsForTheCoverToLift) {
  test::ensureGtkmm();
  CoverStores stores;
  AppState& state = *stores.state;
  std::vector<std::string> opened;
  std::vector<bool> outcomes;
  DesktopFileManager files([&](const std::string& folder) {
    opened.push_back(folder);
    return true;
  });
  files.setGate([&](std::function<void()> open) { state.whenUncovered(std::move(open)); });
  FakeFileManager1 bus(FakeFileManager1::Answers::late);
  ASSERT_TRUE(bus.owned);
  const std::string file = "/tmp/Alice Example/letter.pdf";
  const std::vector<std::string> folder = {"file:///tmp/Alice%20Example"};

  struct Case {
    const char* what;
    std::function<void()> raise, lift;
    bool answers;  // false: it never answers, the call's time-out ends it
  };
  const std::vector<Case> cases = {
      {"panic, the file manager answers late that it could not", [&] { state.panic = true; },
       [&] { state.panic = false; }, true},
      {"the lock, then the soft cover, answered late", [&] { state.locked = true; },
       [&] {
         state.addSoft(SoftReason::manual);
         state.locked = false;
         EXPECT_TRUE(opened.empty()) << "opened while the soft cover was still up";
         state.clearSoft(false);
       },
       true},
      {"panic, the file manager never answers", [&] { state.panic = true; }, [&] { state.panic = false; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    opened.clear();
    outcomes.clear();
    bus.calls.clear();
    files.reveal(file, [&](bool shown) { outcomes.push_back(shown); });
    ASSERT_TRUE(spinUntil([&] { return bus.calls.size() == 1; }));
    c.raise();
    if (c.answers) {
      EXPECT_EQ(bus.answerHeld(false), 1u);
    }
    ASSERT_TRUE(spinUntil([&] { return state.heldUntilUncovered() == 1; },
                          DesktopFileManager::kTimeoutMs / 1000.0 + 10))
        << "the answer never came";
    test::spinFor(0.2);
    EXPECT_TRUE(opened.empty()) << "a folder opened over the cover";
    EXPECT_TRUE(outcomes.empty());
    c.lift();
    EXPECT_EQ(opened, folder) << "the folder the user asked for, once uncovered";
    EXPECT_EQ(outcomes, std::vector<bool>{true}) << "shown, by the folder's handler";
    EXPECT_EQ(state.heldUntilUncovered(), 0u);
    bus.answerHeld(true);  // the call that timed out: its late answer goes nowhere
  }

  // Asked for under a cover: nothing reaches the file manager until it lifts.
  outcomes.clear();
  bus.calls.clear();
  state.panic = true;
  files.reveal(file, [&](bool shown) { outcomes.push_back(shown); });
  test::spinFor(0.3);
  EXPECT_TRUE(bus.calls.empty());
  state.panic = false;
  ASSERT_TRUE(spinUntil([&] { return bus.calls.size() == 1; }));
  EXPECT_EQ(bus.answerHeld(true), 1u);
  ASSERT_TRUE(spinUntil([&] { return !outcomes.empty(); }));
  EXPECT_EQ(outcomes, std::vector<bool>{true});
}

// A folder is opened itself, never the one above it, and its path is handed over as a URI
// the handler can read; the handler's answer is the caller's.
TEST(FileManagerTest, AFolderOpensItselfAndTellsWhetherAHandlerTookIt) {
  struct Case {
    std::string folder;
    bool handlerTakes;
    std::vector<std::string> handed;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"/tmp/Chat with Maya — 2024", true, {"file:///tmp/Chat%20with%20Maya%20%E2%80%94%202024"}, true},
      {"/tmp/quvo files/", true, {"file:///tmp/quvo%20files/"}, true},
      {"/tmp/nobody", false, {"file:///tmp/nobody"}, false},
      {"chats", true, {}, false},  // relative: read against no folder in particular
  };
  for (const Case& c : cases) {
    std::vector<std::string> handed;
    DesktopFileManager files([&](const std::string& folder) {
      handed.push_back(folder);
      return c.handlerTakes;
    });
    EXPECT_EQ(files.openFolder(c.folder), c.opened) << c.folder;
    EXPECT_EQ(handed, c.handed) << c.folder;
  }
}

TEST(FileManagerTest, OnlyLocalFilesAreHandedOver) {
  test::usePrivateSessionBus();
  test::ensureGtkmm();
  FakeFileManager1 bus;
  std::vector<std::string> opened;
  std::vector<bool> outcomes;
  DesktopFileManager files([&](const std::string& folder) {
    opened.push_back(folder);
    return true;
  });
  files.setOnDone([&](bool shown) { outcomes.push_back(shown); });
  for (const char* refused : {"https://example.com/a.pdf", "relative/a.pdf", "", "file://remote-host/a.pdf"}) {
    files.reveal(refused);
  }
  EXPECT_EQ(outcomes, std::vector<bool>(4, false));
  files.reveal("file:///tmp/a%20b.pdf");
  ASSERT_TRUE(spinUntil([&] { return outcomes.size() == 5; }));
  EXPECT_TRUE(outcomes.back()) << "the file manager took it";
  EXPECT_TRUE(opened.empty());
  ASSERT_EQ(bus.calls.size(), 1u);
  EXPECT_EQ(bus.calls[0].uris, std::vector<std::string>{"file:///tmp/a%20b.pdf"});

  const std::vector<std::pair<std::string, std::optional<std::string>>> uris = {
      {"/tmp/x y/ä.pdf", std::string("file:///tmp/x%20y/%C3%A4.pdf")},
      {"file:///tmp/x", std::string("file:///tmp/x")},
      {"file:///tmp/../etc/x", std::string("file:///tmp/../etc/x")},
      {"ftp://h/x", std::nullopt},
      {"x.pdf", std::nullopt},
  };
  for (const auto& [in, out] : uris) EXPECT_EQ(FileManager::fileUri(in), out) << in;
}

}  // namespace
}  // namespace quvo
