// The chat tools as a user meets them on the stand-in page, in the real engine: translating
// the open chat (each text to the engine that has its pair, nothing written for a message
// already in the interface language, the line that says what is happening and why it
// failed) and exporting it to a PDF that poppler reads back.
#include "tools/PdfExports.h"
#include "tools/R7Host.h"
#include "tools/R7Sounds.h"
#include "tools/Translations.h"

#include "model/L.h"
#include "platform/FileManager.h"
#include "support/RecordingPanels.h"
#include "support/TestHome.h"
#include "tools/PdfReading.h"
#include "support/ui/Input.h"
#include "web/WebTestSupport.h"

#include <gtest/gtest.h>
#include <poppler.h>

#include <unistd.h>

#include <cmath>
#include <map>
#include <set>

namespace quvo::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A translator page that stands in for the model page: it records each request and
// answers per its "from": German is translated, a pair it lacks is said to be missing,
// "slow" requests only report a download under way, and "later" ones are answered a moment
// later.
constexpr const char* kStandInPage = R"JS(
const post = (m) => window.webkit.messageHandlers.quvoTranslator.postMessage(m);
window.requests = [];
window.quvoTranslator = {
  translate(req) {
    window.requests.push(req);
    if (req.texts.some((t) => t.includes('langsam'))) {
      post({id: req.id, progress: 0.4, phase: 'download', pair: 'deen'});
      return null;
    }
    if (req.texts.some((t) => t.includes('später'))) {
      setTimeout(() => post({id: req.id, ok: true, texts: req.texts.map((t) => '[from German] ' + t.split(' ')[0]), from: 'de'}), 700);
      return null;
    }
    if (req.from !== 'de') return {ok: false, error: 'pair', from: req.from};
    return {ok: true, texts: req.texts.map((t) => '[from German] ' + t.split(' ')[0]), from: 'de'};
  },
};
post({type: 't-ready'});
)JS";

TranslatorPage::Source standInPage() {
  return [](const std::string& path) -> std::optional<TranslatorPage::File> {
    if (path == "index.html")
      return TranslatorPage::File{"<!DOCTYPE html><html><head><script src=\"page.js\"></script></head></html>",
                                  "text/html"};
    if (path == "page.js") return TranslatorPage::File{kStandInPage, "text/javascript"};
    return std::nullopt;
  };
}

class ChatToolsOnPageTest : public ManualTime, public WebTest {
 protected:
  void SetUp() override {
    WebTest::SetUp();
    exports = std::make_unique<PdfExports>(prefs, state, Clock::shared(), panels);
    root = fs::path(testHome()) / ("chat-tools-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override {
    if (window && controller) window->remove();
    window.reset();
    controller.reset();
    translations.reset();
    exports.reset();
    fs::remove_all(root);
  }

  // The stand-in page at `query`, with the page tools in it.
  bool load(const std::string& query) {
    controller = makeController(
        [this](const PageToolsSite& site) {
          auto made = std::make_unique<R7Host>(site, prefs, state, manualClock, panels, files, sounds, exports.get(),
                                               translations.get());
          host = made.get();
          return made;
        },
        &panels);
    if (!loadAndWait(*controller)) return false;
    evaluate(*controller, "location.replace(" + Json(fixture().url() + query).dump() + "), true");
    const std::string there = "location.search === " + Json(query).dump() + " && typeof window.fixture === 'object'";
    if (!spinUntil([&] { return evaluate(*controller, there, nullptr).boolean; })) return false;
    return spinUntil(
        [&] { return evaluate(*controller, "!!window.__quvoR7 && !!window.__quvoR7.translateTool").boolean; });
  }
  std::string pageText(const std::string& code) { return evaluate(*controller, code).text; }
  std::string statusLine() {
    return pageText("(function(){var s=document.querySelector('#quvo-r7-bar .quvo-r7-status');"
                    "return s && !s.hidden ? s.textContent : '';})()");
  }
  // The translations written under the messages, by the message's own text.
  Json translationLines() {
    return Json::parse(pageText(
        "JSON.stringify(Array.from(document.querySelectorAll('.quvo-r7-translation')).map(function(n){"
        "var row=n.closest('[data-id]');var b=row&&row.querySelector('[data-pre-plain-text]');"
        "return [b?b.textContent.trim():'',n.textContent]}))"));
  }
  // Runs the translate tool and waits for the line to settle on its result.
  void translateChat() {
    evaluate(*controller, "window.__quvoR7.translateTool(), true");
    ASSERT_TRUE(spinUntil([&] { return evaluate(*controller, "window.__quvoR7.answers().some(function(a){return 'ok' in a})").boolean; }, 60))
        << "no final answer; the line says: " << statusLine();
    spinFor(0.2);
  }
  void addText(const std::string& text) {
    evaluate(*controller, "window.fixture.addText(" + Json(text).dump() + ", false)", nullptr);
  }
  // The page in a window of its own on the test's display, so that the tools strip is
  // clicked as a user clicks it: through the X server.
  void showInWindow() {
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(1200, 800);
    window->add(*Glib::wrap(GTK_WIDGET(controller->webView())));
    window->show_all();
    ASSERT_TRUE(spinUntil([&] { return window->get_window() && gdk_window_is_viewable(window->get_window()->gobj()); }));
    ASSERT_TRUE(spinUntil([&] {
      return evaluate(*controller, "!!document.querySelector('#quvo-r7-bar') && innerWidth > 1000", nullptr).boolean;
    }));
  }
  void clickTool(const std::string& tool) {
    const PageAnswer at = evaluate(*controller, "JSON.stringify((function(r){return {x: r.left + r.width / 2, y: r.top + "
                                                "r.height / 2}})(document.querySelector('#quvo-r7-bar [data-quvo-r7=\"" +
                                                    tool + "\"]').getBoundingClientRect()))");
    ASSERT_TRUE(at.isText());
    const Json point = Json::parse(at.text);
    xClick(*Glib::wrap(GTK_WIDGET(controller->webView())), point["x"].get<int>(), point["y"].get<int>());
  }

  static inline int serial = 0;
  RecordingPanels panels;
  // The desktop's own file manager and sound device, as the program has them.
  DesktopFileManager files;
  R7Sounds::CanberraDevice soundDevice;
  R7Sounds::Player sounds{soundDevice};
  std::unique_ptr<PdfExports> exports;
  std::unique_ptr<Translations> translations;
  R7Host* host = nullptr;
  fs::path root;
  std::unique_ptr<WebController> controller;
  std::unique_ptr<Gtk::Window> window;
};

constexpr const char* kSpanish = "Buenos días, ¿cómo estás? Necesito comprar un billete de tren para mañana.";
constexpr const char* kGerman = "Guten Morgen, ich muss heute noch eine Fahrkarte für den Zug nach Berlin kaufen.";

// An English chat translated into English: nothing is sent anywhere, no line is written,
// and the line says why.
TEST_F(ChatToolsOnPageTest, AnEnglishChatGetsNoTranslationLines) {
  translations = std::make_unique<Translations>(
      std::make_unique<Apertium>(manualClock, "apertium", std::set<std::string>{"spa-eng"}),
      std::make_unique<TranslatorPage>(manualClock, standInPage()));
  ASSERT_TRUE(load("?chat=0"));
  translateChat();
  EXPECT_EQ(translationLines(), Json::array());
  EXPECT_EQ(statusLine(), "Nothing to translate: the messages are already in English");
  const Json final = Json::parse(pageText("JSON.stringify(window.__quvoR7.answers().filter(function(a){return 'ok' in a})[0])"));
  EXPECT_EQ(final["ok"], true);
}

// Spanish goes to Apertium, which has the pair on this machine; German only the model page
// has. Each message gets its own engine's translation; the English ones get none.
TEST_F(ChatToolsOnPageTest, EachLanguageGoesToTheEngineThatHasItsPair) {
  translations = std::make_unique<Translations>(
      std::make_unique<Apertium>(manualClock, "apertium", std::set<std::string>{"spa-eng"}),
      std::make_unique<TranslatorPage>(manualClock, standInPage()));
  ASSERT_TRUE(load("?chat=0"));
  addText(kSpanish);
  addText(kGerman);
  translateChat();
  const Json lines = translationLines();
  ASSERT_EQ(lines.size(), 2u) << lines.dump();
  EXPECT_EQ(lines[0][0], kSpanish);
  EXPECT_NE(lines[0][1].get<std::string>().find("Good morning"), std::string::npos) << "Apertium: " << lines[0][1];
  EXPECT_EQ(lines[1][0], kGerman);
  EXPECT_EQ(lines[1][1], "[from German] Guten")
      << "the model page: " << lines[1][1];
  EXPECT_EQ(statusLine(), "Translated 2 messages");
  // Each line sits right under its message's text, inside the bubble.
  EXPECT_EQ(pageText("String(Array.from(document.querySelectorAll('.quvo-r7-translation')).every(function(n){"
                     "var before=n.previousElementSibling;return !!before&&before.hasAttribute('data-pre-plain-text')}))"),
            "true");
}

// A model the page needs cannot be downloaded (the model server refuses the connection):
// the line says so, where the user looks.
TEST_F(ChatToolsOnPageTest, AnOfflineModelDownloadSaysWhyOnThePage) {
  ASSERT_TRUE(TranslatorPage::programFile("engine/bergamot-translator-worker.wasm"))
      << "the engine is missing: run scripts/setup.sh";
  FixtureServer models(std::filesystem::path(QUVO_FIXTURES) / "webclient", true);
  models.stop();
  ModelStore::Registry registry;
  registry.commit = "c";
  registry.urlTemplate = models.url() + "m/{file}";
  for (const char* kind : ModelStore::kKinds) {
    registry.pairs["deen"][kind] = {std::string(kind) + ".gz", 1000, std::string(64, 'a')};
  }
  ModelStore store(registry, root / "models");
  auto page = std::make_unique<TranslatorPage>(manualClock);
  page->serveModels(store);
  translations = std::make_unique<Translations>(nullptr, std::move(page));
  ASSERT_TRUE(load("?chat=0"));
  addText(kGerman);
  translateChat();
  EXPECT_EQ(translationLines(), Json::array());
  EXPECT_EQ(statusLine(),
            "Couldn't download the German–English model: no connection to the server. Check the internet connection "
            "and try again.\u2715")
      << "the failure stays, with its close mark, until it is read";
}

constexpr const char* kFrench = "Bonjour, je dois encore acheter un billet de train pour Paris avant ce soir.";

// Two languages that cannot be translated: the line names both. A line belongs to the chat
// it is about: opening another chat takes it away, and the answer to a request made in the
// chat before is not shown over the next.
TEST_F(ChatToolsOnPageTest, AFailureNamesEveryLanguageAndStaysWithItsChat) {
  translations = std::make_unique<Translations>(nullptr, std::make_unique<TranslatorPage>(manualClock, standInPage()));
  ASSERT_TRUE(load("?chat=0"));
  ASSERT_NO_FATAL_FAILURE(showInWindow());
  addText(kSpanish);
  addText(kFrench);
  clickTool("translate");
  ASSERT_TRUE(spinUntil([&] { return evaluate(*controller, "window.__quvoR7.answers().some(function(a){return 'ok' in a})").boolean; }, 60));
  EXPECT_TRUE(spinUntil([&] { return statusLine().find("French") != std::string::npos; }))
      << "not every language that failed is named: " << statusLine();
  EXPECT_NE(statusLine().find("Spanish"), std::string::npos) << statusLine();
  evaluate(*controller, "window.fixture.openChat('Bob Stone')", nullptr);
  EXPECT_TRUE(spinUntil([&] { return statusLine().empty(); })) << "the line stayed over another chat: " << statusLine();

  // A request still waiting for its model when the user moves on: its end is not shown in
  // the chat opened meanwhile.
  evaluate(*controller, "window.fixture.openChat('Alice Example')", nullptr);
  addText("Der Zug fährt heute sehr langsam, und ich komme deshalb eine Stunde später nach Hause.");
  clickTool("translate");
  ASSERT_TRUE(spinUntil([&] { return statusLine().find("Downloading") != std::string::npos; })) << statusLine();
  evaluate(*controller, "window.fixture.openChat('Bob Stone')", nullptr);
  EXPECT_TRUE(spinUntil([&] { return statusLine().empty(); }));
  manualClock.advance(TranslatorPage::kTimeoutSeconds);
  ASSERT_TRUE(spinUntil([&] { return evaluate(*controller, "window.__quvoR7.answers().filter(function(a){return 'ok' in a}).length === 2").boolean; }))
      << "the waiting request never ended";
  spinFor(0.2);
  EXPECT_EQ(statusLine(), "") << "the other chat's failure shows here";
  // Back in the chat it was made in, the request's end is said there, not lost.
  evaluate(*controller, "window.fixture.openChat('Alice Example')", nullptr);
  EXPECT_TRUE(spinUntil([&] { return statusLine().find("Translation took too long and was stopped.") != std::string::npos; }))
      << "the failure of the chat left was lost: " << statusLine();
}

// A translation that ends while the user is in another chat is not dropped: it is written
// under its messages, and said, when its chat is open again. A request from the other
// chat meanwhile is told that one translation is still running, not ignored.
TEST_F(ChatToolsOnPageTest, ATranslationThatEndsInAChatLeftIsWrittenThereOnReturn) {
  translations = std::make_unique<Translations>(nullptr, std::make_unique<TranslatorPage>(manualClock, standInPage()));
  ASSERT_TRUE(load("?chat=0"));
  ASSERT_NO_FATAL_FAILURE(showInWindow());
  const std::string late = "Ich komme heute später nach Hause, weil der Zug wieder einmal sehr viel Verspätung hat.";
  addText(late);
  clickTool("translate");
  ASSERT_TRUE(spinUntil([&] { return statusLine().rfind("Translating", 0) == 0; })) << statusLine();
  evaluate(*controller, "window.fixture.openChat('Bob Stone')", nullptr);
  ASSERT_TRUE(spinUntil([&] { return statusLine().empty(); }));
  clickTool("translate");
  EXPECT_TRUE(spinUntil([&] { return statusLine() == "Still translating another chat: try again when it is done"; }))
      << "a second request was dropped without a word: " << statusLine();
  ASSERT_TRUE(spinUntil([&] { return evaluate(*controller, "window.__quvoR7.answers().some(function(a){return 'ok' in a})").boolean; }, 60));
  spinFor(0.2);
  EXPECT_EQ(translationLines(), Json::array()) << "the other chat's translation was written here";
  EXPECT_EQ(statusLine().find("Translated"), std::string::npos) << "the other chat's result shows here";

  evaluate(*controller, "window.fixture.openChat('Alice Example')", nullptr);
  EXPECT_TRUE(spinUntil([&] { return statusLine() == "Translated 1 message"; })) << "the result was lost: " << statusLine();
  EXPECT_EQ(translationLines(), Json::array({Json::array({late, "[from German] Ich"})}));
}

// Two models that cannot be downloaded give their advice once, naming both.
TEST_F(ChatToolsOnPageTest, TwoModelsThatCannotBeDownloadedGiveTheAdviceOnce) {
  ASSERT_TRUE(TranslatorPage::programFile("engine/bergamot-translator-worker.wasm"))
      << "the engine is missing: run scripts/setup.sh";
  FixtureServer models(std::filesystem::path(QUVO_FIXTURES) / "webclient", true);
  models.stop();
  ModelStore::Registry registry;
  registry.commit = "c";
  registry.urlTemplate = models.url() + "m/{file}";
  for (const char* pair : {"deen", "esen"}) {
    for (const char* kind : ModelStore::kKinds) {
      registry.pairs[pair][kind] = {std::string(pair) + kind + ".gz", 1000, std::string(64, 'a')};
    }
  }
  ModelStore store(registry, root / "models");
  auto page = std::make_unique<TranslatorPage>(manualClock);
  page->serveModels(store);
  translations = std::make_unique<Translations>(nullptr, std::move(page));
  ASSERT_TRUE(load("?chat=0"));
  addText(kGerman);
  addText(kSpanish);
  translateChat();
  const std::string line = statusLine();
  const std::string advice = "Check the internet connection and try again.";
  const std::size_t first = line.find(advice);
  ASSERT_NE(first, std::string::npos) << line;
  EXPECT_EQ(line.find(advice, first + 1), std::string::npos) << "the advice is given twice: " << line;
  EXPECT_NE(line.find("German–English"), std::string::npos) << line;
  EXPECT_NE(line.find("Spanish–English"), std::string::npos) << line;
  EXPECT_NE(line.find("models: no connection"), std::string::npos) << line;
}

// While a model arrives, the line says which and how far.
TEST_F(ChatToolsOnPageTest, TheLineSaysWhichModelIsDownloadingAndHowFar) {
  translations = std::make_unique<Translations>(nullptr, std::make_unique<TranslatorPage>(manualClock, standInPage()));
  ASSERT_TRUE(load("?chat=0"));
  addText("Der Zug fährt heute sehr langsam, und ich komme deshalb eine Stunde später nach Hause.");
  evaluate(*controller, "window.__quvoR7.translateTool(), true");
  EXPECT_TRUE(spinUntil([&] { return statusLine() == "Downloading the German–English model, 40 %"; }))
      << statusLine();
  EXPECT_EQ(pageText("document.querySelector('#quvo-r7-bar [data-quvo-r7=translate]').getAttribute('title')"), "")
      << "no tooltip lies over the line";
}

// The tools bar takes its own room between the header and the messages: it covers none of
// them, nor the page's notice of a new chat.
TEST_F(ChatToolsOnPageTest, TheToolsBarCoversNoMessage) {
  translations = std::make_unique<Translations>(nullptr, std::make_unique<TranslatorPage>(manualClock, standInPage()));
  for (const std::string query : {"?chat=0", "?variant=newchat&chat=0", "?chat=0&lang=ar"}) {
    SCOPED_TRACE(query);
    ASSERT_TRUE(load(query));
    const std::string overlap =
        "(function(){var bar=document.getElementById('quvo-r7-bar');if(!bar)return 'no bar';var b=bar.getBoundingClientRect();"
        "var list=document.querySelector('[data-testid=conversation-panel-messages]');"
        "var hit=Array.from(list.querySelectorAll('[role=row]')).filter(function(r){var m=r.getBoundingClientRect();"
        "return m.height>0&&m.bottom>b.top&&m.top<b.bottom&&m.right>b.left&&m.left<b.right;});"
        "var l=list.getBoundingClientRect();"
        "return hit.length+' '+(l.top>=b.bottom-0.5)})()";
    EXPECT_EQ(pageText(overlap), "0 true");
  }
}

// The chat's export holds every row of the page whole, in order, on the tests' page and
// the page as a session shows it in 2026, in both directions: each row's time, date and
// sender, then its words and notes, with emoji as their characters (a message of emoji
// alone, emoji inside a text), a picture whose file has not arrived, a poll's votes and the
// page's "Forwarded" and "Edited".
TEST_F(ChatToolsOnPageTest, TheExportHoldsEveryRowOfThePageWhole) {
  translations = std::make_unique<Translations>(nullptr, std::make_unique<TranslatorPage>(manualClock, standInPage()));
  for (const std::string query : {"?chat=0", "?chat=0&variant=busy", "?chat=3&variant=busy", "?chat=0&lang=ar",
                                  "?chat=0&variant=busy&lang=ar"}) {
    SCOPED_TRACE(query);
    if (window) {
      window->remove();
      window.reset();
    }
    ASSERT_TRUE(load(query));
    // Shown as a user has it: where a bubble stands says whose it is.
    ASSERT_NO_FATAL_FAILURE(showInWindow());
    // The pictures the page "downloads" have arrived; the one that never does stays away.
    spinFor(0.3);
    const std::string exported = pageText(
        "(function(){var doc=new DOMParser().parseFromString(window.__quvoR7.chatHtml(window.__quvoR7.chatKey()),"
        "'text/html');"
        "return JSON.stringify(Array.from(doc.querySelectorAll('.m')).map(function(m){"
        "return {head:m.querySelector('.h').textContent,parts:Array.from(m.children).slice(1).map(function(p){"
        "return p.matches('img.p')?'(picture)':p.textContent})}}))})()");
    ASSERT_TRUE(Json::accept(exported)) << exported;
    const Json rows = Json::parse(exported);
    const Json expected =
        Json::parse(evaluate(*controller, "JSON.stringify(window.fixture.exportExpectations(false))", nullptr).text);
    ASSERT_GT(expected.size(), 10u);
    ASSERT_EQ(rows.size(), expected.size()) << rows.dump(1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Json& row = rows[i];
      const Json& want = expected[i];
      const std::string kind = want["kind"];
      SCOPED_TRACE(kind + " at " + want["time"].get<std::string>());
      const std::string head = row["head"];
      for (const char* field : {"time", "date", "who"}) {
        EXPECT_NE(head.find(want[field].get<std::string>()), std::string::npos) << field << " missing from " << head;
      }
      std::string body;
      for (const Json& part : row["parts"]) body += part.get<std::string>() + "\n";
      std::size_t at = 0;
      for (const Json& text : want["texts"]) {
        const std::size_t found = body.find(text.get<std::string>(), at);
        EXPECT_NE(found, std::string::npos) << "\"" << text.get<std::string>() << "\" missing or out of order in:\n" << body;
        if (found != std::string::npos) at = found + text.get<std::string>().size();
      }
      if (kind == "image" || kind == "sticker") {
        EXPECT_NE(body.find("(picture)"), std::string::npos) << "the picture is missing:\n" << body;
      }
    }
  }
}

// Everything poppler reads of one page: the text and one box per character of it.
struct PdfPage {
  std::string text;
  std::vector<PopplerRectangle> boxes;
  double width = 0;
};

std::vector<PdfPage> readPdf(const fs::path& file) {
  std::vector<PdfPage> out;
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, nullptr);
  g_free(uri);
  if (!doc) return out;
  for (int i = 0; i < poppler_document_get_n_pages(doc); ++i) {
    PopplerPage* page = poppler_document_get_page(doc, i);
    PdfPage p;
    double height = 0;
    poppler_page_get_size(page, &p.width, &height);
    gchar* text = poppler_page_get_text(page);
    p.text = text ? text : "";
    g_free(text);
    PopplerRectangle* boxes = nullptr;
    guint count = 0;
    if (poppler_page_get_text_layout(page, &boxes, &count)) {
      p.boxes.assign(boxes, boxes + count);
      g_free(boxes);
    }
    out.push_back(std::move(p));
    g_object_unref(page);
  }
  g_object_unref(doc);
  return out;
}

bool arabicLetter(gunichar c) { return (c >= 0x0600 && c <= 0x06FF) || (c >= 0xFB50 && c <= 0xFEFF); }

// An Arabic chat exported from the page: its messages read right to left, a 400-character
// link comes out whole, wrapped within the paper, and the chat's picture is in the PDF.
TEST_F(ChatToolsOnPageTest, AnArabicChatExportsRightToLeftWithLinksWholeAndItsPicture) {
  translations = std::make_unique<Translations>(nullptr, std::make_unique<TranslatorPage>(manualClock, standInPage()));
  ASSERT_TRUE(load("?chat=0&lang=ar"));
  std::string link = "https://example.org/";
  for (int i = 0; link.size() < 400; ++i) link += static_cast<char>('a' + i % 26);
  ASSERT_EQ(link.size(), 400u);
  addText(link);
  // The full picture replaces its preview once the page has "downloaded" it.
  ASSERT_TRUE(spinUntil([&] {
    return evaluate(*controller, "Array.from(document.querySelectorAll('#main img')).some(function(i){"
                                 "return /^blob:/.test(i.src)&&i.complete&&i.naturalWidth>=200})", nullptr).boolean;
  }));
  panels.saveAs = root / "chat.pdf";
  evaluate(*controller, "window.__quvoR7.exportPdf(), true");
  ASSERT_TRUE(spinUntil([&] {
    return evaluate(*controller, "window.__quvoR7.answers().some(function(a){return 'path' in a || 'error' in a})").boolean;
  }, 120)) << "the export did not end";
  ASSERT_TRUE(fs::exists(root / "chat.pdf"));
  ASSERT_EQ(panels.saves.size(), 1u);
  EXPECT_EQ(panels.saves[0].name, "سارة أحمد.pdf");

  const auto pages = readPdf(root / "chat.pdf");
  ASSERT_FALSE(pages.empty());
  std::string all;
  for (const auto& p : pages) all += p.text;
  std::string squeezed;
  for (char c : all)
    if (c != '\n' && c != ' ') squeezed += c;
  EXPECT_NE(squeezed.find(link), std::string::npos) << "the link is not whole";

  int arabicLines = 0, shortRightLines = 0;
  for (const auto& p : pages) {
    // Every character lies on the paper: nothing runs off its edge.
    for (const auto& box : p.boxes) EXPECT_LE(box.x2, p.width + 0.5);
    // The lines that hold Arabic, by the boxes of all their characters (a line may start
    // with a time stamp, which then stands at its right end).
    const char* at = p.text.c_str();
    std::size_t index = 0;
    std::map<int, std::pair<double, double>> lines;  // line's baseline -> its leftmost and rightmost character
    std::set<int> arabic;
    for (; *at && index < p.boxes.size(); at = g_utf8_next_char(at)) {
      const gunichar c = g_utf8_get_char(at);
      // The marks poppler puts around right-to-left runs have no box of their own.
      if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) continue;
      const PopplerRectangle& box = p.boxes[index++];
      if (g_unichar_isspace(c)) continue;
      const int line = static_cast<int>(std::lround(box.y2));
      auto [it, made] = lines.try_emplace(line, box.x1, box.x2);
      it->second.first = std::min(it->second.first, box.x1);
      it->second.second = std::max(it->second.second, box.x2);
      if (arabicLetter(c)) arabic.insert(line);
    }
    std::erase_if(lines, [&](const auto& line) { return !arabic.count(line.first); });
    for (const auto& [y, span] : lines) {
      ++arabicLines;
      EXPECT_GT(span.second, p.width * 0.85) << "an Arabic line ends away from the right margin at " << y;
      if (span.first > p.width / 2) ++shortRightLines;
    }
  }
  EXPECT_GT(arabicLines, 5);
  EXPECT_GT(shortRightLines, 0) << "short Arabic lines start at the right";
  EXPECT_GE(pdfPictures(root / "chat.pdf"), 1) << "the chat's picture is missing";

  // A chat without a name is proposed under the fall-back name.
  panels.saveAs.reset();
  evaluate(*controller, "window.webkit.messageHandlers.quvo.postMessage({type: 'r7-pdf', id: 'n', fileName: '', html: '<p>x</p>'}), true");
  ASSERT_TRUE(spinUntil([&] { return panels.saves.size() == 2; }));
  EXPECT_EQ(panels.saves[1].name, L::t("WhatsApp chat") + ".pdf");
}

}  // namespace
}  // namespace quvo::test
