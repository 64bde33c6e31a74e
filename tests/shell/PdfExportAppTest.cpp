// A chat exported to PDF in the launched application, as a user does it: the page's own
// button, the save panel, saved once and cancelled once. The application renders the chat
// itself, so no viewer and no spinner ever cover the page, and a PDF the user downloads right
// after is an ordinary download: saved to Downloads and announced.
#include "web/WebTestSupport.h"

#include "shell/AppDelegate.h"
#include "shell/LaunchedApp.h"
#include "shell/MainWindowController.h"
#include "support/RecordingPanels.h"
#include "support/ui/FakeNotificationServer.h"
#include "support/ui/Input.h"
#include "tools/PdfViewer.h"
#include "web/PdfCapture.h"

namespace quvo {
namespace {

using Json = nlohmann::json;
using test::spinUntil;

// A real click of the pointer on a point of the page, as GDK hands one to the view.
void clickPage(WebController& page, double x, double y) {
  GtkWidget* view = GTK_WIDGET(page.webView());
  test::sendPointerMotion(view, x, y);
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) test::sendPointerButton(view, type, x, y, 1);
}

TEST(PdfExportAppTest, AnExportLeavesNoViewerAndALaterPdfIsSavedToDownloads) {
  test::usePrivateSessionBus();
  test::FixtureServer& server = test::fixture();
  test::RecordingPanels panels;
  test::LaunchedApp launched({.panels = &panels});
  Preferences& prefs = launched.stores.prefs;
  AppState& state = launched.stores.state;
  launched.trustFixture();
  AppDelegate& d = launched.launch("app.quvo.PdfExportAppTest", true);
  ASSERT_TRUE(spinUntil([&] { return state.cover().kind == Cover::Kind::none; })) << "the page never showed";
  WebController& page = d.pages().active();
  MainWindowController& window = *d.mainWindow();
  int waits = 0;
  page.pdfCapture()->signalWait().connect([&] { ++waits; });

  // The chat is open and the page tools' bar is on it.
  test::evaluate(page, "window.fixture.openChat(); true", nullptr);
  const std::string button = "document.querySelector('#quvo-r7-bar [data-quvo-r7=\"pdf\"]')";
  ASSERT_TRUE(spinUntil([&] { return test::evaluate(page, "!!" + button).boolean; })) << "no export button";
  auto exportChat = [&] {
    const PageAnswer at = test::evaluate(
        page, "JSON.stringify((function(r){return {x: r.left + r.width / 2, y: r.top + r.height / 2}})(" + button +
                  ".getBoundingClientRect()))");
    ASSERT_TRUE(at.isText());
    const Json point = Json::parse(at.text);
    const std::size_t before = panels.saves.size();
    clickPage(page, point["x"], point["y"]);
    ASSERT_TRUE(spinUntil([&] { return panels.saves.size() == before + 1; })) << "the save panel never came";
  };

  const std::filesystem::path downloads = prefs.downloadsURL();
  const std::filesystem::path chosen = test::testHome() / "Chat export.pdf";
  panels.saveAs = chosen;
  exportChat();
  ASSERT_TRUE(spinUntil([&] { return std::filesystem::exists(chosen); }, 60)) << "the chat was not saved";
  EXPECT_EQ(window.pdf(), nullptr) << "the export raised the viewer";
  panels.saveAs.reset();
  exportChat();
  test::spinFor(1);
  EXPECT_EQ(window.pdf(), nullptr) << "the cancelled export raised the viewer";
  EXPECT_EQ(waits, 0) << "an export announced a PDF for the viewer";
  EXPECT_FALSE(page.pdfCapture()->waiting());

  // Right after, the user downloads a PDF from a chat: an ordinary download.
  server.route("/document.pdf", [](const test::FixtureServer::Request&) {
    return test::FixtureServer::Response{
        200, "application/pdf", "%PDF-1.4 a document", {{"Content-Disposition", "attachment; filename=\"Minutes.pdf\""}}};
  });
  state.toast = std::nullopt;
  g_object_unref(webkit_web_view_download_uri(page.webView(), (server.url() + "document.pdf").c_str()));
  ASSERT_TRUE(spinUntil([&] { return std::filesystem::exists(downloads / "Minutes.pdf"); }))
      << "the PDF did not reach Downloads";
  ASSERT_TRUE(spinUntil([&] { return state.toast() && state.toast()->fileURL; })) << "the download was not announced";
  EXPECT_EQ(state.toast()->text, "Saved to " + downloads.filename().string());
  EXPECT_EQ(window.pdf(), nullptr) << "the download was taken into the viewer";
}

}  // namespace
}  // namespace quvo
