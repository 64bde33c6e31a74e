// The PDF wait in the main window: the viewer that covers the shown page while a chat PDF
// is on its way, its time limit, the files it takes or deletes, its blur, and the number
// switch that ends it. Real pages and windows; time moved by hand.
#include "web/WebTestSupport.h"

#include "support/TestDesktop.h"

#include "platform/Paths.h"
#include "shell/MainWindowController.h"
#include "tools/PdfViewer.h"
#include "web/WebDownloads.h"

#include <cairo-pdf.h>

namespace quvo {
namespace {

namespace fs = std::filesystem;
using test::spinUntil;

// Draws one page of 595.28 by 841.89 points, which is A4, with the text's baseline starting 40
// points from the left and 100 from the top. The context holds a reference to the surface, so it
// is destroyed first; destroying the surface then finishes the PDF, and the file is complete when
// this returns.
void writePdf(const fs::path& file, const std::string& text) {
  cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 595.28, 841.89);
  cairo_t* cr = cairo_create(surface);
  cairo_set_font_size(cr, 30);
  cairo_move_to(cr, 40, 100);
  cairo_show_text(cr, text.c_str());
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// Two pages in one window, driven by direct calls: a test plays the page's part with ask(),
// pdfArrived() or exportSaved(), and time moves through manualClock.advance(). Most results can
// therefore be checked right after the call, without spinning the main loop.
class PdfWaitTest : public test::ManualTime, public ::testing::Test {
 protected:
  // The window is built on the first page, which makes it the shown number; the second is added
  // behind it and stays there until show(*second). Privacy starts off, so blur plays a part only
  // in the tests that turn it on.
  void SetUp() override {
    test::fixture();
    stores.state.load = LoadState::ready();
    stores.prefs.privacyEnabled = false;
    first = test::makeController(stores, desktop.services.panels, desktop.services.opener);
    second = test::makeController(stores, desktop.services.panels, desktop.services.opener);
    window = std::make_unique<MainWindowController>(stores.prefs, stores.state, stores.accounts, stores.clock, *first,
                                                    desktop.services);
    window->add(*second);
    window->window().show();
    ASSERT_TRUE(spinUntil([&] { return window->window().get_mapped(); }));
    // Each test gets a folder named after itself, so tests that use the same file name do not
    // meet. The name also returns in the text of the toast that says where an export is.
    folder = test::testHome() / "PdfWait" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(folder);
  }
  // The window was given both pages by reference, so it goes before them.
  void TearDown() override {
    window.reset();
    first.reset();
    second.reset();
  }
  // A chat PDF as the downloads side hands it over.
  fs::path arrived(const std::string& name = "Chat.pdf") {
    // A second call with the same name writes over the first file, so a test that needs two files
    // at once passes two names.
    const fs::path file = folder / name;
    writePdf(file, "the chat");
    return file;
  }
  // The page announced a chat PDF (its "pdf-ask") and the window was told.
  void ask(WebController& c) {
    // Both halves are needed: the first puts the page's capture into its wait, the second raises
    // the viewer. A test that calls only pdfWait() leaves the capture idle.
    c.pdfCapture()->ask();
    window->pdfWait(c);
  }
  // Tells a cancelled capture from one that merely ended: both have stopped waiting, but only the
  // cancelled one refuses PDFs until some moment still ahead. The answer depends on the current
  // time, so advancing the clock far enough turns it false again.
  bool cancelled(WebController& c) {
    return c.pdfCapture()->refuseUntil() > stores.clock.now() && !c.pdfCapture()->waiting();
  }

  test::FreshStores stores{manualClock};
  test::TestDesktop desktop;
  std::unique_ptr<WebController> first, second;
  std::unique_ptr<MainWindowController> window;
  fs::path folder;
};

TEST_F(PdfWaitTest, TheViewerWaitsThenShowsTheFileAndStaysPastTheLimit) {
  ask(*first);
  ASSERT_NE(window->pdf(), nullptr);
  EXPECT_TRUE(window->pdf()->get_visible());
  EXPECT_TRUE(window->pdf()->spinner().get_visible());
  const fs::path file = arrived();
  window->pdfArrived(file.string(), *first);
  ASSERT_NE(window->pdf(), nullptr);
  EXPECT_EQ(window->pdf()->file(), file);
  // is_focus() holds when the viewer is the focus widget of its own window, even if that window is
  // not the active one, so the check does not depend on a window manager.
  EXPECT_TRUE(window->pdf()->has_focus() || window->pdf()->is_focus());
  // The wait ends when a file is shown, so its limit must not fire later and take away a document
  // being read.
  manualClock.advance(MainWindowController::kPdfGiveUpSeconds * 2);
  ASSERT_NE(window->pdf(), nullptr) << "the limit closed a viewer that shows a file";
  window->closePdf();
  EXPECT_EQ(window->pdf(), nullptr);
  EXPECT_FALSE(cancelled(*first)) << "closing a shown file cancelled something in the page";
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(PdfWaitTest, TheWaitGivesUpWhenThePagesDownloadsStopTakingThePdf) {
  EXPECT_EQ(MainWindowController::kPdfGiveUpSeconds, PdfCapture::kWaitSeconds) << "one wait, one length";
  ask(*first);
  // With L for the limit, the first request alone would end at L and the renewed one ends at 50 +
  // L. The viewer is still there at 49 + L, which proves that the second request moved the end,
  // and one more second closes it.
  manualClock.advance(50);
  ask(*first);
  // Kept only to compare addresses; it is not dereferenced after the clock moves, when the viewer
  // may be gone.
  PdfViewer* viewer = window->pdf();
  manualClock.advance(MainWindowController::kPdfGiveUpSeconds - 1);
  EXPECT_EQ(window->pdf(), viewer) << "a second request must keep the viewer and start the wait anew";
  EXPECT_TRUE(first->pdfCapture()->waiting());
  manualClock.advance(1);
  EXPECT_EQ(window->pdf(), nullptr);
  // The viewer and the page's capture must stop in the same second. If one outlived the other, a
  // PDF could be captured with no viewer to show it, or a viewer could wait for a PDF that is no
  // longer captured.
  EXPECT_FALSE(first->pdfCapture()->waiting());
  EXPECT_FALSE(cancelled(*first)) << "a wait that ran out refuses nothing: a later PDF is an ordinary download";

  const fs::path late = arrived();
  manualClock.advance(1);
  // With no viewer up, the window deletes the file it is handed. A captured file belongs to the
  // window from this call on, unlike an export, which belongs to the user.
  window->pdfArrived(late.string(), *first);
  EXPECT_FALSE(fs::exists(late)) << "a file after the give-up is kept";
  EXPECT_EQ(window->pdf(), nullptr);
}

TEST_F(PdfWaitTest, RequestsTheWindowIgnores) {
  struct Case {
    const char* name;
    std::function<void()> set;
    WebController* from;
  };
  // A soft cover stops this request, while exportWait() passes through one, because the save panel
  // itself can bring it up.
  const std::vector<Case> cases = {
      {"a number not shown", [] {}, second.get()},
      {"under the lock", [&] { stores.state.locked = true; }, first.get()},
      {"under the panic cover", [&] { stores.state.panic = true; }, first.get()},
      {"under a soft cover", [&] { stores.state.addSoft(SoftReason::manual); }, first.get()},
  };
  for (const Case& c : cases) {
    c.set();
    // Called without ask(), so the page's capture never starts waiting and only the window's own
    // answer is tested.
    window->pdfWait(*c.from);
    EXPECT_EQ(window->pdf(), nullptr) << c.name;
    stores.state.locked = false;
    stores.state.panic = false;
    stores.state.softReasons = {};
  }
  manualClock.advance(MainWindowController::kPdfGiveUpSeconds);
  EXPECT_FALSE(cancelled(*first)) << "an ignored request scheduled a give-up";
}

TEST_F(PdfWaitTest, FilesNobodyWaitsForAreDeleted) {
  struct Case {
    const char* name;
    std::function<void()> before;
    WebController* from;
    bool viewerAfter;
  };
  // In the cover rows the request comes before the cover, since a request made under the lock or
  // the panic cover raises no viewer. viewerAfter is true where a refused file must leave the wait
  // running for the right one.
  const std::vector<Case> cases = {
      {"no viewer", [] {}, first.get(), false},
      {"from a number not shown", [&] { ask(*first); }, second.get(), true},
      {"while the lock is up", [&] { ask(*first); stores.state.locked = true; }, first.get(), true},
      {"while the panic cover is up", [&] { ask(*first); stores.state.panic = true; }, first.get(), true},
  };
  for (const Case& c : cases) {
    c.before();
    const fs::path file = arrived(std::string(c.name) + ".pdf");
    window->pdfArrived(file.string(), *c.from);
    EXPECT_FALSE(fs::exists(file)) << c.name;
    EXPECT_EQ(window->pdf() != nullptr, c.viewerAfter) << c.name;
    if (window->pdf()) {
      EXPECT_FALSE(window->pdf()->file()) << c.name << ": the viewer must keep waiting";
    }
    stores.state.locked = false;
    stores.state.panic = false;
    // Also runs after the row with no viewer, so closing nothing must be harmless. In the other
    // rows it cancels the capture, and the next ask() must raise a viewer even though the clock
    // has not moved past that refusal.
    window->closePdf();
  }
  // A viewer that already shows a file takes no second one.
  ask(*first);
  const fs::path shown = arrived("shown.pdf");
  window->pdfArrived(shown.string(), *first);
  const fs::path another = arrived("another.pdf");
  // The refused file is deleted without touching the one on screen: one viewer shows one file for
  // its whole life.
  window->pdfArrived(another.string(), *first);
  EXPECT_FALSE(fs::exists(another));
  EXPECT_TRUE(fs::exists(shown));
  EXPECT_EQ(window->pdf()->file(), shown);
}

// A chat export the user saved: the viewer waits from the panel's answer, also under the
// soft cover the panel's own window brought (not under the lock), shows the saved file and
// never deletes it, however it ends; closing a waiting export cancels nothing in the page.
TEST_F(PdfWaitTest, AnExportWaitsShowsTheSavedFileAndNeverDeletesIt) {
  // Added before the wait starts, so the viewer has to come up through the cover and then show its
  // file under it.
  stores.state.addSoft(SoftReason::inactive);
  window->exportWait(*first);
  ASSERT_NE(window->pdf(), nullptr) << "the panel's soft cover kept the viewer away";
  const fs::path saved = arrived("Saved.pdf");
  window->exportSaved(saved.string(), *first);
  ASSERT_NE(window->pdf(), nullptr);
  EXPECT_EQ(window->pdf()->file(), saved);
  stores.state.softReasons = {};

  // A second export gets a viewer of its own, and a capture's file is no export's.
  window->exportWait(*first);
  ASSERT_NE(window->pdf(), nullptr);
  EXPECT_FALSE(window->pdf()->file()) << "the next export showed the last one's file";
  const fs::path captured = arrived("Captured.pdf");
  // The number is right and a viewer is waiting, yet the file is refused: the viewer waits for an
  // export, and only exportSaved() can fill it.
  window->pdfArrived(captured.string(), *first);
  EXPECT_FALSE(window->pdf()->file());
  EXPECT_FALSE(fs::exists(captured));

  struct Case {
    const char* name;
    std::function<void()> end;
    bool viewerAfter;
  };
  // The first two rows keep an empty viewer, because a report from another number or one under the
  // lock does not fill it. The last three end the wait in each possible way: by failure, by the
  // limit and by the user.
  const std::vector<Case> cases = {
      {"from a number not shown", [&] { window->exportSaved((folder / "case.pdf").string(), *second); }, true},
      {"under the lock (shown once it lifts)", [&] {
         // Set after exportWait(), which raises no viewer under the lock, as the end of this test
         // checks.
         stores.state.locked = true;
         window->exportSaved((folder / "case.pdf").string(), *first);
       }, true},
      {"failed", [&] { window->exportFailed(*first); }, false},
      {"given up", [&] { manualClock.advance(MainWindowController::kPdfGiveUpSeconds); }, false},
      {"closed while waiting", [&] { window->closePdf(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the viewer that the row before may have left, so each row starts with a wait of its
    // own.
    window->closePdf();
    window->exportWait(*first);
    writePdf(folder / "case.pdf", "the export");
    c.end();
    EXPECT_EQ(window->pdf() != nullptr, c.viewerAfter);
    if (window->pdf()) {
      EXPECT_FALSE(window->pdf()->file());
    }
    EXPECT_TRUE(fs::exists(folder / "case.pdf")) << "the user's export was deleted";
    // An export never goes through the page's capture, so ending its wait must not make the page
    // refuse a PDF the user downloads next.
    EXPECT_FALSE(cancelled(*first)) << "the export's wait cancelled the page's capture";
    stores.state.locked = false;
  }
  window->closePdf();
  stores.state.locked = true;
  window->exportWait(*first);
  EXPECT_EQ(window->pdf(), nullptr) << "the viewer came under the lock";
}

// An export saved while the lock or the panic cover is up shows once the cover lifts, also
// past the give-up; when its viewer went meanwhile, a toast then says where it is. The file
// is the user's: it stays whatever happens.
TEST_F(PdfWaitTest, AnExportSavedBehindTheCoverShowsOnceItLiftsOrSaysWhereItIs) {
  struct Case {
    const char* name;
    std::function<void()> cover;
    // Run on either side of exportSaved() while the cover is up. The order decides the outcome:
    // past the limit before saving, the viewer is already gone and a toast must follow; past it
    // after saving, the wait is over and the viewer stays for the file.
    std::function<void()> beforeSaved, afterSaved;
    bool shows;
  };
  auto lock = [&] { stores.state.locked = true; };
  auto panic = [&] { stores.state.panic = true; };
  auto nothing = [] {};
  auto pastTheGiveUp = [&] { manualClock.advance(MainWindowController::kPdfGiveUpSeconds * 2); };
  const std::vector<Case> cases = {
      {"the lock", lock, nothing, nothing, true},
      {"the panic cover", panic, nothing, nothing, true},
      {"the lock, well past the give-up", lock, nothing, pastTheGiveUp, true},
      {"the lock, given up before it was saved", lock, pastTheGiveUp, nothing, false},
      {"the lock, the number switched", lock, nothing, [&] { window->show(*second); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder / (std::string(c.name) + ".pdf");
    writePdf(file, "the export");
    // Cleared so that a toast from an earlier row cannot pass for this one's.
    stores.state.toast = std::nullopt;
    window->exportWait(*first);
    ASSERT_NE(window->pdf(), nullptr);
    c.cover();
    // The flags alone are not enough here: the window is told by hand that the cover changed, both
    // when it comes and when it lifts.
    window->syncCover(false);
    c.beforeSaved();
    window->exportSaved(file.string(), *first);
    c.afterSaved();
    if (window->pdf()) {
      EXPECT_FALSE(window->pdf()->file()) << "shown under the cover";
    }
    // Only a toast that carries a file is ruled out, since it would reveal the export's place on a
    // covered screen.
    EXPECT_FALSE(stores.state.toast() && stores.state.toast()->fileURL) << "its place said under the cover";

    stores.state.locked = false;
    stores.state.panic = false;
    window->syncCover(false);
    if (c.shows) {
      ASSERT_NE(window->pdf(), nullptr) << "the viewer went";
      EXPECT_EQ(window->pdf()->file(), file) << "not shown once the cover lifted";
    } else {
      EXPECT_EQ(window->pdf(), nullptr);
      ASSERT_TRUE(stores.state.toast());
      // The text names just the folder that holds the file, here the one named after this test,
      // while fileURL carries the full path to the file.
      EXPECT_EQ(stores.state.toast()->text, "Saved to " + folder.filename().string()) << "nothing said where it is";
      EXPECT_EQ(stores.state.toast()->fileURL, Paths::fileURI(file));
    }
    EXPECT_TRUE(fs::exists(file)) << "the user's export was deleted";
    // The last row leaves the second number shown; going back to the first keeps the rows free of
    // any fixed order.
    window->show(*first);
    window->closePdf();
  }
}

TEST_F(PdfWaitTest, AFileThatIsNoPdfClosesTheViewerCancelsAndStays) {
  ask(*first);
  const fs::path bad = folder / "bad.pdf";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // window opens the file.
  std::ofstream(bad) << "not a pdf";
  window->pdfArrived(bad.string(), *first);
  EXPECT_EQ(window->pdf(), nullptr);
  // Unlike a wait that runs out, a file that cannot be opened also makes the page refuse what
  // comes next.
  EXPECT_TRUE(cancelled(*first));
  EXPECT_TRUE(fs::exists(bad)) << "a file the viewer could not open is left in place";
}

TEST_F(PdfWaitTest, AFailedCaptureEndsOnlyTheShownNumbersWaitingViewer) {
  ask(*first);
  window->pdfFailed(*second);
  EXPECT_NE(window->pdf(), nullptr) << "another number's failure closed the viewer";
  window->pdfFailed(*first);
  EXPECT_EQ(window->pdf(), nullptr);

  // The same call is harmless once a file is shown: a failure can end a wait, but not a document
  // already open.
  ask(*first);
  window->pdfArrived(arrived().string(), *first);
  window->pdfFailed(*first);
  EXPECT_NE(window->pdf(), nullptr) << "a failure closed a viewer that shows a file";
}

TEST_F(PdfWaitTest, SwitchingNumbersClosesTheViewerAndCancelsTheShownNumbersCapture) {
  ask(*first);
  window->show(*second);
  EXPECT_EQ(window->pdf(), nullptr);
  EXPECT_TRUE(cancelled(*first));
  EXPECT_FALSE(cancelled(*second));

  // The second number is the shown one now, so its request is accepted.
  ask(*second);
  const fs::path file = arrived();
  window->pdfArrived(file.string(), *second);
  ASSERT_NE(window->pdf(), nullptr);
  window->show(*first);
  EXPECT_EQ(window->pdf(), nullptr) << "a shown file stayed over another number's page";
  // The downloads side keeps track of files on show by path. Closing the viewer through a switch
  // has to release the file just as a plain close does.
  EXPECT_FALSE(WebDownloads::isShowing(file)) << "the closed viewer still holds its file";
}

TEST_F(PdfWaitTest, TheViewerIsBlurredWhileMediaIsAndNoPeekIsHeld) {
  struct Case {
    const char* name;
    bool privacy;
    bool mediaInSet;
    bool peeking;
    bool blurred;
  };
  // The viewer is blurred only when privacy is on, media is among the categories and no peek is
  // held; each of the last three rows breaks one of these conditions.
  const std::vector<Case> cases = {
      {"media blurred", true, true, false, true},
      {"peek held", true, true, true, false},
      {"privacy off", false, true, false, false},
      {"media not blurred", true, false, false, false},
  };
  for (const Case& c : cases) {
    stores.prefs.privacyEnabled = c.privacy;
    // Names are in every row's set, so the last row also shows that blurring names does not blur a
    // document.
    BlurCategorySet set = {BlurCategory::names};
    if (c.mediaInSet) set.insert(BlurCategory::media);
    stores.prefs.categories = set;
    stores.state.peeking = c.peeking;
    ask(*first);
    ASSERT_NE(window->pdf(), nullptr);
    EXPECT_EQ(window->pdf()->blurred(), c.blurred) << c.name << ": at the start";
    window->closePdf();
  }
  // Later changes reach the viewer with the window's next sync.
  stores.prefs.privacyEnabled = true;
  stores.prefs.categories = BlurCategorySet{BlurCategory::media};
  stores.state.peeking = false;
  ask(*first);
  ASSERT_TRUE(window->pdf()->blurred());
  stores.state.peeking = true;
  window->syncCover(false);
  EXPECT_FALSE(window->pdf()->blurred()) << "the peek did not reach the viewer";
  stores.state.peeking = false;
  window->syncCover(false);
  EXPECT_TRUE(window->pdf()->blurred());
}

// A document opened in a chat is media: its viewer is blurred while media is, and its bar
// names it while messages (where the page shows its name) are not blurred. An exported chat
// holds names, messages and media: its viewer is blurred while any of them is, and its bar
// names it (after the chat) only while names are not blurred. The peek lifts both.
TEST_F(PdfWaitTest, EachViewerIsBlurredAndNamedAsWhatItShows) {
  struct Case {
    const char* name;
    BlurCategorySet categories;
    bool peeking;
    bool documentBlurred, documentNamed;
    bool exportBlurred, exportNamed;
  };
  using C = BlurCategory;
  // Blur and name are decided apart. With only messages blurred, a document is sharp but its bar
  // says "PDF", while an export is blurred yet named; with only names blurred, the document is
  // sharp and named, and the export is blurred and unnamed.
  const std::vector<Case> cases = {
      {"names", {C::names}, false, false, true, true, false},
      {"messages", {C::messages}, false, false, false, true, true},
      {"media", {C::media}, false, true, true, true, true},
      {"photos, previews, status and typing", {C::avatars, C::previews, C::status, C::typing}, false, false, true, false, true},
      {"all, peek held", {C::names, C::messages, C::media}, true, false, true, false, true},
  };
  stores.prefs.privacyEnabled = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stores.prefs.categories = c.categories;
    stores.state.peeking = c.peeking;
    ask(*first);
    window->pdfArrived(arrived("Document.pdf").string(), *first);
    ASSERT_NE(window->pdf(), nullptr);
    EXPECT_EQ(window->pdf()->blurred(), c.documentBlurred) << "a document";
    EXPECT_EQ(window->pdf()->title().get_text(), c.documentNamed ? "Document.pdf" : "PDF") << "a document";
    window->closePdf();

    window->exportWait(*first);
    ASSERT_NE(window->pdf(), nullptr);
    // Checked before there is a file, so the content is already covered when its first page
    // appears.
    EXPECT_EQ(window->pdf()->blurred(), c.exportBlurred) << "an export, waiting";
    window->exportSaved(arrived("Alice Example.pdf").string(), *first);
    EXPECT_EQ(window->pdf()->blurred(), c.exportBlurred) << "an export";
    EXPECT_EQ(window->pdf()->title().get_text(), c.exportNamed ? "Alice Example.pdf" : "PDF") << "an export";
    // Changes reach it with the window's next sync.
    stores.state.peeking = !c.peeking;
    window->syncCover(false);
    // A row that started without a peek has one now, which must clear the blur and bring back the
    // name whatever its categories are.
    if (!c.peeking) {
      EXPECT_FALSE(window->pdf()->blurred()) << "the peek did not reach the export";
      EXPECT_EQ(window->pdf()->title().get_text(), "Alice Example.pdf");
    }
    window->closePdf();
  }
}

TEST_F(PdfWaitTest, TheViewersCloseButtonRemovesIt) {
  ask(*first);
  window->pdf()->closeButton().clicked();
  // The button sits inside the viewer it removes, so the removal may come on a later turn of the
  // main loop, and the test waits for it instead of checking at once.
  EXPECT_TRUE(test::spinUntil([&] { return window->pdf() == nullptr; }));
  EXPECT_TRUE(cancelled(*first)) << "closing a waiting viewer must cancel the capture";
}

}  // namespace
}  // namespace quvo
