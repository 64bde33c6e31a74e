// The PDF wait in the launched application: what a number's page announces about its chat
// PDF reaches the main window.
#include "web/WebTestSupport.h"

#include "shell/AppDelegate.h"
#include "shell/LaunchedApp.h"
#include "shell/MainWindowController.h"
#include "shell/Pages.h"
#include "tools/PdfViewer.h"
#include "support/ui/FakeNotificationServer.h"
#include "support/ui/Seen.h"
#include "web/WebController.h"

#include <cairo-pdf.h>

namespace quvo {
namespace {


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
  const std::filesystem::path file = test::testHome() / "PdfWaitApp.pdf";
  cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 200, 200);
  cairo_t* cr = cairo_create(surface);
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  capture->arrived(file.string());
  ASSERT_NE(window->pdf(), nullptr);
  EXPECT_EQ(window->pdf()->file(), file) << "the arrived file did not reach the viewer";
}

}  // namespace
}  // namespace quvo
