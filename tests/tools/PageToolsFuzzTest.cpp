// The page tools' edge under hostile input, through the real bridge: random requests of
// every type, with fields missing, mistyped, oversized or broken, posted from the page the
// way the page tools post, while the lock comes and goes. Nothing may crash, and every
// request that waits for an answer must get one.
#include "tools/PdfExports.h"
#include "tools/R7Host.h"
#include "tools/R7Sounds.h"

#include "platform/FileManager.h"
#include "support/RecordingPanels.h"
#include "support/TestHome.h"
#include "web/WebTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <random>

namespace quvo::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Put in a text, it stands for a lone UTF-16 surrogate, which JSON text can carry as an
// escape and the page's strings can hold, but no UTF-8 text on this side can.
constexpr const char* kLone = "@LONE@";
// A text of so many characters, made in the page rather than sent there.
Json repeated(std::size_t count) { return Json{{"@repeat", count}}; }

class PageToolsFuzz : public ManualTime, public WebTest {
 protected:
  PageToolsFuzz() : WebTest(manualClock) {}
  void SetUp() override {
    WebTest::SetUp();
    folder = fs::path(testHome()) / ("fuzz-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    panels.folder = folder;
    panels.saveAs.reset();  // every save panel is closed: nothing renders
    exports = std::make_unique<PdfExports>(prefs, state, manualClock, panels);
    controller = makeController(
        [this](const PageToolsSite& site) {
          auto made = std::make_unique<R7Host>(site, prefs, state, manualClock, panels, files, sounds, exports.get());
          host = made.get();
          return made;
        },
        &panels);
  }
  void TearDown() override {
    controller.reset();
    exports.reset();
    fs::remove_all(folder);
  }

  RecordingPanels panels;
  // The desktop's own file manager and sound device, as the program has them.
  DesktopFileManager files;
  R7Sounds::CanberraDevice soundDevice;
  R7Sounds::Player sounds{soundDevice};
  fs::path folder;
  std::unique_ptr<PdfExports> exports;
  std::unique_ptr<WebController> controller;
  R7Host* host = nullptr;
};

TEST_F(PageToolsFuzz, EveryRequestThatWaitsIsAnsweredAndNothingCrashes) {
  ASSERT_TRUE(loadAndWait(*controller));
  ASSERT_TRUE(spinUntil([&] { return evaluate(*controller, "typeof window.__quvoR7 === 'object'").boolean; }, 10));
  // Every answer the page hears, kept whole (the page tools keep only their latest).
  evaluate(*controller,
           "window.__heard = []; window.__quvoChannel.on(window.__quvoProtocol.call.toolsReply, function (a) {"
           " window.__heard.push(a); return window.__quvoR7.reply(a); }); true");

  std::mt19937 random(20261217);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const std::vector<std::string> types = {"r7-pdf", "r7-media-begin", "r7-media-chunk", "r7-media-end",
                                          "r7-translate", "r7-open-folder", "r7-play-sound", "r7-hide-state"};
  const std::vector<std::string> fields = {"fileName", "html", "chat", "count", "name", "seq", "data",
                                           "last", "mime", "path", "texts", "to", "from", "list", "chat", "screen"};
  // Values of every kind, small and huge, and texts the way pages break them.
  std::function<Json(int)> value = [&](int depth) -> Json {
    switch (pick(depth > 1 ? 12 : 14)) {
      case 0: return nullptr;
      case 1: return pick(2) == 1;
      case 2: return std::uniform_real_distribution<double>(-1e18, 1e18)(random);
      case 3: return static_cast<long long>(pick(5)) - 1;
      case 4: return "QUJD";
      case 5: return "data:image/png;base64,QUJDREVG";
      case 6: return std::string("a\0b/../..", 9);
      case 7: return std::string("caf\xC3 \xFF");
      case 8: return std::string("x") + kLone + "y";
      case 9: return std::string(pick(2) ? 300 : 28000, 'a');
      case 10:
        if (pick(8) != 0) return "short";
        return repeated(pick(2) ? PageProtocol::Limit::html + 1 : PageProtocol::Limit::chunkBytes * 2);
      case 11: return "image/jpeg; codecs=\"x\"";
      case 12: {
        Json list = Json::array();
        for (std::size_t i = pick(5); i > 0; --i) list.push_back(value(depth + 1));
        return list;
      }
      default: {
        Json object = Json::object();
        for (std::size_t i = pick(4); i > 0; --i) object[fields[pick(fields.size())]] = value(depth + 1);
        return object;
      }
    }
  };

  std::map<std::string, int> waiting;  // answers each id must have at least
  int request = 0;
  for (int batch = 0; batch < 12; ++batch) {
    // The lock comes and goes between batches: requests under it are answered too.
    state.locked = batch % 4 == 3;
    Json bodies = Json::array();
    for (int i = 0; i < 60; ++i) {
      Json body = Json::object();
      body["type"] = types[pick(types.size())];
      // Mostly a fresh id of its own; sometimes a job's, a number, or none that can be echoed.
      const std::string id = "f" + std::to_string(++request);
      switch (pick(8)) {
        case 0: body["id"] = "job"; break;
        case 1: body["id"] = request; break;
        case 2: body["id"] = Json::array({id}); break;
        default: body["id"] = id; break;
      }
      for (std::size_t k = pick(6); k > 0; --k) body[fields[pick(fields.size())]] = value(0);
      // What this side makes of it: a request that waits is counted under the id its answer
      // echoes. Bytes that are not UTF-8 reach the page as U+FFFD, as does a page's broken
      // character here; a huge text arrives whole.
      std::string text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
      for (std::size_t at; (at = text.find(kLone)) != std::string::npos;) text.replace(at, 6, "\xEF\xBF\xBD");
      Json seen = Json::parse(text);
      for (auto& [key, field] : seen.items()) {
        if (field.is_object() && field.contains("@repeat")) {
          field = std::string(std::min<std::size_t>(field["@repeat"].get<std::size_t>(), 17000000), 'x');
        }
      }
      std::optional<PageMessage> parsed = PageProtocol::parse(seen);
      if (parsed) {
        if (const auto* tools = std::get_if<ToolsRequest>(&*parsed); tools && PageProtocol::expectsAnswer(*tools)) {
          waiting[PageProtocol::failure(*tools, "")->at("id").get<std::string>()] += 1;
        }
      }
      bodies.push_back(body);
    }
    // Posted from the page's program world, as the page tools post: lone surrogates and huge
    // texts are made there.
    std::string text = bodies.dump(-1, ' ', false, Json::error_handler_t::replace);
    for (std::size_t at; (at = text.find(kLone)) != std::string::npos;) text.replace(at, 6, "\\ud800");
    const PageAnswer posted = evaluate(
        *controller,
        "(function(list){list.forEach(function(body){Object.keys(body).forEach(function(k){var v=body[k];"
        "if(v&&typeof v==='object'&&typeof v['@repeat']==='number')body[k]='x'.repeat(v['@repeat']);});"
        "window.webkit.messageHandlers.quvo.postMessage(body);});return list.length;})(" + text + ")");
    ASSERT_EQ(posted.number, 60) << "batch " << batch << ": " << posted.text;
  }
  state.locked = false;
  // A message too long to be read whole: only its type and id are read, and it is refused.
  evaluate(*controller, "window.webkit.messageHandlers.quvo.postMessage({type: 'r7-pdf', id: 'huge', html: 'x'.repeat(" +
                            std::to_string(PageProtocol::Limit::messageBytes + 1) + ")}); true");
  waiting["huge"] += 1;

  // Every id that waits hears at least as many answers as it sent requests that wait.
  auto heard = [&] {
    const PageAnswer answer = evaluate(*controller, "JSON.stringify(window.__heard.map(function(a){return a.id}))");
    std::map<std::string, int> counts;
    if (!answer.isText()) return counts;
    for (const auto& id : Json::parse(answer.text)) counts[id.is_string() ? id.get<std::string>() : "?"] += 1;
    return counts;
  };
  std::map<std::string, int> counts;
  const bool all = spinUntil(
      [&] {
        counts = heard();
        for (const auto& [id, n] : waiting) {
          if (counts[id] < n) return false;
        }
        return true;
      },
      60);
  for (const auto& [id, n] : waiting) EXPECT_GE(counts[id], n) << "request " << id << " was never answered";
  EXPECT_TRUE(all);
  EXPECT_GT(waiting.size(), 100u) << "the fuzz hardly tried";
  // The page tools still work after all that.
  evaluate(*controller, "window.webkit.messageHandlers.quvo.postMessage({type:'r7-media-end', id:'last'}); true");
  EXPECT_TRUE(spinUntil([&] { return heard()["last"] == 1; }, 10));
}

}  // namespace
}  // namespace quvo::test
