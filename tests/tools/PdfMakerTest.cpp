// Chat export to PDF: the name proposed, the brand fonts, and real renderings through the
// engine, including a hostile message, a dying rendering process and the time limit.
#include "tools/PdfExports.h"
#include "tools/PdfMaker.h"
#include "tools/PdfSearchText.h"

#include "support/FreshStores.h"
#include "support/ManualClock.h"
#include "support/RecordingPanels.h"
#include "support/TestHome.h"
#include "tools/PdfReading.h"
#include "support/ui/FixtureServer.h"
#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>
#include <poppler.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace quvo {
namespace {

namespace fs = std::filesystem;
using test::pdfPictures;
using test::pdfText;
using test::spinUntil;

// A 2 x 2 red PNG.
constexpr const char* kPicture =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==";

// Each title goes through proposedName alone, with no panel and no file. A .pdf ending counts in
// either case, so "Report.PDF" stays as it is, while another ending is part of the name and
// "notes.txt" gains a second one. An empty title and one of spaces both take the fallback name. In
// "../../etc/passwd" the slashes become dashes and the dots at the very start go, which leaves
// "-..-etc-passwd" before the ending is added, so the title cannot lead out of the folder.
TEST(PdfExportsNames, TheProposedNameIsSafeAndEndsInPdfOnce) {
  struct Case {
    std::string title;
    std::string proposed;
  };
  const std::vector<Case> cases = {
      {"Family", "Family.pdf"},
      {"Report.PDF", "Report.PDF"},
      {"", "WhatsApp chat.pdf"},
      {"   ", "WhatsApp chat.pdf"},
      {"Mum/Dad", "Mum-Dad.pdf"},
      {"../../etc/passwd", "-..-etc-passwd.pdf"},
      {"notes.txt", "notes.txt.pdf"},
      {"أمي", "أمي.pdf"},
  };
  for (const Case& c : cases) EXPECT_EQ(PdfExports::proposedName(c.title), c.proposed) << c.title;
  // The limit is in bytes, as size() counts them, and 255 is the longest single file name Linux
  // file systems commonly take. The 400 letters alone pass it, so the title has to be cut.
  EXPECT_LE(PdfExports::proposedName(std::string(400, 'x')).size(), 255u) << "the extension must still fit";
}

TEST(PdfMakerFonts, TheBrandFontsGoWhereTheDocumentWantsThem) {
  // The reader is asked for a font by weight and gives its bytes, or nothing when it has none.
  // Here only 600 exists, so the expected rules hold no other weight: one that cannot be read is
  // left out without spoiling the rest.
  const auto oneFont = [](int weight) -> std::optional<std::string> {
    if (weight == 600) return std::string("OTTO");
    return std::nullopt;
  };
  // The bytes "OTTO" are T1RUTw== in base64. The one font is declared under two family names, with
  // a space and with a hyphen, so a document that uses either spelling finds it. The match is
  // exact, so the order and spacing of the rules count too.
  const std::string rules =
      "@font-face{font-family:'Montserrat Arabic';font-weight:600;font-style:normal;src:url(data:font/otf;base64,"
      "T1RUTw==) format('opentype')}@font-face{font-family:'Montserrat-Arabic';font-weight:600;font-style:normal;"
      "src:url(data:font/otf;base64,T1RUTw==) format('opentype')}";
  struct Case {
    std::string html;
    PdfMaker::FontReader fonts;
    std::string expected;
  };
  // The cases go from no change to the fallbacks. A document with neither the marker nor the
  // family name is returned as it came. Every marker is replaced, even one outside a style
  // element. Without a marker, a mention of the family in either case brings a style element of
  // its own, right after the opening head tag, or at the very start when there is no head. When
  // the reader has no font at all, even the marker stays.
  const std::vector<Case> cases = {
      {"<html><head></head><body>plain</body></html>", oneFont, "<html><head></head><body>plain</body></html>"},
      {"<style>/*QUVO_R7_FONTS*/</style>x/*QUVO_R7_FONTS*/", oneFont, "<style>" + rules + "</style>x" + rules},
      {"<HTML><HEAD><title>t</title></HEAD><p style=\"font-family:montserrat\">", oneFont,
       "<HTML><HEAD><style>" + rules + "</style><title>t</title></HEAD><p style=\"font-family:montserrat\">"},
      {"<p style=\"font-family:Montserrat\">", oneFont,
       "<style>" + rules + "</style><p style=\"font-family:Montserrat\">"},
      {"<style>/*QUVO_R7_FONTS*/</style>", [](int) { return std::optional<std::string>(); },
       "<style>/*QUVO_R7_FONTS*/</style>"},
  };
  for (const Case& c : cases) EXPECT_EQ(PdfMaker::withBrandFont(c.html, c.fonts), c.expected) << c.html;
}

// The text maps of a PDF's fonts: each presentation form the engine wrote for a shaped
// glyph becomes the letters it stands for; a joined pair of Arabic letters in the order
// its glyph draws them (readers turn a right-to-left run around character by character).
TEST(PdfSearchTextMaps, PresentationFormsBecomeTheLettersTheyStandFor) {
  // The text around the maps has to come back byte for byte, so the same head and tail are put
  // around both the input and the expected result. The code space says that glyph codes are two
  // bytes, which is why the codes in the cases have four hex digits.
  const std::string head =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapName /Adobe-Identity-UCS def\n"
      "/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  const std::string tail = "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  struct Case {
    const char* what;
    std::string maps;
    std::string expected;  // the maps after; empty: the program is unchanged
  };
  // In the range case, glyphs 14D4 to 14D6 start at FEDA and so stand for FEDA, FEDB and FEDC,
  // three forms of the one letter 0643. A range can only count upwards and cannot give one letter
  // three times, so it is written out as single entries. The plain range is written out as well,
  // to 0063 and 0064, and the block's count becomes 1 + 3 + 2 = 6. With nothing to replace, or
  // with an entry that cannot be read such as the three digits FB0, the whole program stays
  // unchanged.
  const std::vector<Case> cases = {
      {"a joined meem and a fi ligature, beside plain letters",
       "3 beginbfchar\n<0044> <0061>\n<056E> <FEE3>\n<13B2> <FB01>\nendbfchar\n",
       "3 beginbfchar\n<0044> <0061>\n<056E> <0645>\n<13B2> <00660069>\nendbfchar\n"},
      {"lam with alef, drawn right to left", "1 beginbfchar\n<14F6> <FEFC>\nendbfchar\n",
       "1 beginbfchar\n<14F6> <06270644>\nendbfchar\n"},
      {"a range of a letter's forms, and a range of plain letters",
       "1 beginbfchar\n<0003> <0020>\nendbfchar\n2 beginbfrange\n<14D4> <14D6> <FEDA>\n<0046> <0047> <0063>\n"
       "endbfrange\n",
       "6 beginbfchar\n<0003> <0020>\n<14D4> <0643>\n<14D5> <0643>\n<14D6> <0643>\n<0046> <0063>\n<0047> "
       "<0064>\nendbfchar\n"},
      {"a range given as a list, and an emoji beyond 16 bits",
       "1 beginbfrange\n<0010> <0011> [<FE91> <D83DDE00>]\nendbfrange\n",
       "2 beginbfchar\n<0010> <0628>\n<0011> <D83DDE00>\nendbfchar\n"},
      {"no presentation form", "2 beginbfchar\n<0003> <0020>\n<0555> <0627>\nendbfchar\n", ""},
      {"a map that cannot be read", "1 beginbfchar\n<0003> <FB0>\nendbfchar\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string program = head + c.maps + tail;
    EXPECT_EQ(PdfSearchText::letters(program), head + (c.expected.empty() ? c.maps : c.expected) + tail);
  }
  EXPECT_EQ(PdfSearchText::withLetters("not a PDF"), "not a PDF") << "a PDF that cannot be read stays as it was";
}

TEST(PdfMakerPolicy, OnlyTheDocumentItselfMayBeNavigatedTo) {
  // The scheme decides, and its case does not matter. A missing address, about: and data: are let
  // through, as they reach no server and no file. The refused ones include a server on this same
  // machine, local files, scripts and blob addresses.
  const std::vector<std::pair<const char*, bool>> cases = {
      {nullptr, true},
      {"about:blank", true},
      {"ABOUT:blank", true},
      {"data:text/html,hi", true},
      {"https://example.com/", false},
      {"http://127.0.0.1/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"blob:https://x/1", false},
  };
  for (const auto& [uri, allowed] : cases) EXPECT_EQ(PdfMaker::allowedNavigation(uri), allowed) << (uri ? uri : "");
}

// Exports through the real engine, answered by a recording save panel.
class PdfExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTK has to be up before a web view can be made. The folder bears the running test's name, so
    // files of one test cannot be taken for another's.
    test::ensureGtk();
    folder = test::testHome() / "Exports" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(folder);
    // A request that got out would be answered and recorded, not refused at the handshake.
    test::trustFixtureCertificate(server, PdfMaker::context());
  }

  // Runs one export to `name` in the test's folder and gives the page's answer.
  nlohmann::json exportChat(PdfExports& exports, const PdfRequest& request, const std::string& name,
                            double seconds = test::kWaitSeconds) {
    // The recording panel answers from this field, so it has to be set before the export is asked
    // for. A name may carry a folder in front, which the failed write test uses.
    panels.saveAs = folder / name;
    std::optional<nlohmann::json> answer;
    exports.exportChat(request, nullptr, [&](const nlohmann::json& a) { answer = a; });
    EXPECT_TRUE(spinUntil([&] { return answer.has_value(); }, seconds)) << "the page was never answered";
    return answer.value_or(nlohmann::json());
  }

  // Each test makes its PdfExports as a local variable, built from these stores and panels, so it
  // is gone before the members it works with are destroyed.
  test::FixtureServer server;
  test::RecordingPanels panels;
  test::FreshStores stores;
  fs::path folder;
};

TEST_F(PdfExportTest, AHostileChatRendersItsTextButRunsAndFetchesNothing) {
  const std::string base = server.url();
  // Nearly every tag here is another way to make the engine load something: style sheets, imports,
  // fonts, backgrounds, a refresh, frames, media, SVG and form images. The remote ones point at
  // the fixture server, where a fetch would be recorded under its own path and so name the tag
  // that got through. The data: picture is the counterpart: it needs no fetch and must still be
  // drawn, so blocking all pictures would fail the test too.
  const std::string html =
      "<!doctype html><html><head><meta charset=\"utf-8\">"
      "<link rel=\"stylesheet\" href=\"" + base + "sheet.css\">"
      "<style>@import url('" + base + "import.css'); .bg{background:url('" + base + "bg.png')}"
      "@font-face{font-family:F;src:url('" + base + "font.woff')} body{font-family:'DejaVu Sans'}</style>"
      "<meta http-equiv=\"refresh\" content=\"0;url=" + base + "away\">"
      "</head><body><h1>Chat with Family</h1>"
      "<p class=\"bg\">Hello from the chat, see you at eight</p>"
      "<p dir=\"rtl\">مرحبا بكم</p>"
      "<img src=\"" + std::string(kPicture) + "\" width=\"40\" height=\"40\">"
      "<p>Hostile: <script>document.body.insertAdjacentText('beforeend','SCRIPTRAN');"
      "fetch('" + base + "fetch');</script>"
      "<img src=\"" + base + "tracker.png\" onerror=\"document.title='ONERRORRAN'\">"
      "<img src=\"" + base + "x.png\" srcset=\"" + base + "y.png 2x\">"
      "<a href=\"file:///etc/passwd\">file link</a>"
      "<img src=\"file:///usr/share/pixmaps/debian-logo.png\">"
      "<iframe src=\"" + base + "frame.html\"></iframe>"
      "<object data=\"file:///etc/passwd\"></object>"
      "<video src=\"" + base + "v.mp4\" poster=\"" + base + "poster.png\"></video>"
      "<svg><image href=\"" + base + "svg.png\"/></svg>"
      "<form action=\"" + base + "form\"><input type=\"image\" src=\"" + base + "input.png\"></form>"
      "</p></body></html>";
  PdfExports exports(stores.prefs, stores.state, stores.clock, panels);
  const nlohmann::json answer = exportChat(exports, {"r1", "Family", html}, "Family.pdf");
  ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
  EXPECT_EQ(answer["id"], "r1");
  EXPECT_EQ(answer["path"], (folder / "Family.pdf").string());

  const std::string text = pdfText(folder / "Family.pdf");
  EXPECT_NE(text.find("Hello from the chat, see you at eight"), std::string::npos) << text;
  EXPECT_NE(text.find("Chat with Family"), std::string::npos) << text;
  // Poppler may give right-to-left text in either order; each word must be there.
  EXPECT_TRUE(text.find("مرحبا") != std::string::npos || text.find("ابحرم") != std::string::npos) << text;
  EXPECT_TRUE(text.find("بكم") != std::string::npos || text.find("مكب") != std::string::npos) << text;
  EXPECT_GE(pdfPictures(folder / "Family.pdf"), 1) << "the chat's own picture is missing";
  EXPECT_EQ(text.find("SCRIPTRAN"), std::string::npos) << "a script in a message ran";
  // Lines of /etc/passwd begin with a user's name, root first as a rule, so this text would show
  // that the object or the link had brought the file in.
  EXPECT_EQ(text.find("root:"), std::string::npos) << "a local file was read into the PDF";

  test::spinFor(0.5);  // anything late would have been asked for by now
  for (const auto& r : server.requests()) ADD_FAILURE() << "the rendering fetched " << r.path;
  EXPECT_EQ(exports.rendering(), 0u);
  EXPECT_TRUE(exports.known().count((folder / "Family.pdf").string()));

  // One request opens one panel. The name it proposes comes from the chat's title, "Family", and
  // the toast names the folder the file went to, which is this test's own, not the file.
  ASSERT_EQ(panels.saves.size(), 1u);
  EXPECT_EQ(panels.saves[0].name, "Family.pdf");
  EXPECT_EQ(panels.saves[0].title, "Export Chat to PDF");
  EXPECT_EQ(stores.state.toast()->text, "Saved to " + folder.filename().string());
}

// The ink of a page between two heights, as the left and right edge of what is drawn
// there (pixels at `scale` per point); none when nothing is.
std::optional<std::pair<int, int>> inkBetween(const fs::path& file, double top, double bottom, double scale = 2) {
  // Poppler opens documents by URI, so the path is converted first, which also escapes characters
  // a URI cannot hold. The string belongs to the caller and is freed once the document is open or
  // has failed to open.
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, nullptr);
  g_free(uri);
  if (!doc) return std::nullopt;
  PopplerPage* page = poppler_document_get_page(doc, 0);
  double width = 0, height = 0;
  poppler_page_get_size(page, &width, &height);
  const int w = static_cast<int>(width * scale), h = static_cast<int>(height * scale);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  // A new image surface is all zeros, which reads as black, and Poppler draws the page's contents
  // without the paper. Without this white ground every pixel would count as ink.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, scale, scale);
  poppler_page_render(page, cr);
  cairo_destroy(cr);
  // Cairo may hold back drawing, so the surface is flushed before its pixels are read straight
  // from memory.
  cairo_surface_flush(surface);
  std::optional<std::pair<int, int>> ink;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Heights in points become pixel rows: 125 to 175 at scale 2 are rows 250 to 349. The lower end
  // is held to the page's height, so a band that runs past the page reads no memory beyond the
  // picture.
  for (int y = static_cast<int>(top * scale); y < std::min(h, static_cast<int>(bottom * scale)); ++y) {
    for (int x = 0; x < w; ++x) {
      // The stride counts bytes and may be more than four times the width, so the row is found on
      // the byte pointer and only then is the column counted in whole pixels. The top byte of an
      // RGB24 pixel is unused and may hold anything, hence the mask before the comparison with
      // white.
      const auto* pixel = reinterpret_cast<const uint32_t*>(data + y * stride) + x;
      if ((*pixel & 0xFFFFFF) == 0xFFFFFF) continue;
      // The first inked pixel sets both edges and later ones can only widen them. Both edges are
      // inclusive columns, and no ink at all leaves the result empty.
      if (!ink) ink = std::make_pair(x, x);
      ink->first = std::min(ink->first, x);
      ink->second = std::max(ink->second, x);
    }
  }
  cairo_surface_destroy(surface);
  g_object_unref(page);
  g_object_unref(doc);
  return ink;
}

// A PDF viewer's search finds the chat's words: English with its ligatures ("fi") and
// Arabic in its letters, not in the joined forms drawn. The Arabic still joins: the word
// is drawn narrower than its letters kept apart.
TEST_F(PdfExportTest, AnExportIsSearchableForItsWordsAndItsArabicStillJoins) {
  const std::string html =
      "<!doctype html><html><head><meta charset=\"utf-8\"><style>body{font:16pt 'DejaVu Sans';margin:0}"
      "p{margin:0;height:60pt;line-height:60pt}</style></head><body>"
      "<p>The file is final: office fifty</p>"
      "<p dir=\"rtl\">مرحبا بكم، السلام عليكم</p>"
      "<p dir=\"rtl\">مرحبا</p>"
      // The same letters, each kept apart by a zero-width non-joiner.
      "<p dir=\"rtl\">م\u200cر\u200cح\u200cب\u200cا</p>"
      "</body></html>";
  PdfExports exports(stores.prefs, stores.state, stores.clock, panels);
  const nlohmann::json answer = exportChat(exports, {"s", "Search", html}, "Search.pdf");
  ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
  const fs::path file = folder / "Search.pdf";
  for (const char* word : {"file", "final", "office", "fifty", "مرحبا", "السلام", "عليكم"}) {
    EXPECT_GT(test::pdfFinds(file, word), 0) << "a search for \"" << word << "\" finds nothing in: " << pdfText(file);
  }
  const std::string text = pdfText(file);
  // The text is walked by character, not by byte, as each Arabic letter takes two bytes or more.
  // The two ranges hold the Latin ligatures, such as U+FB01 for "fi", and the Arabic joined forms.
  // An ordinary meem, U+0645, lies outside them.
  for (const gchar* at = text.c_str(); *at; at = g_utf8_next_char(at)) {
    const gunichar c = g_utf8_get_char(at);
    EXPECT_FALSE((c >= 0xFB00 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
        << "a presentation form U+" << std::hex << c << " in: " << text;
  }
  // The lines are 60 points high, starting at the top of the page.
  const auto joined = inkBetween(file, 125, 175);
  // The third paragraph takes 120 to 180 points and the fourth 180 to 240, so each band keeps 5
  // points clear of its neighbours and no ink of another line is measured.
  const auto apart = inkBetween(file, 185, 235);
  ASSERT_TRUE(joined && apart) << "the Arabic lines drew nothing";
  // A tenth is kept as a margin, so small differences in spacing do not pass for joining: if the
  // letters apart span 100 pixels, the joined word must span less than 90.
  EXPECT_LT(joined->second - joined->first, (apart->second - apart->first) * 0.9)
      << "the Arabic is drawn as letters apart, not joined";
}

TEST_F(PdfExportTest, TheRequestsAnsweredWithoutARenderingSayWhy) {
  PdfExports exports(stores.prefs, stores.state, stores.clock, panels);
  struct Case {
    std::string html;
    std::optional<fs::path> saveAs;
    nlohmann::json answer;
    size_t panelsShown;
  };
  // The empty chat is refused before a panel is opened, although a path stands ready for it, so
  // its panel count is 0. A closed panel is the user's choice and not a failure: the answer
  // carries "cancelled" and no "error".
  const std::vector<Case> cases = {
      {"", folder / "a.pdf", {{"id", "q"}, {"ok", false}, {"error", "empty"}}, 0},
      {"<p>hi</p>", std::nullopt, {{"id", "q"}, {"ok", false}, {"cancelled", true}}, 1},
  };
  for (const Case& c : cases) {
    // The recorder keeps its panels from one case to the next, so it is emptied for the count
    // below to be this case's own.
    panels.saves.clear();
    panels.saveAs = c.saveAs;
    std::optional<nlohmann::json> answer;
    exports.exportChat({"q", "Chat", c.html}, nullptr, [&](const nlohmann::json& a) { answer = a; });
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, c.answer);
    EXPECT_EQ(panels.saves.size(), c.panelsShown);
    EXPECT_EQ(exports.rendering(), 0u) << "nothing may render for " << c.answer.dump();
  }
  EXPECT_FALSE(fs::exists(folder / "a.pdf"));
}

TEST_F(PdfExportTest, AFailedWriteIsAnsweredWithTheSystemsReasonAndLeavesNoFile) {
  PdfExports exports(stores.prefs, stores.state, stores.clock, panels);
  // The chosen path lies in a folder that does not exist. The export must not create it, so the
  // write fails and the system's own message becomes the error.
  const nlohmann::json answer = exportChat(exports, {"w", "Chat", "<p>hello</p>"}, "missing-folder/Chat.pdf");
  EXPECT_EQ(answer.value("ok", true), false);
  EXPECT_FALSE(answer.value("error", std::string()).empty()) << answer.dump();
  // "render" is the answer for a rendering that ended without a PDF. Any other text shows that the
  // failure was told apart from that one.
  EXPECT_NE(answer.value("error", std::string()), "render");
  EXPECT_FALSE(fs::exists(folder / "missing-folder"));
}

TEST_F(PdfExportTest, TwoExportsAtOnceEachAnswerTheirOwnRequest) {
  PdfExports exports(stores.prefs, stores.state, stores.clock, panels);
  std::map<std::string, nlohmann::json> answers;
  // The panel's answer is changed between the two calls, before either export has ended. Each
  // export has to keep the path it was given when its own panel was shown, or both would write to
  // Two.pdf.
  panels.saveAs = folder / "One.pdf";
  exports.exportChat({"one", "One", "<p>first chat</p>"}, nullptr, [&](const nlohmann::json& a) { answers["one"] = a; });
  panels.saveAs = folder / "Two.pdf";
  exports.exportChat({"two", "Two", "<p>second chat</p>"}, nullptr, [&](const nlohmann::json& a) { answers["two"] = a; });
  ASSERT_TRUE(spinUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers["one"]["path"], (folder / "One.pdf").string());
  EXPECT_EQ(answers["two"]["path"], (folder / "Two.pdf").string());
  EXPECT_NE(pdfText(folder / "One.pdf").find("first chat"), std::string::npos) << pdfText(folder / "One.pdf");
  EXPECT_NE(pdfText(folder / "Two.pdf").find("second chat"), std::string::npos) << pdfText(folder / "Two.pdf");
}

// The page-tools host's way in gives the same outcomes as results: a saved file, a closed
// panel, a failure with its reason.
TEST_F(PdfExportTest, TheHostsWayInAnswersWithResults) {
  PdfExports exports(stores.prefs, stores.state, stores.clock, panels);
  // The calls go through the PdfExporter interface, where the outcome comes as a Result with a
  // path, a cancelled mark and an error in place of the page's JSON.
  PdfExporter& host = exports;
  struct Case {
    const char* what;
    std::optional<fs::path> saveAs;
    std::string html;
    bool saved;
    bool cancelled;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"saved", folder / "Host.pdf", "<p>through the host</p>", true, false, ""},
      {"panel closed", std::nullopt, "<p>x</p>", false, true, ""},
      {"nothing to render", folder / "Empty.pdf", "", false, false, "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    panels.saveAs = c.saveAs;
    std::optional<PdfExporter::Result> result;
    std::optional<bool> chosen;
    // The panel is the caller's to keep while it is open.
    PagePanels::Handle panel = host.exportChat(
        nullptr, c.html, "Host",
        [&](bool file) {
          // Two callbacks tell of one export: first whether a file was chosen, then how it ended.
          // Waiting for the result below is therefore enough for both.
          EXPECT_FALSE(result) << "the result came before the panel's answer";
          chosen = file;
        },
        [&](const PdfExporter::Result& r) { result = r; });
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    // With nothing to render no panel is opened, so the first callback stays silent and the handle
    // is null, while the result still comes, with "empty".
    EXPECT_EQ(chosen.has_value(), !c.html.empty()) << "the panel's answer was heard before the result";
    if (chosen) {
      EXPECT_EQ(*chosen, c.saveAs.has_value()) << "whether a file was chosen";
    }
    EXPECT_EQ(panel != nullptr, !c.html.empty()) << "a panel handed over for a request that needs none";
    EXPECT_EQ(result->path.has_value(), c.saved);
    EXPECT_EQ(result->cancelled, c.cancelled);
    EXPECT_EQ(result->error, c.error);
    if (c.saved) {
      EXPECT_EQ(*result->path, *c.saveAs);
      EXPECT_NE(pdfText(*c.saveAs).find("through the host"), std::string::npos);
    }
  }
}

TEST_F(PdfExportTest, DroppingTheExportsAnswersNothingAndWritesNothing) {
  bool answered = false;
  {
    PdfExports exports(stores.prefs, stores.state, stores.clock, panels);
    panels.saveAs = folder / "Gone.pdf";
    exports.exportChat({"g", "Gone", "<p>x</p>"}, nullptr, [&](const nlohmann::json&) { answered = true; });
    // The exports are dropped with a rendering under way, not before it has begun. The flag is
    // declared outside the block, so a callback that came too late would still find it and be
    // seen.
    ASSERT_TRUE(spinUntil([&] { return exports.rendering() == 1; }));
  }
  // The main loop runs on for two seconds after the exports are gone, so that work left behind in
  // the engine would have time to answer or write the file.
  test::spinFor(2);
  EXPECT_FALSE(answered);
  EXPECT_FALSE(fs::exists(folder / "Gone.pdf"));
}

// The rendering's phases on a clock the test moves: the settle before printing and the
// time limit come due only when the test says so.
class PdfMakerEndsTest : public PdfExportTest {
 protected:
  // Only the maker's own waits follow this clock. The engine still works in real time, so the
  // tests spin the main loop for loading and printing and advance the clock for the settle and the
  // limit.
  test::ManualClock clock;
};

TEST_F(PdfMakerEndsTest, ARenderingThatEndsEarlyAnswersRenderAndLeavesNoFile) {
  enum class End { processDiesWhileLoading, processDiesBeforePrinting, processDiesWhilePrinting, limitPasses };
  struct Case {
    const char* name;
    End end;
    PdfMaker::Failure why;
  };
  const std::vector<Case> cases = {
      {"dies while loading", End::processDiesWhileLoading, PdfMaker::Failure::process},
      {"dies before printing", End::processDiesBeforePrinting, PdfMaker::Failure::process},
      {"dies while printing", End::processDiesWhilePrinting, PdfMaker::Failure::process},
      {"limit passes", End::limitPasses, PdfMaker::Failure::timeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A short page could be loaded or printed before the kill reaches the process. 3000 messages
    // keep the engine busy long enough for the end to fall in the phase meant.
    std::string big = "<p>start</p>";
    for (int i = 0; i < 3000; ++i) big += "<p>message " + std::to_string(i) + " with some words in it</p>";
    const fs::path target = folder / (std::string(c.name) + ".pdf");
    PdfMaker maker(big, clock);
    // The outer optional tells whether the maker has answered at all, the inner one whether it
    // gave a PDF. An answer without a PDF is what each case here waits for.
    std::optional<std::optional<std::string>> result;
    maker.run([&](std::optional<std::string> pdf) { result = std::move(pdf); });
    ASSERT_TRUE(spinUntil([&] { return maker.view() != nullptr; }));
    switch (c.end) {
      case End::processDiesWhileLoading:
        webkit_web_view_terminate_web_process(maker.view());
        break;
      case End::processDiesBeforePrinting:
        ASSERT_TRUE(spinUntil([&] { return maker.loaded(); }));
        webkit_web_view_terminate_web_process(maker.view());
        break;
      case End::processDiesWhilePrinting:
        ASSERT_TRUE(spinUntil([&] { return maker.loaded(); }));
        // The print starts from within the advance, so it can be checked at once, without spinning
        // the loop. The kill then meets a print that has begun.
        clock.advance(PdfMaker::kSettleSeconds);
        ASSERT_TRUE(maker.printing());
        webkit_web_view_terminate_web_process(maker.view());
        break;
      case End::limitPasses:
        // The limit counts from the start of the run and does not wait for the load, so it can be
        // passed as soon as there is a view.
        clock.advance(PdfMaker::kLimitSeconds);
        break;
    }
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); })) << "the maker never ended";
    EXPECT_FALSE(result->has_value()) << "a rendering that ended early gave a PDF";
    EXPECT_EQ(maker.failure(), c.why) << "the reason the user is told";
    EXPECT_EQ(maker.view(), nullptr);
    EXPECT_FALSE(maker.running());
    clock.advance(PdfMaker::kLimitSeconds);  // a late limit finds nothing to end
    EXPECT_FALSE(fs::exists(target));
  }
}

TEST_F(PdfMakerEndsTest, AKilledRenderingAnswersThePageWithAFailure) {
  // The exports are given the test's clock, which does not move here. Neither the settle nor the
  // limit can come due, so the rendering stands still before its print until its process is
  // killed.
  PdfExports exports(stores.prefs, stores.state, clock, panels);
  panels.saveAs = folder / "Killed.pdf";
  std::optional<nlohmann::json> answer;
  exports.exportChat({"k", "Killed", "<p>x</p>"}, nullptr, [&](const nlohmann::json& a) { answer = a; });
  ASSERT_TRUE(spinUntil([&] { return exports.rendering() == 1; }));
  // The maker's view is reached through the engine: the one web view of the rendering context.
  WebKitWebView* view = nullptr;
  ASSERT_TRUE(spinUntil(
      [&] {
        GList* top = gtk_window_list_toplevels();
        // The view sits in an offscreen window, which sets it apart from ordinary ones. The list
        // is the caller's to free but the windows in it are not, so only the list goes. As the
        // window may not be there at once, the search is repeated until a view turns up.
        for (GList* l = top; l; l = l->next) {
          if (!GTK_IS_OFFSCREEN_WINDOW(l->data)) continue;
          GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
          if (child && WEBKIT_IS_WEB_VIEW(child)) view = WEBKIT_WEB_VIEW(child);
        }
        g_list_free(top);
        return view != nullptr;
      }));
  webkit_web_view_terminate_web_process(view);
  ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
  // The page hears only "render", whatever ended the rendering. The finer reason stays with the
  // maker, as failure().
  EXPECT_EQ(*answer, (nlohmann::json{{"id", "k"}, {"ok", false}, {"error", "render"}}));
  EXPECT_FALSE(fs::exists(folder / "Killed.pdf"));
  EXPECT_EQ(exports.rendering(), 0u);
}

// The toolkit names its file printer in the interface language, which the program's entry
// sets before the toolkit starts (the messages catalogue keeps the first name it gave, so
// the language is set before anything here prints). In Arabic the rendering still finds
// that printer and makes its PDF.
TEST_F(PdfExportTest, InTheArabicInterfaceTheFilePrinterIsFoundAndThePdfMade) {
  setenv("LANGUAGE", "ar", 1);
  std::optional<std::optional<std::string>> name;
  PdfMaker::findFilePrinter([&](std::optional<std::string> found) { name = std::move(found); });
  ASSERT_TRUE(spinUntil([&] { return name.has_value(); }));
  ASSERT_TRUE(name->has_value()) << "no file printer found";
  // U+0641 is the letter feh, which the Arabic word for file contains, so finding it shows that
  // the printer's name came translated and not in English.
  EXPECT_NE(g_utf8_strchr(name->value().c_str(), -1, 0x0641), nullptr) << "not the Arabic name: " << name->value();

  PdfExports exports(stores.prefs, stores.state, stores.clock, panels);
  const nlohmann::json answer = exportChat(exports, {"p", "Chat", "<p>مرحبا, hello</p>"}, "Chat.pdf");
  unsetenv("LANGUAGE");
  EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
  EXPECT_NE(pdfText(folder / "Chat.pdf").find("hello"), std::string::npos);
}

TEST_F(PdfMakerEndsTest, ThePrintStartsAfterTheSettleAndOnlyOnce) {
  PdfMaker maker("<p>settle</p>", clock);
  std::optional<std::optional<std::string>> result;
  maker.run([&](std::optional<std::string> pdf) { result = std::move(pdf); });
  ASSERT_TRUE(spinUntil([&] { return maker.loaded(); }));
  // The two halves add up to exactly the settle time: after the first the print must not have
  // begun, and at the end of the second it must have.
  clock.advance(PdfMaker::kSettleSeconds / 2);
  EXPECT_FALSE(maker.printing()) << "printed before the document settled";
  clock.advance(PdfMaker::kSettleSeconds / 2);
  EXPECT_TRUE(maker.printing());
  // Once printing has begun the limit no longer applies, so a long chat is not lost halfway
  // through its print. The clock is taken past the limit to show it.
  clock.advance(PdfMaker::kLimitSeconds);
  EXPECT_FALSE(result.has_value()) << "the limit must not cut a print that has started";
  // The clock is run with no time added on each turn of the loop, so what falls due at the present
  // moment is handled while the engine finishes the file.
  ASSERT_TRUE(spinUntil([&] {
    clock.advance(0);
    return result.has_value();
  }));
  ASSERT_TRUE(result->has_value());
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // result begins with a PDF's signature and not whether it holds one somewhere.
  EXPECT_EQ((*result)->rfind("%PDF", 0), 0u);
}

}  // namespace
}  // namespace quvo
