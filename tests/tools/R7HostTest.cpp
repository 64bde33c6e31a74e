// The page-tools host on the stand-in page, in the real engine: the page's requests go
// through the real bridge and the answers come back through the page's channel.
#include "tools/R7Host.h"

#include "model/Bidi.h"
#include "model/L.h"
#include "platform/FileManager.h"
#include "tools/ModelStore.h"
#include "tools/PartFiles.h"
#include "tools/PdfExporter.h"
#include "tools/PdfMaker.h"
#include "tools/R7Sounds.h"

#include "support/RecordingPanels.h"
#include "support/TestHome.h"
#include "web/WebTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace quvo::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every entry under a folder, as paths relative to it.
std::set<std::string> tree(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code error;
  // The job's thread may be removing what is listed meanwhile.
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    out.insert(it->path().lexically_relative(folder).string());
  }
  return out;
}

// Stands in for the desktop's file manager: writes down what it was asked to show.
struct RecordingFiles final : FileManager {
  std::vector<std::string> opened, revealed;
  bool opens = true;  // whether a file manager takes the folder
  bool openFolder(const std::string& folder) override {
    opened.push_back(folder);
    return opens;
  }
  void reveal(const std::string& file, Revealed done) override {
    revealed.push_back(file);
    if (done) done(opens);
  }
};

// Stands in for the PDF maker: keeps the HTML it was given and answers as a cancelled panel.
struct RecordingExporter final : PdfExporter {
  std::vector<std::string> htmls;
  PagePanels::Handle exportChat(GtkWindow*, const std::string& html, const std::string&, std::function<void(bool)>,
                                std::function<void(const Result&)> done) override {
    htmls.push_back(html);
    done(Result{std::nullopt, true, {}});
    return nullptr;
  }
};

class R7HostTest : public ManualTime, public WebTest {
 protected:
  void SetUp() override {
    WebTest::SetUp();
    root = fs::path(testHome()) / ("r7-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(root);
    chosen = root / "chosen";
    fs::create_directories(chosen);
    // Where the files of the chat "Alice Example" go: a folder of its name in the one chosen.
    folder = chosen / "Alice Example";
    outside = root / "outside";
    fs::create_directories(outside);
    panels.folder = chosen;
    controller = makeController(
        [this](const PageToolsSite& site) {
          auto made = std::make_unique<R7Host>(site, prefs, state, manualClock, panels, desktop, sounds, pdf);
          host = made.get();
          return made;
        },
        &panels);
  }
  void TearDown() override {
    controller.reset();
    jobsEnded();
    fs::remove_all(root);
  }
  // A job ends on its own thread, which removes its parts (and a folder it made that kept
  // nothing): until the folder is no longer listed, it may still be at work there.
  void jobsEnded() {
    EXPECT_TRUE(spinUntil([] { return !fs::exists(PartFiles::ledgerFile()); })) << "a job's thread never ended";
  }

  // Loads the stand-in page; a query picks one of its variants. The web client's address is
  // read once per process, so a variant is reached by going there from the loaded page.
  bool load(const std::string& query = "") {
    if (!loadAndWait(*controller)) return false;
    if (!query.empty()) {
      evaluate(*controller, "location.replace(" + Json(fixture().url() + query).dump() + "), true");
      // The stand-in page's own script runs in the page's main world.
      const std::string there = "location.search === " + Json(query).dump() + " && typeof window.fixture === 'object'";
      if (!spinUntil([&] { return evaluate(*controller, there, nullptr).boolean; })) return false;
    }
    return spinUntil([&] { return evaluate(*controller, "typeof window.__quvoR7 === 'object'").boolean; });
  }
  std::size_t answerCount() {
    return static_cast<std::size_t>(evaluate(*controller, "window.__quvoR7.answers().length").number);
  }
  // Posts a message as the page tools do, through the bridge.
  void post(const Json& body) {
    evaluate(*controller, "window.webkit.messageHandlers.quvo.postMessage(" + body.dump() + "), true");
  }
  // Posts and waits for the one answer it brings.
  Json ask(const Json& body) {
    const std::size_t before = answerCount();
    post(body);
    if (!spinUntil([&] { return answerCount() > before; })) return nullptr;
    return Json::parse(evaluate(*controller, "JSON.stringify(window.__quvoR7.answers().slice(-1)[0])").text);
  }
  Json chunk(const std::string& id, const std::string& name, const Json& seq, const std::string& data, bool last,
             const std::optional<std::string>& mime = std::nullopt) {
    Json body{{"type", "r7-media-chunk"}, {"id", id}, {"name", name}, {"data", data}, {"last", last}};
    if (!seq.is_null()) body["seq"] = seq;
    if (mime) body["mime"] = *mime;
    return body;
  }
  Json begin(const std::string& id) {
    return ask({{"type", "r7-media-begin"}, {"id", id}, {"chat", "Alice Example"}, {"count", 3}});
  }
  // The answer to a piece: every piece has one, the next is sent once it came.
  static Json received(const std::string& id, const std::string& name, long long seq) {
    return {{"id", id}, {"name", name}, {"ok", true}, {"seq", seq}};
  }

  static inline int serial = 0;
  RecordingPanels panels;
  RecordingFiles desktop;
  R7Sounds::CanberraDevice soundDevice;
  R7Sounds::Player sounds{soundDevice};
  R7Host* host = nullptr;
  PdfExporter* pdf = nullptr;  // the host's, given before the page first asks for it
  fs::path root, chosen, folder, outside;
  std::unique_ptr<WebController> controller;
};

TEST_F(R7HostTest, AnswersEchoTheRequestIDAndUnbuiltToolsSayUnavailable) {
  ASSERT_TRUE(load());
  struct Case {
    Json body;
    Json answer;
  };
  const std::vector<Case> cases = {
      // A number id comes back as its digits; no id as the empty text.
      {{{"type", "r7-media-end"}, {"id", 17}}, {{"id", "17"}, {"ok", false}, {"error", "no-job"}}},
      {{{"type", "r7-media-end"}}, {{"id", ""}, {"ok", false}, {"error", "no-job"}}},
      {{{"type", "r7-pdf"}, {"id", "p"}, {"fileName", "Chat"}, {"html", "<p>x</p>"}},
       {{"id", "p"}, {"ok", false}, {"error", "unavailable"}}},
      {{{"type", "r7-translate"}, {"id", "t"}, {"texts", {"hello", "world"}}},
       {{"id", "t"}, {"ok", false}, {"error", "unavailable"}}},
      {{{"type", "r7-media-chunk"}, {"id", "x"}, {"name", "a.jpg"}, {"data", "QUJD"}, {"last", true}},
       {{"id", "x"}, {"name", "a.jpg"}, {"ok", false}, {"error", "no-job"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.body), c.answer) << c.body.dump();
}

// A request of the wrong shape is never carried out, and the page hears why.
TEST_F(R7HostTest, RequestsOfTheWrongShapeAreAnsweredAndNotCarriedOut) {
  ASSERT_TRUE(load());
  struct Case {
    const char* what;
    Json body;
    Json answer;
  };
  const std::vector<Case> cases = {
      {"an id that is a Boolean", {{"type", "r7-media-end"}, {"id", true}},
       {{"id", ""}, {"ok", false}, {"error", "invalid"}}},
      {"an id over its limit", {{"type", "r7-media-end"}, {"id", std::string(201, 'i')}},
       {{"id", ""}, {"ok", false}, {"error", "too-large"}}},
      {"a number among the texts", {{"type", "r7-translate"}, {"id", "t"}, {"texts", {"hello", 4}}},
       {{"id", "t"}, {"ok", false}, {"error", "invalid"}}},
      {"HTML that is no text", {{"type", "r7-pdf"}, {"id", "p"}, {"html", {{"a", 1}}}},
       {{"id", "p"}, {"ok", false}, {"error", "invalid"}}},
      {"a count that is a text", {{"type", "r7-media-begin"}, {"id", "b"}, {"count", "12"}},
       {{"id", "b"}, {"ok", false}, {"error", "invalid"}}},
      {"a piece numbered by a text", {{"type", "r7-media-chunk"}, {"id", "c"}, {"name", "a.jpg"}, {"seq", "1"}},
       {{"id", "c"}, {"name", "a.jpg"}, {"ok", false}, {"error", "invalid"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.body), c.answer) << c.what;
  EXPECT_TRUE(panels.folders.empty()) << "a refused request opened a panel";
}

// What one message may cost is bounded before it is read: from the program's own page
// world, a message over the bytes, the values or the depth one may have is refused as
// "too-large" without being read, and the page hears it under the message's id; a large
// message within them is read and carried out.
TEST_F(R7HostTest, MessagesOverWhatOneMayCostAreRefusedUnread) {
  ASSERT_TRUE(load());
  namespace Limit = PageProtocol::Limit;
  const std::string values = std::to_string(Limit::messageValues);
  const std::string depth = std::to_string(Limit::messageDepth);
  // Lists nested so deep, as a message's field adds them to its object.
  evaluate(*controller,
           "window.__nested = function (n) { var a = []; for (var i = 1; i < n; i++) a = [a]; return a; }; true");
  struct Case {
    const char* what;
    std::string body;  // made in the page
    Json answer;
  };
  const std::vector<Case> cases = {
      {"over the bytes", "{type: 'r7-pdf', id: 'bytes', html: 'x'.repeat(" + std::to_string(Limit::messageBytes) + ")}",
       {{"id", "bytes"}, {"ok", false}, {"error", "too-large"}}},
      {"over the values, in a field nobody reads",
       "{type: 'r7-media-end', id: 'values', junk: new Array(" + values + ").fill(0)}",
       {{"id", "values"}, {"ok", false}, {"error", "too-large"}}},
      {"a million values", "{type: 'r7-media-end', id: 'million', junk: new Array(1000000).fill(0)}",
       {{"id", "million"}, {"ok", false}, {"error", "too-large"}}},
      {"a million values before the type and id",
       "{junk: new Array(1000000).fill(0), type: 'r7-media-end', id: 'first'}",
       {{"id", "first"}, {"ok", false}, {"error", "too-large"}}},
      // Posted as text already, so only this side's bounds stand in its way.
      {"the text of a million values",
       "JSON.stringify({type: 'r7-media-end', id: 'text', junk: new Array(1000000).fill(0)})",
       {{"id", "text"}, {"ok", false}, {"error", "too-large"}}},
      {"over the depth", "{type: 'r7-media-end', id: 'deep', junk: __nested(" + depth + ")}",
       {{"id", "deep"}, {"ok", false}, {"error", "too-large"}}},
      // Within every bound: read whole, and answered by what the host makes of it.
      {"as deep as one may be", "{type: 'r7-media-end', id: 'deepest', junk: __nested(" + depth + " - 1)}",
       {{"id", "deepest"}, {"ok", false}, {"error", "no-job"}}},
      {"the most texts a translation carries",
       "{type: 'r7-translate', id: 'texts', texts: new Array(" + std::to_string(Limit::texts) + ").fill('hello')}",
       {{"id", "texts"}, {"ok", false}, {"error", "unavailable"}}},
      // It goes in pieces (below): whole, it is more than one message may hold.
      {"a long chat's HTML in Arabic in one message",
       "{type: 'r7-pdf', id: 'html', fileName: 'Chat', html: '\\u0645\\u0631\\u062d\\u0628\\u0627 '.repeat(" +
           std::to_string(Limit::html / 6) + ")}",
       {{"id", "html"}, {"ok", false}, {"error", "too-large"}}},
  };
  for (const auto& c : cases) {
    const std::size_t before = answerCount();
    evaluate(*controller, "window.webkit.messageHandlers.quvo.postMessage(" + c.body + "), true");
    ASSERT_TRUE(spinUntil([&] { return answerCount() > before; }, 60)) << c.what << ": no answer";
    EXPECT_EQ(Json::parse(evaluate(*controller, "JSON.stringify(window.__quvoR7.answers().slice(-1)[0])").text),
              c.answer)
        << c.what;
  }
}

// A long chat's HTML for its PDF goes in pieces, each answered before the page sends the
// next, and reaches the exporter whole: Arabic, with a character of two halves where a
// piece would end. Pieces that do not follow on from the ones before are refused, and what
// came of their export goes with them, while another export's pieces stay.
TEST_F(R7HostTest, AChatsHtmlArrivesWholeInPiecesAndPiecesOutOfPlaceAreRefused) {
  RecordingExporter exporter;
  pdf = &exporter;
  ASSERT_TRUE(load());
  namespace Limit = PageProtocol::Limit;
  const std::size_t words = (Limit::html - Limit::htmlPiece - 1) / 6;
  evaluate(*controller, "window.__html = 'x'.repeat(" + std::to_string(Limit::htmlPiece - 1) +
                            ") + '\\ud83d\\ude00' + '\\u0645\\u0631\\u062d\\u0628\\u0627 '.repeat(" +
                            std::to_string(words) + "); true");
  auto sent = [&](const std::string& html) {
    evaluate(*controller, "window.__sent = null; window.__quvoR7.sendPdf('long', 'Chat', " + html +
                              ").then(function (a) { window.__sent = a; }); true");
    if (!spinUntil([&] { return evaluate(*controller, "window.__sent !== null").boolean; }, 120)) return Json();
    return Json::parse(evaluate(*controller, "JSON.stringify(window.__sent)").text);
  };
  EXPECT_EQ(sent("window.__html"), (Json{{"id", "long"}, {"ok", false}, {"cancelled", true}}));
  std::string expected(Limit::htmlPiece - 1, 'x');
  expected += "\xF0\x9F\x98\x80";
  for (std::size_t i = 0; i < words; ++i) expected += "\u0645\u0631\u062d\u0628\u0627 ";
  ASSERT_EQ(exporter.htmls.size(), 1u);
  EXPECT_EQ(exporter.htmls[0].size(), expected.size());
  EXPECT_TRUE(exporter.htmls[0] == expected) << "the HTML did not arrive whole and in order";
  exporter.htmls.clear();
  // One unit more than an export may have is refused before the exporter sees any of it.
  EXPECT_EQ(sent("'x'.repeat(" + std::to_string(Limit::html + 1) + ")"),
            (Json{{"id", "long"}, {"ok", false}, {"error", "too-large"}}));
  EXPECT_TRUE(exporter.htmls.empty());

  // A fresh page: the answers it keeps for `ask` start again.
  ASSERT_TRUE(load());
  auto piece = [](const std::string& id, long long seq, const std::string& html, bool last) {
    return Json{{"type", "r7-pdf"}, {"id", id}, {"fileName", "Chat"}, {"seq", seq}, {"html", html}, {"last", last}};
  };
  auto taken = [](const std::string& id, long long seq) { return Json{{"id", id}, {"ok", true}, {"seq", seq}}; };
  auto refused = [](const std::string& id, const char* error) {
    return Json{{"id", id}, {"ok", false}, {"error", error}};
  };
  struct Step {
    const char* what;
    Json body;
    Json answer;
  };
  const std::vector<Step> steps = {
      {"a later piece of an export never begun", piece("a", 1, "<p>", true), refused("a", "no-start")},
      {"a first piece", piece("b", 0, "<p>b", false), taken("b", 0)},
      {"a piece missing before this one", piece("b", 2, "</p>", true), refused("b", "order")},
      {"the missing piece after the refusal", piece("b", 1, "</p>", true), refused("b", "no-start")},
      {"a first piece again", piece("c", 0, "<p>c", false), taken("c", 0)},
      {"another export while this one comes", piece("d", 0, "<p>d", true), refused("d", "busy")},
      {"a piece over its bound", piece("c", 1, std::string(Limit::htmlPiece + 1, 'x'), false),
       refused("c", "too-large")},
      {"the next piece after the refusal", piece("c", 2, "</p>", true), refused("c", "no-start")},
      {"a whole export in pieces", piece("e", 0, "<p>e", false), taken("e", 0)},
      {"its own first piece a second time", piece("e", 0, "<p>e", false), refused("e", "order")},
      {"a whole export in pieces", piece("f", 0, "<p>f", false), taken("f", 0)},
      {"its next piece", piece("f", 1, "", false), taken("f", 1)},
      {"its last piece", piece("f", 2, "</p>", true), {{"id", "f"}, {"ok", false}, {"cancelled", true}}},
      {"a piece after the last", piece("f", 3, "<p>", true), refused("f", "no-start")},
      {"a first piece whose page goes away", piece("g", 0, "<p>g", false), taken("g", 0)},
  };
  for (const auto& step : steps) EXPECT_EQ(ask(step.body), step.answer) << step.what;
  EXPECT_EQ(exporter.htmls, std::vector<std::string>{"<p>f</p>"}) << "a refused sequence reached the exporter";
  // A new page knows nothing of the pieces its predecessor sent.
  ASSERT_TRUE(load());
  EXPECT_EQ(ask(piece("g", 1, "</p>", true)), refused("g", "no-start"));
  EXPECT_EQ(ask(piece("h", 0, "<p>h</p>", true)), (Json{{"id", "h"}, {"ok", false}, {"cancelled", true}}));
  EXPECT_EQ(exporter.htmls.size(), 2u);
}

TEST_F(R7HostTest, ChunksWithHostileFieldsAreRefusedAndNothingLandsOutsideTheFolder) {
  ASSERT_TRUE(load());
  ASSERT_EQ(begin("job"), (Json{{"id", "job"}, {"ok", true}, {"folder", folder.string()}}));
  ASSERT_EQ(panels.folders.size(), 1u);
  EXPECT_EQ(panels.folders[0].title, "Save All Media") << "the title names no chat";
  EXPECT_NE(panels.folders[0].message.find("3"), std::string::npos) << "the panel names the count";
  EXPECT_NE(panels.folders[0].message.find("Alice Example"), std::string::npos) << "the panel names the chat's folder";
  struct Case {
    const char* what;
    Json body;
    Json answer;
  };
  const std::string huge((PageProtocol::Limit::chunkBytes / 3 + 2) * 4, 'A');
  const std::vector<Case> cases = {
      {"another job's id", chunk("other", "a.bin", 0, "QUJD", true),
       {{"id", "other"}, {"name", "a.bin"}, {"ok", false}, {"error", "no-job"}}},
      {"a later piece without its first", chunk("job", "cut.bin", 1, "QUJD", true),
       {{"id", "job"}, {"name", "cut.bin"}, {"ok", false}, {"error", "no-start"}}},
      {"data after the padding", chunk("job", "bad.bin", 0, "QQ==QUJD", true),
       {{"id", "job"}, {"name", "bad.bin"}, {"ok", false}, {"error", "data"}}},
      {"a lone Base64 character", chunk("job", "bad.bin", 0, "QUJDR", true),
       {{"id", "job"}, {"name", "bad.bin"}, {"ok", false}, {"error", "data"}}},
      {"a piece over the bound", chunk("job", "big.bin", 0, huge, true),
       {{"id", "job"}, {"name", "big.bin"}, {"ok", false}, {"error", "too-large"}}},
      {"a name of the wrong kind and a text for last",
       {{"type", "r7-media-chunk"}, {"id", "job"}, {"name", 5}, {"data", "QUJD"}, {"last", "yes"}},
       {{"id", "job"}, {"name", ""}, {"ok", false}, {"error", "invalid"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.body), c.answer) << c.what;
  // A climbing name is saved inside the folder, under a name of one component.
  const Json climbed = ask(chunk("job", "../../outside/evil.txt", 0, "QUJD", true));
  EXPECT_EQ(climbed["ok"], true);
  EXPECT_EQ(fs::path(climbed["path"].get<std::string>()).parent_path(), folder);
  EXPECT_TRUE(tree(outside).empty()) << "nothing is written outside the chosen folder";
  // Nothing of the refused pieces is in transfer.
  EXPECT_EQ(host->media().openParts(), 0u);

  // At most so many files in transfer at once.
  for (std::size_t i = 0; i < PageProtocol::Limit::openParts; ++i) {
    const std::string name = "p" + std::to_string(i);
    ASSERT_EQ(ask(chunk("job", name, 0, "QUJD", false)), received("job", name, 0));
  }
  EXPECT_EQ(ask(chunk("job", "one-too-many", 0, "QUJD", false)),
            (Json{{"id", "job"}, {"name", "one-too-many"}, {"ok", false}, {"error", "too-large"}}));
  // The end closes every open part: only finished files stay.
  const Json end = ask({{"type", "r7-media-end"}, {"id", "job"}});
  EXPECT_EQ(end["saved"], 1);
  // The climbing file is all that stays.
  EXPECT_TRUE(spinUntil([&] {
    return tree(folder) == std::set<std::string>{fs::path(climbed["path"].get<std::string>()).filename().string()};
  })) << "parts stayed";
  EXPECT_FALSE(host->media().running());
}

// A page that sends its pieces without waiting for their answers gets a few of them queued
// and the rest refused as "busy", which costs the file: memory holds a few pieces at most,
// whatever the page sends. Every piece is answered.
TEST_F(R7HostTest, PiecesSentWithoutWaitingAreQueuedAFewAtATime) {
  ASSERT_TRUE(load());
  ASSERT_EQ(begin("q")["ok"], true);
  const std::size_t before = answerCount();
  // All at once, from the page.
  evaluate(*controller,
           "for (var k = 0; k < 40; k++) window.webkit.messageHandlers.quvo.postMessage({type: 'r7-media-chunk',"
           " id: 'q', name: 'flood.bin', seq: k, data: 'QUJD', last: k === 39}); true");
  ASSERT_TRUE(spinUntil([&] { return answerCount() >= before + 40; }));
  const Json answers = Json::parse(evaluate(*controller, "JSON.stringify(window.__quvoR7.answers().slice(-40))").text);
  std::size_t busy = 0;
  for (const auto& a : answers) {
    if (a.value("error", "") == "busy") ++busy;
    EXPECT_FALSE(a.contains("file")) << "a file missing pieces was saved: " << a.dump();
  }
  EXPECT_GE(busy, 1u) << answers.dump();
  ask({{"type", "r7-media-end"}, {"id", "q"}});
  jobsEnded();
  EXPECT_TRUE(tree(chosen).empty()) << "parts of the refused file stayed";
}

TEST_F(R7HostTest, FilesArriveInPiecesAndNeverReplaceWhatIsThere) {
  ASSERT_TRUE(load());
  ASSERT_EQ(begin("j")["ok"], true);
  fs::create_directories(folder);
  std::ofstream(folder / "photo.jpg") << "the user's own";
  EXPECT_EQ(ask(chunk("j", "photo.jpg", nullptr, "data:image/jpeg;base64,QUJD", false)), received("j", "photo.jpg", 0));
  EXPECT_EQ(ask(chunk("j", "photo.jpg", 1, "REVG", false)), received("j", "photo.jpg", 1));
  const Json saved = ask(chunk("j", "photo.jpg", 2, "R0g=", true));
  EXPECT_EQ(saved["file"], "photo 2.jpg");
  EXPECT_EQ(readFile(folder / "photo 2.jpg"), "ABCDEFGH");
  EXPECT_EQ(readFile(folder / "photo.jpg"), "the user's own");
  // No name: the time stamp and the extension of the type, its parameters set aside.
  const Json stamped = ask(chunk("j", "", 0, "QUJD", true, "video/mp4; codecs=\"avc1\""));
  EXPECT_EQ(stamped["file"], "WhatsApp " + MediaSaver::stamp(manualClock.now()) + ".mp4");
  const Json again = ask(chunk("j", "", 0, "QUJD", true, "video/mp4"));
  EXPECT_EQ(again["file"], "WhatsApp " + MediaSaver::stamp(manualClock.now()) + " 2.mp4");
  EXPECT_EQ(ask({{"type", "r7-media-end"}, {"id", "j"}}),
            (Json{{"id", "j"}, {"ok", true}, {"folder", folder.string()}, {"saved", 3}}));
}

// Nothing is made before the user has chosen, nor before something is written: the chat's
// folder comes with its first file; a save that wrote nothing leaves nothing; a folder
// already named after the chat is used as it is.
TEST_F(R7HostTest, TheChatsFolderIsMadeWithItsFirstFile) {
  ASSERT_TRUE(load());
  panels.hold = true;
  const fs::path proposed = R7Host::downloads() / "Alice Example";
  fs::remove_all(proposed);
  post({{"type", "r7-media-begin"}, {"id", "b"}, {"chat", "Alice Example"}, {"count", 1}});
  ASSERT_TRUE(spinUntil([&] { return panels.folders.size() == 1; }));
  EXPECT_FALSE(fs::exists(proposed)) << "the chat's folder was made while the panel was open";
  EXPECT_EQ(panels.folders[0].folder, R7Host::downloads());
  panels.hold = false;
  panels.answerHeld();
  ASSERT_TRUE(spinUntil([&] { return host->media().running(); }));
  EXPECT_FALSE(fs::exists(folder)) << "the chat's folder was made before a file went there";
  EXPECT_EQ(ask(chunk("b", "one.txt", 0, "QUJD", true))["ok"], true);
  EXPECT_EQ(readFile(folder / "one.txt"), "ABC");
  ask({{"type", "r7-media-end"}, {"id", "b"}});
  jobsEnded();

  fs::remove_all(folder);
  ASSERT_EQ(begin("c")["ok"], true);
  ASSERT_EQ(ask(chunk("c", "half.bin", 0, "QUJD", false))["ok"], true);
  ask({{"type", "r7-media-end"}, {"id", "c"}});
  EXPECT_TRUE(spinUntil([&] { return fs::is_empty(chosen); })) << "a save that kept nothing left its folder";

  panels.folder = folder;
  fs::create_directories(folder);
  EXPECT_EQ(begin("d")["folder"], folder.string()) << "a folder named after the chat got another inside it";
  EXPECT_EQ(ask(chunk("d", "two.txt", 0, "QUJD", true))["path"], (folder / "two.txt").string());
  ask({{"type", "r7-media-end"}, {"id", "d"}});
}

TEST_F(R7HostTest, TheWatchdogEndsAnIdleJobAndAClosedPanelStartsNone) {
  ASSERT_TRUE(load());
  ASSERT_EQ(begin("w")["ok"], true);
  ASSERT_EQ(ask(chunk("w", "slow.bin", 0, "QUJD", false)), received("w", "slow.bin", 0));
  EXPECT_EQ(host->media().openParts(), 1u);
  manualClock.advance(MediaSaver::kJobIdleSeconds - 60);
  EXPECT_TRUE(host->media().running()) << "still within its idle time";
  manualClock.advance(90);
  EXPECT_FALSE(host->media().running());
  EXPECT_FALSE(host->media().watchdogRunning());
  EXPECT_TRUE(spinUntil([&] { return tree(chosen).empty(); })) << "the unfinished part went with the job";
  EXPECT_EQ(ask(chunk("w", "slow.bin", 1, "QUJD", true))["error"], "no-job");

  panels.folder.reset();
  EXPECT_EQ(begin("c"), (Json{{"id", "c"}, {"ok", false}, {"cancelled", true}}));
  EXPECT_FALSE(host->media().running());
}

// A save belongs to the page that began it. The user's downloads while it runs are the
// user's (asked where to save, as always), and a reload ends it: its unfinished file goes,
// a folder panel it opened closes, and the new page's downloads land in the download folder
// with their toast while the chat's folder gets nothing more.
TEST_F(R7HostTest, ASaveEndsWithItsPageAndTakesNoneOfTheUsersDownloads) {
  ASSERT_TRUE(load());
  fixture().route("/notes", [](const FixtureServer::Request&) {
    return FixtureServer::Response{
        200, "text/plain", "the notes", {{"Content-Disposition", "attachment; filename=\"notes.txt\""}}};
  });
  const fs::path downloads = prefs.makeDownloadsFolder();
  for (const auto& entry : fs::directory_iterator(downloads)) fs::remove_all(entry.path());
  // Downloads the page and waits for its toast; gives the file it names.
  auto download = [&]() -> fs::path {
    state.toast = std::nullopt;
    g_object_unref(webkit_web_view_download_uri(controller->webView(), (fixture().url() + "notes").c_str()));
    if (!spinUntil([&] { return state.toast() && state.toast()->fileURL; })) return {};
    gchar* path = g_filename_from_uri(state.toast()->fileURL->c_str(), nullptr, nullptr);
    const fs::path file = path ? path : "";
    g_free(path);
    return file;
  };
  auto reload = [&] {
    evaluate(*controller, "window.__beforeReload = true");
    webkit_web_view_reload(controller->webView());
    return spinUntil([&] {
      return evaluate(*controller, "window.__beforeReload === undefined && typeof window.__quvoR7 === 'object'")
          .boolean;
    });
  };

  ASSERT_EQ(begin("j")["ok"], true);
  ASSERT_EQ(ask(chunk("j", "clip.mp4", 0, "QUJD", false)), received("j", "clip.mp4", 0));
  ASSERT_EQ(tree(folder).size(), 1u) << "the file on its way has its part";
  const std::set<std::string> midSave = tree(folder);

  prefs.askWhereToSave = true;
  panels.saveAs = downloads / "asked.txt";
  EXPECT_EQ(download(), downloads / "asked.txt") << "a download while a save runs is asked for as ever";
  EXPECT_EQ(panels.saves.size(), 1u);
  EXPECT_EQ(readFile(downloads / "asked.txt"), "the notes");
  EXPECT_EQ(tree(folder), midSave) << "the save took a download it never asked for";
  prefs.askWhereToSave = false;

  ASSERT_TRUE(reload());
  EXPECT_FALSE(host->media().running()) << "the save outlived its page";
  jobsEnded();
  EXPECT_TRUE(tree(chosen).empty()) << "the unfinished file (or the folder made for it) stayed";
  const fs::path after = download();
  EXPECT_EQ(after, downloads / "notes.txt");
  EXPECT_EQ(readFile(after), "the notes");
  EXPECT_NE(state.toast()->text.find("Saved to"), std::string::npos) << state.toast()->text;
  EXPECT_TRUE(tree(chosen).empty()) << "the chat's folder got a download of the new page";
  EXPECT_EQ(ask(chunk("j", "clip.mp4", 1, "REVG", true))["error"], "no-job");

  // A folder panel a page opened goes with the page: the new page's save is not "busy", and
  // the old panel's answer, were it to come, starts nothing.
  panels.hold = true;
  post({{"type", "r7-media-begin"}, {"id", "k"}, {"chat", "Alice Example"}, {"count", 1}});
  ASSERT_TRUE(spinUntil([&] { return panels.folders.size() == 2; }));
  ASSERT_TRUE(reload());
  panels.answerHeld();
  panels.hold = false;
  EXPECT_EQ(begin("m")["ok"], true);
  EXPECT_EQ(*host->media().jobID(), "m");
  ask({{"type", "r7-media-end"}, {"id", "m"}});
}

// Saved files and the chat's folder get the modes downloads get: 0666 and 0777 less the
// process's mask. (The part a file is written in is private until the file is whole.)
TEST_F(R7HostTest, SavedFilesAndTheirFolderTakeTheModesOfDownloads) {
  ASSERT_TRUE(load());
  const mode_t before = ::umask(022);
  for (const mode_t mask : {022, 077, 002}) {
    SCOPED_TRACE(mask);
    ::umask(mask);
    fs::remove_all(folder);
    const std::string id = "mode-" + std::to_string(mask);
    ASSERT_EQ(begin(id)["ok"], true);
    ASSERT_EQ(ask(chunk(id, "photo.jpg", 0, "QUJD", false)), received(id, "photo.jpg", 0));
    ASSERT_EQ(ask(chunk(id, "photo.jpg", 1, "REVG", true))["ok"], true);
    struct stat file = {};
    struct stat dir = {};
    ASSERT_EQ(::lstat((folder / "photo.jpg").c_str(), &file), 0);
    ASSERT_EQ(::lstat(folder.c_str(), &dir), 0);
    EXPECT_EQ(file.st_mode & 07777, 0666u & ~mask);
    EXPECT_EQ(dir.st_mode & 07777, 0777u & ~mask);
    ask({{"type", "r7-media-end"}, {"id", id}});
    jobsEnded();
  }
  ::umask(before);
}

// A piece is Base64 as the page's btoa() writes it, or it is refused ("data") and costs its
// file: a damaged piece never passes as whole with its odd characters left out.
TEST_F(R7HostTest, APieceThatIsNotPlainBase64IsRefusedAndCostsItsFile) {
  ASSERT_TRUE(load());
  ASSERT_EQ(begin("b")["ok"], true);
  struct Case {
    const char* data;
    std::optional<std::string> bytes;  // what the piece adds; none when it is refused
  };
  const std::vector<Case> cases = {
      {"QUJD!!!!", std::nullopt},  // characters outside the alphabet
      {"@@@@", std::nullopt},
      {"QUJD\nR0g=", std::nullopt},  // the page never breaks its lines
      {"QUJ", std::nullopt},         // a group cut short
      {"QQ=", std::nullopt},
      {"QQ=A", std::nullopt},  // padding inside a group
      {"QQ==QUJD", std::nullopt},
      {"QUJ=", std::nullopt},  // bits after the end that no encoder leaves
      {"QUJD", "ABC"},
      {"QUI=", "AB"},
      {"QQ==", "A"},
      {"data:image/jpeg;base64,R0g=", "GH"},
      {"", ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.data);
    const std::string name = "file" + std::to_string(i) + ".bin";
    ASSERT_EQ(ask(chunk("b", name, 0, "REVG", false)), received("b", name, 0));
    const Json answer = ask(chunk("b", name, 1, c.data, true));
    if (c.bytes) {
      EXPECT_EQ(answer["ok"], true) << answer;
      EXPECT_EQ(readFile(folder / name), "DEF" + *c.bytes);
    } else {
      EXPECT_EQ(answer, (Json{{"id", "b"}, {"name", name}, {"ok", false}, {"error", "data"}}));
      EXPECT_FALSE(fs::exists(folder / name));
    }
    for (const auto& entry : tree(folder)) EXPECT_FALSE(PartFiles::isPartName(entry)) << "a part stayed: " << entry;
  }
  EXPECT_EQ(host->media().openParts(), 0u);
  ask({{"type", "r7-media-end"}, {"id", "b"}});
}

TEST_F(R7HostTest, OpenFolderOpensOnlyKnownFoldersAndNeverFollowsALink) {
  ASSERT_TRUE(load());
  ASSERT_EQ(begin("f")["ok"], true);
  const Json file = ask(chunk("f", "doc.pdf", 0, "QUJD", true));
  fs::create_directory_symlink(outside, folder / "link");
  struct Case {
    std::string path;
    std::vector<std::string> opened, revealed;
  };
  const std::vector<Case> cases = {
      {folder.string(), {folder.string()}, {}},
      {folder.string() + "/", {folder.string()}, {}},
      {file["path"].get<std::string>(), {}, {file["path"].get<std::string>()}},
      {outside.string(), {}, {}},
      {(folder / ".." / ".." / "outside").string(), {}, {}},
      {"chosen", {}, {}},
      {(folder / "link").string(), {}, {}},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    desktop.opened.clear();
    desktop.revealed.clear();
    post({{"type", "r7-open-folder"}, {"path", c.path}});
    // The answer to a later request marks that this one was handled.
    ask({{"type", "r7-media-end"}, {"id", "marker"}});
    EXPECT_EQ(desktop.opened, c.opened) << c.path;
    EXPECT_EQ(desktop.revealed, c.revealed) << c.path;
  }
  EXPECT_FALSE(state.toast().has_value()) << "the folders opened without a word needed";
  // A desktop where nothing opens folders: "Show in Folder" says where the files are.
  desktop.opens = false;
  post({{"type", "r7-open-folder"}, {"path", folder.string()}});
  ask({{"type", "r7-media-end"}, {"id", "marker"}});
  ASSERT_TRUE(state.toast().has_value());
  EXPECT_EQ(state.toast()->text,
            L::fill(L::t("No file manager could show the folder. The files are in {}"), {Bidi::leftToRight(folder.string())}));
  // Nor a saved file: its folder is named.
  state.toast = std::nullopt;
  post({{"type", "r7-open-folder"}, {"path", file["path"]}});
  ask({{"type", "r7-media-end"}, {"id", "marker"}});
  ASSERT_TRUE(state.toast().has_value()) << "the file's reveal went without a word";
  EXPECT_EQ(state.toast()->text, L::fill(L::t("No file manager could show the file. It is in {}"), {Bidi::leftToRight(folder.string())}));
}

// What ends behind a cover (a media job, a page's request to show its folder or file) says
// nothing of the chat over it and opens no folder outside the window; once the cover lifts,
// the folder or file the page asked for shows, and a notice that names a folder falls silent
// on it again under the next cover.
TEST_F(R7HostTest, WhatEndsUnderACoverNamesNoChatAndOpensNothingUntilItLifts) {
  ASSERT_TRUE(load());
  struct Case {
    const char* cover;
    std::function<void()> raise, lift;
  };
  const std::vector<Case> cases = {
      {"panic", [&] { state.panic = true; }, [&] { state.panic = false; }},
      {"lock", [&] { state.locked = true; }, [&] { state.locked = false; }},
      {"soft cover", [&] { state.addSoft(SoftReason::manual); }, [&] { state.clearSoft(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cover);
    desktop.opened.clear();
    desktop.revealed.clear();
    state.toast = std::nullopt;
    ASSERT_EQ(begin("job")["ok"], true);
    const Json file = ask(chunk("job", "doc.pdf", 0, "QUJD", true));
    ASSERT_EQ(file["ok"], true);
    c.raise();
    EXPECT_EQ(ask({{"type", "r7-media-end"}, {"id", "job"}})["ok"], true);
    ASSERT_TRUE(state.toast().has_value());
    EXPECT_EQ(state.toast()->shownText(state.covered()), L::t("Saved")) << state.toast()->text;
    EXPECT_FALSE(state.toast()->offersFile(state.covered()));
    post({{"type", "r7-open-folder"}, {"path", folder.string()}});
    post({{"type", "r7-open-folder"}, {"path", file["path"]}});
    ask({{"type", "r7-media-end"}, {"id", "marker"}});
    EXPECT_TRUE(desktop.opened.empty()) << "a folder opened over the cover";
    EXPECT_TRUE(desktop.revealed.empty()) << "a file shown over the cover";
    EXPECT_EQ(state.heldUntilUncovered(), 2u);
    c.lift();
    EXPECT_EQ(desktop.opened, std::vector<std::string>{folder.string()});
    EXPECT_EQ(desktop.revealed, std::vector<std::string>{file["path"].get<std::string>()});
  }

  // Where nothing opens folders, the notice names the folder only while nothing covers it.
  desktop.opens = false;
  state.panic = true;
  post({{"type", "r7-open-folder"}, {"path", folder.string()}});
  ask({{"type", "r7-media-end"}, {"id", "marker"}});
  state.toast = std::nullopt;
  state.panic = false;
  ASSERT_TRUE(state.toast().has_value());
  EXPECT_NE(state.toast()->shownText(false).find(folder.string()), std::string::npos);
  state.addSoft(SoftReason::manual);
  EXPECT_EQ(state.toast()->shownText(state.covered()), L::t("No file manager could show the folder"));
  state.clearSoft(false);
}

TEST_F(R7HostTest, SaveAllMediaOfAChatSavesEachFileOnceBesideWhatIsThere) {
  ASSERT_TRUE(load("?variant=media"));
  evaluate(*controller, "window.fixture.openChat()", nullptr);
  // The full pictures replace their previews once "downloaded".
  ASSERT_TRUE(spinUntil([&] {
    return evaluate(*controller, "window.__quvoR7.mediaItems().length").number == 4;
  }));
  // The chat's title as the page tools read it, through the privacy layer's hooks.
  const std::string title = evaluate(*controller,
                                     "(function () { var n = document.querySelector('#main header')"
                                     ".querySelector(window.__quvo.hooks('names'));"
                                     " return (n.getAttribute('title') || n.textContent).trim(); })()")
                                .text;
  ASSERT_FALSE(title.empty());
  const fs::path saved = R7Host::mediaFolder(chosen, title);
  fs::create_directories(saved);
  std::ofstream(saved / "report.pdf") << "kept";
  evaluate(*controller, "window.__quvoR7.saveAllMedia(), true");
  ASSERT_TRUE(spinUntil([&] {
    return evaluate(*controller, "window.__quvoR7.answers().some(function(a){return 'saved' in a})").boolean;
  }));
  const Json end = Json::parse(
      evaluate(*controller, "JSON.stringify(window.__quvoR7.answers().filter(function(a){return 'saved' in a})[0])").text);
  EXPECT_EQ(end["saved"], 4);
  EXPECT_EQ(end["folder"], saved.string());
  const std::string stamp = MediaSaver::stamp(manualClock.now());
  EXPECT_EQ(tree(saved), (std::set<std::string>{"report.pdf", "report 2.pdf", "WhatsApp " + stamp + ".svg",
                                                "WhatsApp " + stamp + " 2.svg", "WhatsApp " + stamp + ".mp4"}));
  EXPECT_EQ(readFile(saved / "report.pdf"), "kept");
  EXPECT_EQ(readFile(saved / "report 2.pdf"), "%PDF-1.4 stand-in document");
  // In the words the toasts use for the same thing.
  EXPECT_EQ(evaluate(*controller, "(document.querySelector('#quvo-r7-bar .quvo-r7-link') || {}).textContent || ''").text,
            L::t("Show in Folder"))
      << "the page offers to show the folder";
}

// A file of many pieces goes one piece at a time, each read from the file when its turn
// comes, and arrives whole and in order; the page's line says how far it is meanwhile.
TEST_F(R7HostTest, ALargeFileGoesPieceByPieceAndArrivesWhole) {
  ASSERT_TRUE(load("?variant=media&big=5"));
  evaluate(*controller, "window.fixture.openChat()", nullptr);
  ASSERT_TRUE(spinUntil([&] { return evaluate(*controller, "window.__quvoR7.mediaItems().length").number == 5; }));
  // The page's line, each time it says something else.
  evaluate(*controller,
           "window.__lines = []; new MutationObserver(function () {"
           "  var s = document.querySelector('#quvo-r7-bar .quvo-r7-status');"
           "  var last = window.__lines[window.__lines.length - 1];"
           "  if (s && s.textContent && last !== s.textContent) window.__lines.push(s.textContent);"
           "}).observe(document.getElementById('main'), {subtree: true, childList: true, characterData: true}), true");
  evaluate(*controller, "window.__quvoR7.saveAllMedia(), true");
  ASSERT_TRUE(spinUntil([&] {
    return evaluate(*controller, "window.__quvoR7.answers().some(function(a){return 'saved' in a})").boolean;
  }));
  const Json end = Json::parse(
      evaluate(*controller, "JSON.stringify(window.__quvoR7.answers().filter(function(a){return 'saved' in a})[0])").text);
  EXPECT_EQ(end["saved"], 5);
  const std::string big = readFile(fs::path(end["folder"].get<std::string>()) / "large video 5 MiB.mp4");
  ASSERT_EQ(big.size(), 5u << 20);
  for (int k = 0; k < 5; ++k) {
    char head[32];
    std::snprintf(head, sizeof head, "quvo MiB %07d", k);
    EXPECT_EQ(big.substr(static_cast<std::size_t>(k) << 20, 16), head) << "MiB " << k;
  }
  const std::string lines = evaluate(*controller, "JSON.stringify(window.__lines)").text;
  for (const char* step : {"Saving 5 of 5 (20%)", "Saving 5 of 5 (40%)", "Saving 5 of 5 (80%)"}) {
    EXPECT_NE(lines.find(step), std::string::npos) << lines;
  }
}

TEST_F(R7HostTest, HidingTheOpenChatFromThePageAndFromTheHost) {
  ASSERT_TRUE(load());
  int changes = 0;
  // Made on first use: ask for it so its signal can be watched.
  ASSERT_NE(controller->r7(), nullptr);
  host->signalHideState().connect([&] { ++changes; });
  // The page says when a chat opens, without being asked.
  evaluate(*controller, "window.fixture.openChat()", nullptr);
  ASSERT_TRUE(spinUntil([&] { return host->chatOnScreen() == true; }, 5)) << "the page never said a chat opened";
  // The page's own button: its state reaches the host.
  evaluate(*controller, "window.__quvoR7Hide.toggle('chat')");
  ASSERT_TRUE(spinUntil([&] { return host->hideState() == PageTools::HideState{false, true}; }));
  EXPECT_TRUE(evaluate(*controller, "document.documentElement.hasAttribute('data-quvo-r7-hide-chat')").boolean);
  const int afterPage = changes;
  EXPECT_GE(afterPage, 1);
  // The same state again changes nothing.
  post({{"type", "r7-hide-state"}, {"list", false}, {"chat", true}, {"screen", true}});
  ask({{"type", "r7-media-end"}, {"id", "marker"}});
  EXPECT_EQ(changes, afterPage);
  // The host (the eye, the menu) toggles it back.
  std::optional<bool> done;
  host->toggleOpenChat([&](bool ok) { done = ok; });
  ASSERT_TRUE(spinUntil([&] { return done.has_value(); }));
  EXPECT_TRUE(*done);
  EXPECT_EQ(*host->hideState(), (PageTools::HideState{false, false}));
  EXPECT_FALSE(evaluate(*controller, "document.documentElement.hasAttribute('data-quvo-r7-hide-chat')").boolean);
  // The chat closes: the page says so. With no chat open, the toggle does nothing and says
  // so, and the next chat does not open hidden.
  evaluate(*controller, "window.fixture.closeChat()", nullptr);
  ASSERT_TRUE(spinUntil([&] { return host->chatOnScreen() == false; }, 5)) << "the page never said the chat closed";
  done.reset();
  host->toggleOpenChat([&](bool ok) { done = ok; });
  ASSERT_TRUE(spinUntil([&] { return done.has_value(); }, 5));
  EXPECT_FALSE(*done) << "nothing to hide, yet the page said it did something";
  evaluate(*controller, "window.fixture.openChat()", nullptr);
  ASSERT_TRUE(spinUntil([&] { return host->chatOnScreen() == true; }, 5));
  EXPECT_EQ(*host->hideState(), (PageTools::HideState{false, false}));
  EXPECT_FALSE(evaluate(*controller, "document.documentElement.hasAttribute('data-quvo-r7-hide-chat')").boolean)
      << "the chat opened after a toggle with no chat is hidden";
}

// The faults once found at this edge, each kept by a case: the request as a hostile or
// careless page sends it, and what must come of it.
TEST_F(R7HostTest, FaultsOnceFoundStayMended) {
  ASSERT_TRUE(load());
  const std::string stamp = MediaSaver::stamp(manualClock.now());
  struct Case {
    const char* fault;
    std::function<void()> run;
  };
  const std::vector<Case> cases = {
      {"a MIME type of 28,000 characters brought the program down; one over its bound then cost the whole file", [&] {
         ASSERT_EQ(begin("m")["ok"], true);
         const Json answer = ask(chunk("m", "", 0, "QUJD", true, std::string(28000, 'a') + "/x"));
         EXPECT_EQ(answer["ok"], true) << answer.dump();
         EXPECT_EQ(answer["file"], "WhatsApp " + stamp) << "the type is optional: the file goes without an extension";
         EXPECT_EQ(MediaSaver::ext(std::string(28000, 'a') + "/x"), "");
         EXPECT_EQ(ask({{"type", "r7-media-end"}, {"id", "m"}})["ok"], true) << "the host still answers";
       }},
      {"a piece numbered by a text threw away the pieces before it, and the cut file was reported saved", [&] {
         ASSERT_EQ(begin("s")["ok"], true);
         EXPECT_EQ(ask(chunk("s", "clip.mp4", 0, "QUJD", false))["ok"], true);
         EXPECT_EQ(ask(chunk("s", "clip.mp4", "1", "REVG", false))["error"], "invalid");
         // The file's earlier pieces went with the refused one: the rest cannot make a file.
         EXPECT_EQ(ask(chunk("s", "clip.mp4", 2, "R0g=", true))["error"], "no-start");
         // A piece that skips one is refused too.
         EXPECT_EQ(ask(chunk("s", "other.mp4", 0, "QUJD", false))["ok"], true);
         EXPECT_EQ(ask(chunk("s", "other.mp4", 2, "R0g=", true))["error"], "order");
         EXPECT_EQ(ask({{"type", "r7-media-end"}, {"id", "s"}})["saved"], 0);
         EXPECT_TRUE(spinUntil([&] { return tree(chosen).empty(); })) << "a cut file or its parts stayed";
       }},
      {"numbered fall-back names took the seconds of the time stamp for an extension", [&] {
         ASSERT_EQ(begin("n")["ok"], true);
         EXPECT_EQ(ask(chunk("n", "", 0, "QUJD", true))["file"], "WhatsApp " + stamp);
         EXPECT_EQ(ask(chunk("n", "", 0, "QUJD", true))["file"], "WhatsApp " + stamp + " 2");
         ask({{"type", "r7-media-end"}, {"id", "n"}});
       }},
      {"a name holding a lone UTF-16 surrogate got no answer", [&] {
         ASSERT_EQ(begin("u")["ok"], true);
         const std::size_t before = answerCount();
         evaluate(*controller,
                  "window.webkit.messageHandlers.quvo.postMessage({type:'r7-media-chunk', id:'u', name:'a\\ud800b.jpg',"
                  " seq:0, data:'QUJD', last:true}), true");
         ASSERT_TRUE(spinUntil([&] { return answerCount() > before; }, 10)) << "no answer";
         const Json answer =
             Json::parse(evaluate(*controller, "JSON.stringify(window.__quvoR7.answers().slice(-1)[0])").text);
         EXPECT_EQ(answer["ok"], true);
         EXPECT_EQ(answer["file"], "a\xEF\xBF\xBD" "b.jpg");
         ask({{"type", "r7-media-end"}, {"id", "u"}});
       }},
      // What the engine hands over but cannot write out as JSON (nested past the depth its
      // writer takes) arrives as its type and id alone.
      {"a request that could not be read whole got no answer at all", [&] {
         const std::size_t before = answerCount();
         controller->receiveUnreadable({{"type", "r7-media-end"}, {"id", "odd"}}, fixture().url());
         ASSERT_TRUE(spinUntil([&] { return answerCount() > before; }, 20)) << "no answer";
         EXPECT_EQ(Json::parse(evaluate(*controller, "JSON.stringify(window.__quvoR7.answers().slice(-1)[0])").text),
                   (Json{{"id", "odd"}, {"ok", false}, {"error", "invalid"}}));
       }},
      {"an embedded NUL opened the parent of a known folder", [&] {
         ASSERT_EQ(begin("z")["ok"], true);
         ask({{"type", "r7-media-end"}, {"id", "z"}});
         desktop.opened.clear();
         desktop.revealed.clear();
         post({{"type", "r7-open-folder"}, {"path", folder.string() + std::string("\0/..", 4)}});
         post({{"type", "r7-open-folder"}, {"path", chosen.string() + std::string("\0/Alice Example", 15)}});
         ask({{"type", "r7-media-end"}, {"id", "marker"}});
         EXPECT_TRUE(desktop.opened.empty() && desktop.revealed.empty());
       }},
      {"a media request made a folder named after the chat in Downloads before the user chose; fifty requests opened "
       "fifty panels",
       [&] {
         // The panels stay open until the test lets them answer.
         panels.folders.clear();
         panels.hold = true;
         const fs::path proposed = R7Host::downloads() / "Alice Example";
         fs::remove_all(proposed);
         post({{"type", "r7-media-begin"}, {"id", "one"}, {"chat", "Alice Example"}, {"count", 1}});
         for (int i = 0; i < 50; ++i) {
           post({{"type", "r7-media-begin"}, {"id", "again"}, {"chat", "Alice Example"}, {"count", 1}});
         }
         EXPECT_EQ(ask({{"type", "r7-media-begin"}, {"id", "last"}, {"chat", "Other"}}),
                   (Json{{"id", "last"}, {"ok", false}, {"error", "busy"}}));
         EXPECT_EQ(panels.folders.size(), 1u);
         EXPECT_FALSE(fs::exists(R7Host::downloads() / "Other")) << "a busy request made its folder";
         EXPECT_FALSE(fs::exists(proposed)) << "a folder was made before the user chose";
         // The one panel closes unanswered when the lock comes: the page hears it was
         // cancelled.
         state.locked = true;
         EXPECT_TRUE(spinUntil(
             [&] {
               return evaluate(*controller,
                               "window.__quvoR7.answers().some(function(a){return a.id==='one' && a.cancelled===true})")
                   .boolean;
             },
             10));
         state.locked = false;
         panels.hold = false;
         EXPECT_FALSE(fs::exists(proposed));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    jobsEnded();
    fs::remove_all(folder);  // each case's files on their own
    c.run();
  }
}

// A second Quvo on the same home (another session's) saves no media: it would write parts
// that the first one's start takes for leftovers, and list its folders over the first one's.
TEST_F(R7HostTest, ASecondQuvoOnTheHomeStartsNoSave) {
  FreshStores second(stores.defaults.folder(), manualClock);
  ASSERT_FALSE(second.defaults.ownsStore());
  PageChannel nowhere;
  R7Host other(PageToolsSite{nowhere}, second.prefs, second.state, manualClock, panels, desktop, sounds);
  other.mediaBegin("b", "Alice Example", 1);
  spinFor(0.2);
  EXPECT_TRUE(panels.folders.empty()) << "a panel opened";
  EXPECT_FALSE(other.media().running());
}

// While another Quvo holds the home, the page says so where the save would show; the line
// goes once this Quvo holds the home.
TEST_F(R7HostTest, ThePagesLineAboutTheOtherQuvoGoesOnceThisOneHoldsTheHome) {
  const fs::path home = root / "shared-home";
  auto holder = std::make_unique<Defaults>(home);
  FreshStores waiting(home, manualClock);
  ASSERT_TRUE(waiting.defaults.handingOver());
  waiting.defaults.claim();  // as the launch does: it waits for the holder to let go
  struct PageFirst {
    std::unique_ptr<WebController>& page;
    ~PageFirst() { page.reset(); }  // before the stores its host uses
  } pageFirst{controller};
  controller.reset();
  controller = makeController(
      [&](const PageToolsSite& site) {
        auto made = std::make_unique<R7Host>(site, waiting.prefs, waiting.state, manualClock, panels, desktop, sounds);
        host = made.get();
        return made;
      },
      &panels);
  ASSERT_TRUE(load("?variant=media"));
  evaluate(*controller, "window.fixture.openChat()", nullptr);
  ASSERT_TRUE(spinUntil([&] { return evaluate(*controller, "window.__quvoR7.mediaItems().length").number == 4; }));
  const std::string line =
      "(function () { var s = document.querySelector('#quvo-r7-bar .quvo-r7-status');"
      " return s && !s.hidden && s.firstChild ? s.firstChild.textContent : ''; })()";
  evaluate(*controller, "window.__quvoR7.saveAllMedia(), true");
  ASSERT_TRUE(spinUntil([&] { return evaluate(*controller, line).text.rfind("Another Quvo is running", 0) == 0; }))
      << evaluate(*controller, line).text;
  EXPECT_TRUE(panels.folders.empty());

  holder.reset();  // the other Quvo quits
  ASSERT_TRUE(spinUntil([&] { return waiting.defaults.ownsStore(); }));
  EXPECT_TRUE(spinUntil([&] { return evaluate(*controller, line).text.empty(); }))
      << "the line stayed: " << evaluate(*controller, line).text;
}

// What the page tools of a run that ended without tidying left behind is cleared at the
// next start: parts in the folders they wrote into, the PDF maker's print files, the chat
// PDFs captured for the viewer, unfinished model files. Nothing else is touched, and
// nothing a living writer holds.
TEST_F(R7HostTest, LeftoversOfARunThatEndedWithoutTidyingAreClearedAtStart) {
  ASSERT_TRUE(load());
  // While a job runs, its folder is listed where the next start looks.
  ASSERT_EQ(begin("j")["ok"], true);
  ASSERT_TRUE(fs::exists(PartFiles::ledgerFile())) << "the folder is listed before a part can be there";
  EXPECT_NE(readFile(PartFiles::ledgerFile()).find("2f"), std::string::npos) << "the folder is not listed";
  ASSERT_EQ(ask(chunk("j", "half.mp4", 0, "QUJD", false))["ok"], true);
  ask({{"type", "r7-media-end"}, {"id", "j"}});
  EXPECT_TRUE(spinUntil([&] { return !fs::exists(PartFiles::ledgerFile()); })) << "a job that ended still lists its folder";

  // A run that ended in the middle of a job: its parts, its list, its private files.
  const std::string part = ".quvo-r7-" + std::string("0F3A9C2E-1B4D-4E5F-8A6B-7C8D9E0F1A2B") + ".part";
  std::ofstream(chosen / part) << "half a video";
  std::ofstream(chosen / ".quvo-r7-notes.part") << "the user's own";
  std::ofstream(chosen / "photo.jpg") << "a saved file";
  std::ofstream(outside / "target") << "elsewhere";
  const std::string linked = ".quvo-r7-" + std::string("1F3A9C2E-1B4D-4E5F-8A6B-7C8D9E0F1A2B") + ".part";
  fs::create_symlink(outside / "target", chosen / linked);
  // A part a living writer holds (a second Quvo's model download, say) is the writer's.
  std::string held;
  int heldFd = -1;
  const int chosenFd = ::open(chosen.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(PartFiles::createPart(chosenFd, held, heldFd), 0);
  ::close(chosenFd);
  std::string hex;
  for (unsigned char c : chosen.string()) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  fs::create_directories(PartFiles::ledgerFile().parent_path());
  std::ofstream(PartFiles::ledgerFile()) << "not hex\n" << hex << "\n";
  const auto print = WebDownloads::newPrivateFolder(PdfMaker::kPrintFolder);
  ASSERT_TRUE(print);
  std::ofstream(*print / "quvo-r7-chat.pdf") << "%PDF the chat";
  const auto captured = WebDownloads::newCaptureFile("Chat.pdf");
  ASSERT_TRUE(captured);
  const fs::path models = ModelStore::defaultFolder() / "c1" / "enar";
  fs::create_directories(models);
  std::ofstream(models / part) << "half a model";
  std::ofstream(models / "model.enar.bin") << "a whole model";

  R7Host::clearLeftovers();
  EXPECT_FALSE(fs::exists(chosen / part)) << "the part stayed";
  EXPECT_TRUE(fs::exists(chosen / held)) << "a part its writer holds went";
  EXPECT_TRUE(fs::exists(chosen / ".quvo-r7-notes.part")) << "a file of another name went";
  EXPECT_TRUE(fs::exists(chosen / "photo.jpg"));
  EXPECT_TRUE(fs::is_symlink(chosen / linked)) << "a link was followed or removed";
  EXPECT_EQ(readFile(outside / "target"), "elsewhere");
  EXPECT_FALSE(fs::exists(PartFiles::ledgerFile()));
  EXPECT_FALSE(fs::exists(*print)) << "the print files stayed";
  EXPECT_FALSE(fs::exists(*captured)) << "the captured chat PDF stayed";
  EXPECT_FALSE(fs::exists(models / part)) << "the unfinished model stayed";
  EXPECT_TRUE(fs::exists(models / "model.enar.bin"));
  ::close(heldFd);
  fs::remove_all(ModelStore::defaultFolder());
}

TEST(R7HostNames, ExtensionsComeFromTheSystemsTypes) {
  struct Case {
    std::optional<std::string> mime;
    std::string ext;
  };
  const std::vector<Case> cases = {
      {"image/jpeg", ".jpg"},         {"video/mp4", ".mp4"},         {"IMAGE/PNG", ".png"},
      {"video/mp4;codecs=avc1", ".mp4"}, {"application/pdf", ".pdf"}, {"image/svg+xml", ".svg"},
      {std::nullopt, ""},             {"", ""},                      {"nonsense/unknown-type", ""},
      {"../../etc/passwd", ""},       {"image/../../x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MediaSaver::ext(c.mime), c.ext) << c.mime.value_or("(none)");
  EXPECT_EQ(MediaSaver::stamp(0).size(), std::string("1970-01-01 00.00.00").size());
}

}  // namespace
}  // namespace quvo::test
