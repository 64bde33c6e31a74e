// A chat exported to PDF in the launched application, as a user does it: a click on the
// page's own button in Quvo's strip, the save panel, then the window's viewer, which waits
// with its spinner while the chat is rendered into the file picked and then shows that file.
// The PDF holds every message of the chat in order, with a note for what a PDF cannot
// hold, also on the page as a session shows it in 2026 and in the Arabic interface. A
// cancelled panel raises no viewer, and a PDF the user downloads right after is an ordinary
// download.
#include "web/WebTestSupport.h"

#include "model/L.h"
#include "shell/AppDelegate.h"
#include "shell/LaunchedApp.h"
#include "shell/MainWindowController.h"
#include "shell/StandInApp.h"
#include "support/RecordingPanels.h"
#include "support/ui/FakeNotificationServer.h"
#include "support/ui/Input.h"
#include "tools/PdfReading.h"
#include "tools/PdfViewer.h"
#include "web/PdfCapture.h"

#include <cstdlib>
#include <sstream>

namespace quvo {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::spinUntil;

class PdfExportAppTest : public ::testing::Test {
 protected:
  void TearDown() override {
    launched.delegate.reset();
    if (arabic) {
      unsetenv("LANGUAGE");
      launched.stores.prefs.language = std::string("en");
    }
  }

  // Quvo launched on the stand-in page at `query`, a chat open and Quvo's strip on it. In
  // Arabic, the interface and the toolkit's own texts are Arabic, as the program's entry
  // sets them before any window exists.
  void launch(const std::string& query, bool inArabic = false) {
    test::usePrivateSessionBus();
    arabic = inArabic;
    if (arabic) {
      launched.stores.prefs.language = std::string("ar");
      L::load(launched.stores.prefs);
      setenv("LANGUAGE", "ar", 1);
    }
    ASSERT_TRUE(test::launchOnStandIn(launched, "app.quvo.PdfExportAppTest", query));
    page = &launched.delegate->pages().active();
    window = launched.delegate->mainWindow();
    ASSERT_TRUE(spinUntil([&] { return test::evaluate(*page, "!!" + button("pdf")).boolean; })) << "no export button";
    // Every picture the page is still "downloading" is in, so the rows stand still.
    test::spinFor(0.3);
  }

  static std::string button(const std::string& tool) {
    return "document.querySelector('#quvo-r7-bar [data-quvo-r7=\"" + tool + "\"]')";
  }

  // A click of the pointer on the strip's button, through the X server.
  void click(const std::string& tool) {
    const PageAnswer at = test::evaluate(
        *page, "JSON.stringify((function(r){return {x: r.left + r.width / 2, y: r.top + r.height / 2}})(" +
                   button(tool) + ".getBoundingClientRect()))");
    ASSERT_TRUE(at.isText());
    const Json point = Json::parse(at.text);
    Gtk::Widget* view = Glib::wrap(GTK_WIDGET(page->webView()));
    test::xClick(*view, point["x"].get<int>(), point["y"].get<int>());
  }
  // Exports through the strip; the panel is answered with `file` (none: cancelled) once the
  // test has looked at what shows while it is open.
  void exportTo(std::optional<fs::path> file) {
    panels.hold = true;
    panels.saveAs = std::move(file);
    const std::size_t before = panels.saves.size();
    click("pdf");
    ASSERT_TRUE(spinUntil([&] { return panels.saves.size() == before + 1; })) << "the save panel never came";
    EXPECT_EQ(window->pdf(), nullptr) << "the viewer came before the user chose where to save";
    panels.answerHeld();
  }
  // The viewer once it shows its file.
  PdfViewer& shownViewer() {
    EXPECT_TRUE(spinUntil([&] { return window->pdf() && window->pdf()->file(); }, 120)) << "the viewer never showed a file";
    return *window->pdf();
  }

  // Checks that the PDF holds every message of the open chat, in order: its time and
  // sender, then its words and notes. Poppler gives lines that mix Arabic with Latin
  // letters in an order of its own: in the Arabic interface each word of every part is
  // looked for, in any order.
  void expectEveryMessage(const fs::path& file) {
    const std::string text = test::pdfText(file);
    ASSERT_FALSE(text.empty()) << "poppler reads nothing in " << file;
    const Json expected = Json::parse(
        test::evaluate(*page, "JSON.stringify(window.fixture.exportExpectations(" + std::string(arabic ? "true" : "false") + "))",
                       nullptr)
            .text);
    ASSERT_GT(expected.size(), 10u);
    // A line may wrap anywhere: compared without spaces and line breaks. Emoji are drawn
    // from a colour font that poppler reads back on lines of their own: each is looked for
    // anywhere, and the words around it in order without it. The PDF's own text is not
    // normalized: it must hold the letters as written.
    auto emoji = [](gunichar c) { return c >= 0x1F000 || (c >= 0x2600 && c <= 0x27BF) || c == 0xFE0F || c == 0x200D; };
    auto plain = [&](const std::string& s) {
      std::string out;
      for (const gchar* at = s.c_str(); *at; at = g_utf8_next_char(at)) {
        const gunichar c = g_utf8_get_char(at);
        if (c == '\n' || c == ' ' || emoji(c)) continue;
        out.append(at, static_cast<std::size_t>(g_utf8_next_char(at) - at));
      }
      return out;
    };
    const std::string squeezed = plain(text);
    std::size_t at = 0;
    for (const Json& m : expected) {
      // Every row carries its date, pictures and voice notes as much as texts.
      std::vector<std::string> parts{m["time"].get<std::string>(), m["date"].get<std::string>(), m["who"].get<std::string>()};
      for (const Json& t : m["texts"]) parts.push_back(t.get<std::string>());
      for (const std::string& part : parts) {
        for (const gchar* c = part.c_str(); *c; c = g_utf8_next_char(c)) {
          const gunichar u = g_utf8_get_char(c);
          if (!emoji(u) || u == 0xFE0F || u == 0x200D) continue;
          const std::string one(c, static_cast<std::size_t>(g_utf8_next_char(c) - c));
          EXPECT_NE(text.find(one), std::string::npos)
              << "the " << m["kind"].get<std::string>() << " message at " << m["time"] << ": " << one << " is missing";
        }
        if (arabic) {
          // Brackets and parentheses come back mirrored around right-to-left words.
          std::string words = part;
          for (char& c : words) {
            if (c == '[' || c == ']' || c == ':' || c == '(' || c == ')') c = ' ';
          }
          std::istringstream in(words);
          for (std::string word; in >> word;) {
            EXPECT_NE(squeezed.find(plain(word)), std::string::npos)
                << "the " << m["kind"].get<std::string>() << " message at " << m["time"] << ": \"" << word << "\" is missing";
          }
          continue;
        }
        const std::size_t found = squeezed.find(plain(part), at);
        EXPECT_NE(found, std::string::npos) << "the " << m["kind"].get<std::string>() << " message at " << m["time"]
                                            << ": \"" << part << "\" is missing or out of order";
        if (found != std::string::npos) at = found + plain(part).size();
      }
    }
  }

  test::RecordingPanels panels;
  test::LaunchedApp launched{{.panels = &panels}};
  WebController* page = nullptr;
  MainWindowController* window = nullptr;
  bool arabic = false;
};

// On the page as a session shows it in 2026 (forwarded and edited labels, a deleted message
// no hook knows, a poll, a link preview, a quoted reply, a voice note, a video, a document):
// the viewer waits while the chat is made, shows the file picked, with its tools, blurred
// while names, messages or media are and lifted by the peek, and Escape closes it, leaving
// the file.
TEST_F(PdfExportAppTest, AnExportShowsInTheViewerAndHoldsEveryMessage) {
  ASSERT_NO_FATAL_FAILURE(launch("?chat=0&variant=busy"));
  const fs::path chosen = test::testHome() / "Busy chat.pdf";
  fs::remove(chosen);
  ASSERT_NO_FATAL_FAILURE(exportTo(chosen));
  ASSERT_TRUE(spinUntil([&] { return window->pdf() != nullptr; })) << "no viewer while the PDF was made";
  if (!window->pdf()->file()) {
    EXPECT_TRUE(window->pdf()->spinner().get_visible()) << "the viewer waits without its spinner";
    EXPECT_FALSE(window->pdf()->saveButton().get_sensitive()) << "tools work before there is a file";
  }
  PdfViewer& viewer = shownViewer();
  EXPECT_EQ(*viewer.file(), chosen);
  EXPECT_EQ(viewer.title().get_text(), "PDF") << "the bar named the chat while names are blurred";
  EXPECT_FALSE(viewer.spinner().get_visible());
  for (Gtk::Button* tool : {&viewer.closeButton(), &viewer.saveButton(), &viewer.openButton(), &viewer.revealButton()}) {
    EXPECT_TRUE(tool->get_sensitive());
  }
  ASSERT_NO_FATAL_FAILURE(expectEveryMessage(chosen));

  // Blurred while the categories it shows blur; the peek lifts it, and names it.
  EXPECT_TRUE(viewer.blurred());
  launched.stores.state.peeking = true;
  EXPECT_TRUE(spinUntil([&] { return window->pdf() && !window->pdf()->blurred(); })) << "the peek left the PDF blurred";
  EXPECT_EQ(viewer.title().get_text(), "Busy chat.pdf");
  launched.stores.state.peeking = false;
  EXPECT_TRUE(spinUntil([&] { return window->pdf() && window->pdf()->blurred(); }));
  EXPECT_EQ(viewer.title().get_text(), "PDF");

  // Saved to the download folder as a copy; Escape closes the viewer, the file stays.
  viewer.saveButton().clicked();
  EXPECT_TRUE(fs::exists(launched.stores.prefs.downloadsURL() / "Busy chat.pdf"));
  ASSERT_NO_FATAL_FAILURE(test::xFocus(window->window()));
  test::xKeys({"Escape"});
  EXPECT_TRUE(spinUntil([&] { return window->pdf() == nullptr; })) << "Escape left the viewer";
  EXPECT_TRUE(fs::exists(chosen)) << "closing the viewer took the user's file away";
}

// A cancelled save panel raises no viewer and announces no PDF, and a PDF the user
// downloads right after is an ordinary download, saved to Downloads and announced.
TEST_F(PdfExportAppTest, ACancelledExportRaisesNoViewerAndALaterPdfIsSavedToDownloads) {
  ASSERT_NO_FATAL_FAILURE(launch("?chat=0"));
  int waits = 0;
  page->pdfCapture()->signalWait().connect([&] { ++waits; });
  ASSERT_NO_FATAL_FAILURE(exportTo(std::nullopt));
  test::spinFor(1);
  EXPECT_EQ(window->pdf(), nullptr) << "the cancelled export raised the viewer";
  EXPECT_EQ(waits, 0) << "an export announced a PDF for the page's capture";
  EXPECT_FALSE(page->pdfCapture()->waiting());

  test::FixtureServer& server = test::fixture();
  server.route("/document.pdf", [](const test::FixtureServer::Request&) {
    return test::FixtureServer::Response{
        200, "application/pdf", "%PDF-1.4 a document", {{"Content-Disposition", "attachment; filename=\"Minutes.pdf\""}}};
  });
  AppState& state = launched.stores.state;
  state.toast = std::nullopt;
  const fs::path downloads = launched.stores.prefs.downloadsURL();
  g_object_unref(webkit_web_view_download_uri(page->webView(), (server.url() + "document.pdf").c_str()));
  ASSERT_TRUE(spinUntil([&] { return fs::exists(downloads / "Minutes.pdf"); })) << "the PDF did not reach Downloads";
  ASSERT_TRUE(spinUntil([&] { return state.toast() && state.toast()->fileURL; })) << "the download was not announced";
  EXPECT_EQ(state.toast()->text, "Saved to " + downloads.filename().string());
  EXPECT_EQ(window->pdf(), nullptr) << "the download was taken into the viewer";
}

// In the Arabic interface the toolkit names its file printer in Arabic: the export still
// makes its PDF, with the notes in Arabic, and shows it.
TEST_F(PdfExportAppTest, AnExportInTheArabicInterfaceMakesItsPdf) {
  ASSERT_NO_FATAL_FAILURE(launch("?chat=0&variant=busy", true));
  const fs::path chosen = test::testHome() / "دردشة.pdf";
  fs::remove(chosen);
  ASSERT_NO_FATAL_FAILURE(exportTo(chosen));
  PdfViewer& viewer = shownViewer();
  EXPECT_EQ(*viewer.file(), chosen);
  ASSERT_NO_FATAL_FAILURE(expectEveryMessage(chosen));
  const std::string line = test::evaluate(*page, "document.querySelector('#quvo-r7-bar .quvo-r7-status').textContent").text;
  EXPECT_EQ(line, "حُفظت الدردشة بصيغة PDF");
}

}  // namespace
}  // namespace quvo
