// The PDF wait in the launched application: what a number's page announces about a PDF
// document reaches the main window, and a PDF document the user clicks in a chat shows in
// the window's viewer, as the web client of 2026 opens one (in its own viewer, from a
// blob: address), with real clicks and keys under a window manager.
#include "web/WebTestSupport.h"

#include "shell/AppDelegate.h"
#include "shell/LaunchedApp.h"
#include "shell/MainWindowController.h"
#include "shell/Pages.h"
#include "shell/StandInApp.h"
#include "tools/PdfViewer.h"
#include "support/ui/FakeNotificationServer.h"
#include "support/ui/Input.h"
#include "support/ui/Seen.h"
#include "web/WebController.h"
#include "web/WebDownloads.h"

#include <cairo-pdf.h>

namespace quvo {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::spinUntil;

TEST(PdfWaitAppTest, ThePagesPdfSignalsReachTheMainWindow) {
  test::usePrivateSessionBus();
  test::fixture();
  test::LaunchedApp launched;
  Accounts& accounts = launched.stores.accounts;
  launched.trustFixture();
  AppDelegate& d = launched.launch("app.quvo.QuvoPdfWaitTest", true);
  AppState& state = launched.stores.state;
  ASSERT_TRUE(test::waitFor(
      "the page to show", [&] { return state.cover().kind == Cover::Kind::none; },
      [&] { return test::coverSeen(state); }));
  WebController* page = d.pages().existing(accounts.active().id);
  ASSERT_NE(page, nullptr);
  MainWindowController* window = d.mainWindow();
  ASSERT_NE(window, nullptr);

  PdfCapture* capture = page->pdfCapture();
  ASSERT_NE(capture, nullptr);
  capture->ask();
  ASSERT_NE(window->pdf(), nullptr) << "the page's request did not reach the window";
  capture->fail();
  EXPECT_EQ(window->pdf(), nullptr) << "the failed capture did not close the waiting viewer";

  capture->ask();
  const fs::path file = test::testHome() / "PdfWaitApp.pdf";
  cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 200, 200);
  cairo_t* cr = cairo_create(surface);
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  capture->arrived(file.string());
  ASSERT_NE(window->pdf(), nullptr);
  EXPECT_EQ(window->pdf()->file(), file) << "the arrived file did not reach the viewer";
}

class PdfDocumentAppTest : public ::testing::Test {
 protected:
  // Quvo launched on the stand-in page at `query`, its window focused.
  void launch(const std::string& query) {
    test::usePrivateSessionBus();
    ASSERT_TRUE(test::launchOnStandIn(launched, "app.quvo.PdfDocumentAppTest", query));
    page = &launched.delegate->pages().active();
    window = launched.delegate->mainWindow();
    ASSERT_NO_FATAL_FAILURE(test::xFocus(window->window()));
    downloads = launched.stores.prefs.downloadsURL();
    fs::remove_all(downloads);
  }
  std::string fixture(const std::string& call) {
    return test::evaluate(*page, "String(window.fixture." + call + ")", nullptr).text;
  }
  // A click of the pointer, through the X server, on the document the chat ends with.
  void clickDocument() {
    const std::string find = "JSON.stringify(window.fixture.pdfDocumentPoint())";
    PageAnswer at;
    ASSERT_TRUE(spinUntil([&] {
      at = test::evaluate(*page, find, nullptr);
      return at.isText() && at.text != "null";
    })) << "no PDF document in the chat";
    const Json point = Json::parse(at.text);
    Gtk::Widget* view = Glib::wrap(GTK_WIDGET(page->webView()));
    test::xClick(*view, point["x"].get<int>(), point["y"].get<int>());
  }
  bool nothingIn(const fs::path& folder) {
    std::error_code ec;
    return !fs::exists(folder, ec) || fs::is_empty(folder, ec);
  }

  test::LaunchedApp launched;
  WebController* page = nullptr;
  MainWindowController* window = nullptr;
  fs::path downloads;
};

// Clicked on the tests' page and on the page as a session shows it: the page's viewer opens
// it, Quvo's viewer covers the page and shows the same file, from the private folder,
// blurred while media is; the page's viewer is closed, nothing reaches the download folder,
// and Escape closes Quvo's viewer.
TEST_F(PdfDocumentAppTest, AClickedPdfDocumentShowsInTheWindowsViewer) {
  for (const char* query : {"?chat=0", "?chat=0&variant=busy"}) {
    SCOPED_TRACE(query);
    if (!page) {
      ASSERT_NO_FATAL_FAILURE(launch(query));
    } else {
      test::evaluate(*page, "location.replace(" + Json(test::fixture().url() + query).dump() + "), true", nullptr);
      ASSERT_TRUE(spinUntil([&] {
        return test::evaluate(*page, "location.search === " + Json(query).dump() + " && window.fixture && window.fixture.ready",
                              nullptr)
            .boolean;
      }));
    }
    ASSERT_NO_FATAL_FAILURE(clickDocument());
    ASSERT_TRUE(spinUntil([&] { return window->pdf() && window->pdf()->file(); }))
        << "the document never showed in the window's viewer (page's viewers opened: " << fixture("pdfDocumentsOpened") << ")";
    PdfViewer& viewer = *window->pdf();
    EXPECT_EQ(viewer.file()->parent_path().parent_path(), WebDownloads::captureFolder());
    EXPECT_EQ(viewer.file()->filename().string(), fixture("pdfDocument"));
    EXPECT_NE(viewer.pageText(0).find(fixture("pdfDocumentText")), std::string::npos);
    EXPECT_TRUE(viewer.blurred()) << "a chat's document shown sharp while media is blurred";
    EXPECT_EQ(viewer.title().get_text(), "PDF") << "its name shown while messages are blurred";
    EXPECT_TRUE(spinUntil([&] { return fixture("docViewerOpen()") == "false"; })) << "the page's own viewer stayed open";
    test::spinFor(0.5);
    EXPECT_TRUE(nothingIn(downloads)) << "the document was also saved to the download folder";

    test::xKeys({"Escape"});
    EXPECT_TRUE(spinUntil([&] { return window->pdf() == nullptr; })) << "Escape left the viewer";
  }
}

// Escape ends a wait too, and the PDF that comes after it is dropped, not saved.
TEST_F(PdfDocumentAppTest, EscapeEndsTheWaitAndTheLatePdfIsDropped) {
  ASSERT_NO_FATAL_FAILURE(launch("?chat=0"));
  // The page announced a document whose file is still on its way.
  page->pdfCapture()->ask();
  ASSERT_TRUE(spinUntil([&] { return window->pdf() != nullptr; }));
  EXPECT_FALSE(window->pdf()->file());
  test::xKeys({"Escape"});
  ASSERT_TRUE(spinUntil([&] { return window->pdf() == nullptr; })) << "Escape left the waiting viewer";

  // It comes now: neither shown nor saved, and the user hears why.
  AppState& state = launched.stores.state;
  state.toast = std::nullopt;
  test::evaluate(*page, "(function(){var a=document.createElement('a');a.download='Late.pdf';"
                        "a.href=URL.createObjectURL(new Blob(['%PDF-1.4 late'],{type:'application/pdf'}));"
                        "document.body.appendChild(a);a.click();a.remove();return true})()",
                 nullptr);
  ASSERT_TRUE(spinUntil([&] { return state.toast().has_value(); }));
  EXPECT_EQ(state.toast()->text, "The PDF you stopped waiting for was not saved");
  test::spinFor(0.5);
  EXPECT_EQ(window->pdf(), nullptr);
  EXPECT_TRUE(nothingIn(downloads));
}

}  // namespace
}  // namespace quvo
