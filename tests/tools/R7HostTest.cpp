// The page-tools host on the stand-in page, in the real engine: the page's requests go
// through the real bridge and the answers come back through the page's channel.
#include "tools/R7Host.h"

#include "model/Bidi.h"
#include "model/L.h"
#include "platform/FileManager.h"
#include "tools/PdfMaker.h"
#include "tools/R7Sounds.h"

#include "support/RecordingPanels.h"
#include "support/TestHome.h"
#include "web/WebTestSupport.h"

#include <gtest/gtest.h>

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
  for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator(); ++it) {
    out.insert(fs::relative(it->path(), folder).string());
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

class R7HostTest : public ManualTime, public WebTest {
 protected:
  void SetUp() override {
    WebTest::SetUp();
    root = fs::path(testHome()) / ("r7-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(root);
    chosen = root / "chosen";
    fs::create_directories(chosen);
    outside = root / "outside";
    fs::create_directories(outside);
    panels.folder = chosen;
    controller = makeController(
        [this](const PageToolsSite& site) {
          auto made = std::make_unique<R7Host>(site, prefs, state, manualClock, panels, desktop, sounds);
          host = made.get();
          return made;
        },
        &panels);
  }
  void TearDown() override {
    controller.reset();
    fs::remove_all(root);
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

  static inline int serial = 0;
  RecordingPanels panels;
  RecordingFiles desktop;
  R7Sounds::CanberraDevice soundDevice;
  R7Sounds::Player sounds{soundDevice};
  R7Host* host = nullptr;
  fs::path root, chosen, outside;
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

TEST_F(R7HostTest, ChunksWithHostileFieldsAreRefusedAndNothingLandsOutsideTheFolder) {
  ASSERT_TRUE(load());
  ASSERT_EQ(begin("job"), (Json{{"id", "job"}, {"ok", true}, {"folder", chosen.string()}}));
  ASSERT_EQ(panels.folders.size(), 1u);
  EXPECT_NE(panels.folders[0].title.find("3"), std::string::npos) << "the panel names the count";
  struct Case {
    const char* what;
    Json body;
    Json answer;  // null: no answer expected for this piece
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
      {"a name that climbs out", chunk("job", "../../outside/evil.txt", 0, "QUJD", true), nullptr},
      {"a name of the wrong kind and a text for last",
       {{"type", "r7-media-chunk"}, {"id", "job"}, {"name", 5}, {"data", "QUJD"}, {"last", "yes"}},
       {{"id", "job"}, {"name", ""}, {"ok", false}, {"error", "invalid"}}},
  };
  for (const auto& c : cases) {
    if (c.answer.is_null()) {
      post(c.body);
      continue;
    }
    EXPECT_EQ(ask(c.body), c.answer) << c.what;
  }
  // The climbing name is saved inside the folder, under a name of one component.
  const Json climbed = Json::parse(evaluate(*controller,
      "JSON.stringify(window.__quvoR7.answers().filter(function(a){return a.name==='../../outside/evil.txt'})[0])").text);
  ASSERT_TRUE(climbed.is_object());
  EXPECT_EQ(climbed["ok"], true);
  EXPECT_EQ(fs::path(climbed["path"].get<std::string>()).parent_path(), chosen);
  EXPECT_TRUE(tree(outside).empty()) << "nothing is written outside the chosen folder";
  // Nothing of the refused pieces is in transfer.
  EXPECT_EQ(host->openParts(), 0u);

  // At most so many files in transfer at once.
  for (std::size_t i = 0; i < PageProtocol::Limit::openParts; ++i) post(chunk("job", "p" + std::to_string(i), 0, "QUJD", false));
  EXPECT_EQ(ask(chunk("job", "one-too-many", 0, "QUJD", false)),
            (Json{{"id", "job"}, {"name", "one-too-many"}, {"ok", false}, {"error", "too-large"}}));
  // The end closes every open part: only finished files stay.
  const Json end = ask({{"type", "r7-media-end"}, {"id", "job"}});
  EXPECT_EQ(end["saved"], 1);
  for (const auto& entry : tree(chosen)) EXPECT_EQ(entry.rfind(".quvo-r7-", 0), std::string::npos) << entry;
  EXPECT_EQ(host->job(), nullptr);
}

TEST_F(R7HostTest, FilesArriveInPiecesAndNeverReplaceWhatIsThere) {
  ASSERT_TRUE(load());
  ASSERT_EQ(begin("j")["ok"], true);
  std::ofstream(chosen / "photo.jpg") << "the user's own";
  post(chunk("j", "photo.jpg", nullptr, "data:image/jpeg;base64,QUJD", false));
  post(chunk("j", "photo.jpg", 1, "REVG", false));
  const Json saved = ask(chunk("j", "photo.jpg", 2, "R0g=", true));
  EXPECT_EQ(saved["file"], "photo 2.jpg");
  EXPECT_EQ(readFile(chosen / "photo 2.jpg"), "ABCDEFGH");
  EXPECT_EQ(readFile(chosen / "photo.jpg"), "the user's own");
  // No name: the time stamp and the extension of the type, its parameters set aside.
  const Json stamped = ask(chunk("j", "", 0, "QUJD", true, "video/mp4; codecs=\"avc1\""));
  EXPECT_EQ(stamped["file"], "WhatsApp " + R7Host::stamp(manualClock.now()) + ".mp4");
  const Json again = ask(chunk("j", "", 0, "QUJD", true, "video/mp4"));
  EXPECT_EQ(again["file"], "WhatsApp " + R7Host::stamp(manualClock.now()) + " 2.mp4");
  EXPECT_EQ(ask({{"type", "r7-media-end"}, {"id", "j"}}),
            (Json{{"id", "j"}, {"ok", true}, {"folder", chosen.string()}, {"saved", 3}}));
}

TEST_F(R7HostTest, TheWatchdogEndsAnIdleJobAndAClosedPanelStartsNone) {
  ASSERT_TRUE(load());
  ASSERT_EQ(begin("w")["ok"], true);
  post(chunk("w", "slow.bin", 0, "QUJD", false));
  ASSERT_TRUE(spinUntil([&] { return host->openParts() == 1; }));
  manualClock.advance(R7Host::kJobIdleSeconds - 60);
  EXPECT_NE(host->job(), nullptr) << "still within its idle time";
  manualClock.advance(90);
  EXPECT_EQ(host->job(), nullptr);
  EXPECT_FALSE(host->watchdogRunning());
  EXPECT_TRUE(tree(chosen).empty()) << "the unfinished part went with the job";
  EXPECT_EQ(ask(chunk("w", "slow.bin", 1, "QUJD", true))["error"], "no-job");

  panels.folder.reset();
  EXPECT_EQ(begin("c"), (Json{{"id", "c"}, {"ok", false}, {"cancelled", true}}));
  EXPECT_EQ(host->job(), nullptr);
}

TEST_F(R7HostTest, OpenFolderOpensOnlyKnownFoldersAndNeverFollowsALink) {
  ASSERT_TRUE(load());
  ASSERT_EQ(begin("f")["ok"], true);
  const Json file = ask(chunk("f", "doc.pdf", 0, "QUJD", true));
  fs::create_directory_symlink(outside, chosen / "link");
  struct Case {
    std::string path;
    std::vector<std::string> opened, revealed;
  };
  const std::vector<Case> cases = {
      {chosen.string(), {chosen.string()}, {}},
      {chosen.string() + "/", {chosen.string()}, {}},
      {file["path"].get<std::string>(), {}, {file["path"].get<std::string>()}},
      {outside.string(), {}, {}},
      {(chosen / ".." / "outside").string(), {}, {}},
      {"chosen", {}, {}},
      {(chosen / "link").string(), {}, {}},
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
  // A desktop where nothing opens folders: "Show in Files" says where the files are.
  desktop.opens = false;
  post({{"type", "r7-open-folder"}, {"path", chosen.string()}});
  ask({{"type", "r7-media-end"}, {"id", "marker"}});
  ASSERT_TRUE(state.toast().has_value());
  EXPECT_EQ(state.toast()->text,
            L::fill(L::t("No file manager could show the folder. The files are in {}"), {Bidi::leftToRight(chosen.string())}));
  // Nor a saved file: its folder is named.
  state.toast = std::nullopt;
  post({{"type", "r7-open-folder"}, {"path", file["path"]}});
  ask({{"type", "r7-media-end"}, {"id", "marker"}});
  ASSERT_TRUE(state.toast().has_value()) << "the file's reveal went without a word";
  EXPECT_EQ(state.toast()->text, L::fill(L::t("No file manager could show the file. It is in {}"), {Bidi::leftToRight(chosen.string())}));
}

TEST_F(R7HostTest, SaveAllMediaOfAChatSavesEachFileOnceBesideWhatIsThere) {
  ASSERT_TRUE(load("?variant=media"));
  evaluate(*controller, "window.fixture.openChat()", nullptr);
  // The full pictures replace their previews once "downloaded".
  ASSERT_TRUE(spinUntil([&] {
    return evaluate(*controller, "window.__quvoR7.mediaItems().length").number == 4;
  }));
  std::ofstream(chosen / "report.pdf") << "kept";
  evaluate(*controller, "window.__quvoR7.saveAllMedia(), true");
  ASSERT_TRUE(spinUntil([&] {
    return evaluate(*controller, "window.__quvoR7.answers().some(function(a){return 'saved' in a})").boolean;
  }));
  const Json end = Json::parse(
      evaluate(*controller, "JSON.stringify(window.__quvoR7.answers().filter(function(a){return 'saved' in a})[0])").text);
  EXPECT_EQ(end["saved"], 4);
  const std::string stamp = R7Host::stamp(manualClock.now());
  EXPECT_EQ(tree(chosen), (std::set<std::string>{"report.pdf", "report 2.pdf", "WhatsApp " + stamp + ".svg",
                                                 "WhatsApp " + stamp + " 2.svg", "WhatsApp " + stamp + ".mp4"}));
  EXPECT_EQ(readFile(chosen / "report.pdf"), "kept");
  EXPECT_EQ(readFile(chosen / "report 2.pdf"), "%PDF-1.4 stand-in document");
  EXPECT_TRUE(evaluate(*controller, "document.querySelector('#quvo-r7-bar .quvo-r7-link') !== null").boolean)
      << "the page offers to show the folder";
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
  const std::string stamp = R7Host::stamp(manualClock.now());
  struct Case {
    const char* fault;
    std::function<void()> run;
  };
  const std::vector<Case> cases = {
      {"a MIME type of 28,000 characters brought the program down", [&] {
         ASSERT_EQ(begin("m")["ok"], true);
         const Json answer = ask(chunk("m", "a.bin", 0, "QUJD", true, std::string(28000, 'a') + "/x"));
         EXPECT_EQ(answer["error"], "too-large");
         EXPECT_EQ(R7Host::ext(std::string(28000, 'a') + "/x"), "");
         EXPECT_EQ(ask({{"type", "r7-media-end"}, {"id", "m"}})["ok"], true) << "the host still answers";
       }},
      {"a piece numbered by a text threw away the pieces before it, and the cut file was reported saved", [&] {
         ASSERT_EQ(begin("s")["ok"], true);
         post(chunk("s", "clip.mp4", 0, "QUJD", false));
         EXPECT_EQ(ask(chunk("s", "clip.mp4", "1", "REVG", false))["error"], "invalid");
         // The file's earlier pieces went with the refused one: the rest cannot make a file.
         EXPECT_EQ(ask(chunk("s", "clip.mp4", 2, "R0g=", true))["error"], "no-start");
         // A piece that skips one is refused too.
         post(chunk("s", "other.mp4", 0, "QUJD", false));
         EXPECT_EQ(ask(chunk("s", "other.mp4", 2, "R0g=", true))["error"], "order");
         EXPECT_EQ(ask({{"type", "r7-media-end"}, {"id", "s"}})["saved"], 0);
         EXPECT_TRUE(tree(chosen).empty()) << "a cut file was saved";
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
      {"an embedded NUL opened the parent of a known folder", [&] {
         ASSERT_EQ(begin("z")["ok"], true);
         ask({{"type", "r7-media-end"}, {"id", "z"}});
         desktop.opened.clear();
         desktop.revealed.clear();
         post({{"type", "r7-open-folder"}, {"path", chosen.string() + std::string("\0/..", 4)}});
         post({{"type", "r7-open-folder"}, {"path", root.string() + std::string("\0/chosen", 8)}});
         ask({{"type", "r7-media-end"}, {"id", "marker"}});
         EXPECT_TRUE(desktop.opened.empty() && desktop.revealed.empty());
       }},
      {"a replaced media request left an empty folder named after the chat in Downloads; fifty requests opened fifty panels",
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
         EXPECT_TRUE(fs::is_directory(proposed)) << "the panel starts in the chat's folder";
         // The one panel closes unanswered when the lock comes: the page hears it was
         // cancelled, and the empty folder made for it goes with it.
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
         EXPECT_FALSE(fs::exists(proposed)) << "the empty proposed folder stayed";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    c.run();
  }
}

// What the page tools of a run that ended without tidying left behind is cleared at the
// next start: parts of media files in the folders the jobs wrote into, the PDF maker's print
// files and the chat PDFs captured for the viewer. Nothing else is touched.
TEST_F(R7HostTest, LeftoversOfARunThatEndedWithoutTidyingAreClearedAtStart) {
  ASSERT_TRUE(load());
  // While a job runs, its folder is listed where the next start looks.
  ASSERT_EQ(begin("j")["ok"], true);
  post(chunk("j", "half.mp4", 0, "QUJD", false));
  ASSERT_TRUE(spinUntil([&] { return host->openParts() == 1; }, 5));
  ASSERT_TRUE(fs::exists(R7Host::partFoldersFile()));
  EXPECT_NE(readFile(R7Host::partFoldersFile()).find("2f"), std::string::npos) << "the folder is not listed";
  ask({{"type", "r7-media-end"}, {"id", "j"}});
  EXPECT_FALSE(fs::exists(R7Host::partFoldersFile())) << "a job that ended still lists its folder";

  // A run that ended in the middle of a job: its parts, its list, its private files.
  const std::string part = ".quvo-r7-" + std::string("0F3A9C2E-1B4D-4E5F-8A6B-7C8D9E0F1A2B") + ".part";
  std::ofstream(chosen / part) << "half a video";
  std::ofstream(chosen / ".quvo-r7-notes.part") << "the user's own";
  std::ofstream(chosen / "photo.jpg") << "a saved file";
  std::ofstream(outside / "target") << "elsewhere";
  const std::string linked = ".quvo-r7-" + std::string("1F3A9C2E-1B4D-4E5F-8A6B-7C8D9E0F1A2B") + ".part";
  fs::create_symlink(outside / "target", chosen / linked);
  std::string hex;
  for (unsigned char c : chosen.string()) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  fs::create_directories(R7Host::partFoldersFile().parent_path());
  std::ofstream(R7Host::partFoldersFile()) << "not hex\n" << hex << "\n";
  const auto print = WebDownloads::newPrivateFolder(PdfMaker::kPrintFolder);
  ASSERT_TRUE(print);
  std::ofstream(*print / "quvo-r7-chat.pdf") << "%PDF the chat";
  const auto captured = WebDownloads::newCaptureFile("Chat.pdf");
  ASSERT_TRUE(captured);

  R7Host::clearLeftovers();
  EXPECT_FALSE(fs::exists(chosen / part)) << "the part stayed";
  EXPECT_TRUE(fs::exists(chosen / ".quvo-r7-notes.part")) << "a file of another name went";
  EXPECT_TRUE(fs::exists(chosen / "photo.jpg"));
  EXPECT_TRUE(fs::is_symlink(chosen / linked)) << "a link was followed or removed";
  EXPECT_EQ(readFile(outside / "target"), "elsewhere");
  EXPECT_FALSE(fs::exists(R7Host::partFoldersFile()));
  EXPECT_FALSE(fs::exists(*print)) << "the print files stayed";
  EXPECT_FALSE(fs::exists(*captured)) << "the captured chat PDF stayed";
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
  for (const auto& c : cases) EXPECT_EQ(R7Host::ext(c.mime), c.ext) << c.mime.value_or("(none)");
  EXPECT_EQ(R7Host::stamp(0).size(), std::string("1970-01-01 00.00.00").size());
}

}  // namespace
}  // namespace quvo::test
