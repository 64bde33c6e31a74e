// The translator page host: the real page starting the real engine, and the message
// protocol on small fixture pages (progress, final answers, no ready word, time-out,
// numeric ids, a dying page process).
#include "tools/TranslatorPage.h"

#include "tools/ModelStore.h"

#include "support/ManualClock.h"
#include "support/TestHome.h"
#include "support/ui/FixtureServer.h"
#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <map>

namespace quvo {
namespace {

using json = nlohmann::json;
using test::spinUntil;

// The callback from sink() holds a pointer to this object, so an Answers must stay alive and in
// place for as long as the page can still answer the request.
struct Answers {
  std::vector<json> all;
  std::function<void(const json&)> sink() {
    return [this](const json& a) { all.push_back(a); };
  }
  // The presence of "ok" marks the final answer, not its value: a refusal with ok set to false
  // ends the wait just as a success does, while progress reports carry no such key.
  bool final() const {
    for (const json& a : all)
      if (a.contains("ok")) return true;
    return false;
  }
};

// A page whose translate(req) does what the first text says.
constexpr const char* kFixtureScript = R"JS(
const post = (m) => window.webkit.messageHandlers.quvoTranslator.postMessage(m);
window.quvoTranslator = {
  translate(req) {
    const what = req.texts[0];
    if (what === 'progress-then-final') {
      post({id: req.id, progress: 0.5});
      post({id: req.id, progress: 1, phase: 'load'});
      setTimeout(() => { post({id: req.id, texts: ['done']}); post({id: req.id, texts: ['late']}); }, 0);
      return null;
    }
    if (what === 'as-text') { post(JSON.stringify({id: req.id, texts: ['from text']})); return null; }
    if (what === 'numeric-id') { post({id: Number(req.id), texts: ['numbered']}); return null; }
    if (what === 'no-ok') return {texts: ['fine']};
    if (what === 'error-only') return {error: 'boom'};
    if (what === 'extra-keys') return {ok: true, texts: [], type: 'x', froms: ['es'], id: 'other', from: 'es'};
    if (what === 'throws') throw new Error('broken page');
    if (what === 'rejects') return Promise.reject(new Error('rejected page'));
    if (what === 'echo') return {ok: true, texts: req.texts, to: req.to, hasFrom: 'from' in req};
    return null;
  },
};
)JS";

// The ready word is appended after the script has defined window.quvoTranslator, so by the time it
// is posted translate() can be called. The returned source keeps its own copy of the script, since
// it is asked for files after this function has returned.
TranslatorPage::Source fixturePage(bool sayReady) {
  std::string script = kFixtureScript;
  if (sayReady) script += "post({type: 't-ready'});\n";
  return [script](const std::string& path) -> std::optional<TranslatorPage::File> {
    if (path == "index.html")
      return TranslatorPage::File{"<!DOCTYPE html><html><head><script src=\"page.js\"></script></head></html>",
                                  "text/html"};
    if (path == "page.js") return TranslatorPage::File{script, "text/javascript"};
    return std::nullopt;
  };
}

class TranslatorPageTest : public ::testing::Test {
 protected:
  void SetUp() override { test::ensureGtk(); }
  // Tests move time by hand through this clock, so the waits of the page host can be checked to
  // the half second without sitting through them.
  test::ManualClock clock;
};

// The real page with the engine the set-up fetched: the worker starts (its wasm served with
// its MIME type, the worker from the page's own origin) and the page says it is ready.
TEST_F(TranslatorPageTest, RealPageStartsTheEngineAndSaysReady) {
  ASSERT_TRUE(TranslatorPage::programFile("engine/bergamot-translator-worker.wasm"))
      << "the engine is missing: run scripts/setup.sh";
  TranslatorPage page(clock);
  // No models are known here, so a request ends with "pair" once the page has asked for them.
  page.setFetch([](const std::string& path, TranslatorPage::Reply reply) {
    // Just the pair list is answered, with an empty JSON array. For another path the reply is left
    // uncalled and false says so.
    if (path != "models/pairs") return false;
    reply(TranslatorPage::File{"[]", "application/json"}, {});
    return true;
  });
  Answers answers;
  // The request is handed over before the page is ready, so it also shows that a waiting request
  // is kept and goes out once the ready word has come.
  page.translate("1", {"hola"}, "en", std::string("es"), answers.sink());
  // The manual clock never reaches the 8 s fall-back: only the page's own word makes it ready.
  ASSERT_TRUE(spinUntil([&] { return page.ready(); }));
  ASSERT_TRUE(spinUntil([&] { return answers.final(); }));
  // A single answer means that no progress was reported before the refusal. The language given as
  // the source comes back under "from".
  ASSERT_EQ(answers.all.size(), 1u);
  EXPECT_EQ(answers.all[0], (json{{"id", "1"}, {"ok", false}, {"error", "pair"}, {"from", "es"}}));
}

// Models the page asks for arrive from the fixture server through the store, with the
// download's progress reported to the request, then the load.
TEST_F(TranslatorPageTest, RealPageReportsAModelDownload) {
  ASSERT_TRUE(TranslatorPage::programFile("engine/bergamot-translator-worker.wasm"))
      << "the engine is missing: run scripts/setup.sh";
  test::FixtureServer server(std::filesystem::path(QUVO_FIXTURES) / "webclient", true);
  ModelStore::Registry registry;
  registry.commit = "c";
  // The {file} part stands for a file's name: a file named in the registry as "x.gz" is fetched
  // from /m/x.gz, which is the form of the routes set up below.
  registry.urlTemplate = server.url() + "m/{file}";
  // The model file is 262144 equal bytes, packed in memory with gzip because the registry names
  // its files with a .gz ending. The level -1 is zlib's default.
  std::string body(256 * 1024, 'x');
  GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, -1);
  GOutputStream* memory = g_memory_output_stream_new_resizable();
  GOutputStream* stream = g_converter_output_stream_new(memory, G_CONVERTER(compressor));
  g_output_stream_write_all(stream, body.data(), body.size(), nullptr, nullptr, nullptr);
  // Closing writes the last compressed block and the gzip trailer into the memory stream. If the
  // bytes were copied before this, the file would be cut short.
  g_output_stream_close(stream, nullptr, nullptr);
  // The length is passed explicitly because compressed data may contain zero bytes. The copy has
  // to be made before the memory stream is released, as the stream owns the buffer.
  std::string packed(static_cast<const char*>(g_memory_output_stream_get_data(G_MEMORY_OUTPUT_STREAM(memory))),
                     g_memory_output_stream_get_data_size(G_MEMORY_OUTPUT_STREAM(memory)));
  g_object_unref(stream);
  g_object_unref(memory);
  g_object_unref(compressor);
  gchar* sha = g_compute_checksum_for_string(G_CHECKSUM_SHA256, packed.data(), static_cast<gssize>(packed.size()));
  // The kinds share the same bytes, so one size and one checksum serve them all. Both describe the
  // packed file, not the 262144 bytes inside it. The key "esen" is the source language followed by
  // the target, matching the request from es to en further down.
  for (const char* kind : ModelStore::kKinds) {
    registry.pairs["esen"][kind] = {std::string(kind) + ".gz", packed.size(), sha};
    server.route(std::string("/m/") + kind + ".gz", [packed](const test::FixtureServer::Request&) {
      test::FixtureServer::Response r;
      r.contentType = "application/octet-stream";
      r.body = packed;
      return r;
    });
  }
  g_free(sha);
  std::filesystem::path folder = test::testHome() / "page-models";
  // A model left by an earlier run could make the download unnecessary, and the progress expected
  // below would then not come.
  std::filesystem::remove_all(folder);
  // The store is declared before the page that is served from it, so it is destroyed after it.
  ModelStore store(registry, folder);
  TranslatorPage page(clock);
  page.serveModels(store);
  Answers answers;
  page.translate("9", {"hola"}, "en", std::string("es"), answers.sink());
  ASSERT_TRUE(spinUntil([&] { return answers.final(); }));
  // The least that can come is one download report, the load report and the final answer. The load
  // report is therefore looked for in the last place but one.
  ASSERT_GE(answers.all.size(), 3u);
  EXPECT_EQ(answers.all.front()["phase"], "download");
  EXPECT_EQ(answers.all.front()["pair"], "esen") << "progress names the model that is on its way";
  EXPECT_EQ(answers.all[answers.all.size() - 2], (json{{"id", "9"}, {"progress", 1}, {"phase", "load"}, {"pair", "esen"}}));
  // Reported per whole percent, not per piece of the files.
  EXPECT_LE(answers.all.size(), 103u);
  // These are not real models: the engine refuses them, and the request still gets its answer.
  EXPECT_EQ(answers.all.back()["ok"], false);
  // The refusal by the engine does not undo the download: the store still has the pair.
  EXPECT_TRUE(store.has("esen"));
  std::filesystem::remove_all(folder);
}

TEST_F(TranslatorPageTest, ProgressAndFinalAnswers) {
  struct Case {
    const char* text;
    std::vector<json> expected;
  };
  // The host completes and trims what the page sends. A progress report without a phase becomes
  // "download", texts without "ok" count as success and an error without it as failure. "type" and
  // "froms" are removed, and the request's own id replaces the "other" sent by the page. In the
  // echo case the empty source language is left out of the request, so hasFrom is false.
  const std::vector<Case> cases = {
      {"progress-then-final",
       {json{{"id", "r"}, {"progress", 0.5}, {"phase", "download"}},
        json{{"id", "r"}, {"progress", 1}, {"phase", "load"}}, json{{"id", "r"}, {"texts", {"done"}}, {"ok", true}}}},
      {"as-text", {json{{"id", "r"}, {"texts", {"from text"}}, {"ok", true}}}},
      {"no-ok", {json{{"id", "r"}, {"texts", {"fine"}}, {"ok", true}}}},
      {"error-only", {json{{"id", "r"}, {"error", "boom"}, {"ok", false}}}},
      {"extra-keys", {json{{"id", "r"}, {"ok", true}, {"texts", json::array()}, {"from", "es"}}}},
      {"echo", {json{{"id", "r"}, {"ok", true}, {"texts", {"echo", "b"}}, {"to", "ar"}, {"hasFrom", false}}}},
  };
  // One page serves all the cases under the same id "r", so an id must be free for use again once
  // its final answer has been given.
  TranslatorPage page(clock, fixturePage(true));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Answers answers;
    page.translate("r", {c.text, "b"}, "ar", std::string(), answers.sink());
    ASSERT_TRUE(spinUntil([&] { return answers.final(); }));
    // Anything the page says after the final answer is dropped.
    test::spinFor(0.2);
    EXPECT_EQ(answers.all, c.expected);
  }
}

TEST_F(TranslatorPageTest, NumericIdsAndPageFailures) {
  struct Case {
    const char* text;
    std::string id;
    bool ok;
    std::string errorPart;
  };
  // The first case posts the id as the number 12, and the answer must still find its request and
  // carry the string "12". The other two fail inside translate(), once by a thrown error and once
  // by a rejected promise.
  const std::vector<Case> cases = {
      {"numeric-id", "12", true, ""},
      {"throws", "7", false, "broken page"},
      {"rejects", "8", false, "rejected page"},
  };
  TranslatorPage page(clock, fixturePage(true));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Answers answers;
    page.translate(c.id, {c.text}, "en", std::nullopt, answers.sink());
    ASSERT_TRUE(spinUntil([&] { return answers.final(); }));
    ASSERT_EQ(answers.all.size(), 1u);
    EXPECT_EQ(answers.all[0]["id"], c.id);
    EXPECT_EQ(answers.all[0]["ok"], c.ok);
    // The error is searched for the message instead of being compared whole, so text around it
    // does not matter.
    if (!c.ok) {
      EXPECT_NE(answers.all[0]["error"].get<std::string>().find(c.errorPart), std::string::npos);
    }
  }
}

TEST_F(TranslatorPageTest, WithoutTheReadyWordRequestsGoEightSecondsAfterTheLoad) {
  TranslatorPage page(clock, fixturePage(false));
  Answers answers;
  page.translate("a", {"no-ok"}, "en", std::nullopt, answers.sink());
  // The load has only been asked for: the wait counts from its end.
  ASSERT_NE(page.view(), nullptr);
  bool loaded = false;
  // The plus sign turns the lambda into a plain function pointer, which G_CALLBACK needs. The flag
  // therefore travels as the data pointer and not as a capture.
  const gulong hook = g_signal_connect(
      page.view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
      }),
      &loaded);
  const auto came = test::waitFor("the page's load to finish", [&] { return loaded; });
  // The handler points at a local variable, so it is disconnected before the assertion, which
  // would leave the function on failure with the handler still attached.
  g_signal_handler_disconnect(page.view(), hook);
  ASSERT_TRUE(came);
  // Half a second short of the limit nothing may have been sent; the spinning gives an early
  // answer the chance to show itself. The second step of 0.5 reaches the limit exactly, and
  // ready() is true without the main loop running in between.
  clock.advance(TranslatorPage::kReadyFallbackSeconds - 0.5);
  test::spinFor(0.3);
  EXPECT_TRUE(answers.all.empty());
  clock.advance(0.5);
  EXPECT_TRUE(page.ready());
  ASSERT_TRUE(spinUntil([&] { return answers.final(); }));
  EXPECT_EQ(answers.all.back()["texts"], json({"fine"}));
}

TEST_F(TranslatorPageTest, ARequestNobodyAnswersTimesOut) {
  TranslatorPage page(clock, fixturePage(true));
  Answers answers;
  // The fixture has no branch for this text, so its translate() returns null and posts nothing.
  page.translate("slow", {"nothing"}, "en", std::nullopt, answers.sink());
  ASSERT_TRUE(spinUntil([&] { return page.ready(); }));
  test::spinFor(0.3);
  // One second before the limit there is no answer yet. The last second brings it from within
  // advance() itself, as the main loop does not run before the check.
  clock.advance(TranslatorPage::kTimeoutSeconds - 1);
  EXPECT_TRUE(answers.all.empty());
  clock.advance(1);
  ASSERT_EQ(answers.all.size(), 1u);
  EXPECT_EQ(answers.all[0], (json{{"id", "slow"}, {"ok", false}, {"error", "timeout"}}));
}

TEST_F(TranslatorPageTest, ADyingPageAnswersUnavailableAndLoadsAgain) {
  TranslatorPage page(clock, fixturePage(true));
  Answers first;
  page.translate("w", {"nothing"}, "en", std::nullopt, first.sink());
  ASSERT_TRUE(spinUntil([&] { return page.ready(); }));
  test::spinFor(0.3);
  // The request is still open when the page's process ends. It gets its answer at that point
  // instead of waiting for the time-out, and the view is given up.
  webkit_web_view_terminate_web_process(page.view());
  ASSERT_TRUE(spinUntil([&] { return first.final(); }));
  EXPECT_EQ(first.all, std::vector<json>{(json{{"id", "w"}, {"ok", false}, {"error", "unavailable"}})});
  EXPECT_EQ(page.view(), nullptr);

  Answers second;
  // The same host object builds a new view for the next request, so the loss of a process costs
  // the open requests but not later ones.
  page.translate("x", {"no-ok"}, "en", std::nullopt, second.sink());
  ASSERT_TRUE(spinUntil([&] { return second.final(); }));
  EXPECT_EQ(second.all.back()["texts"], json({"fine"}));
}

TEST_F(TranslatorPageTest, AnswersAtOnceWithoutAPageOrTexts) {
  Answers missing;
  // This source has no file to offer, not even index.html. The answer is there when translate()
  // returns, and no view has been made.
  TranslatorPage none(clock, [](const std::string&) { return std::nullopt; });
  none.translate("m", {"hi"}, "ar", std::nullopt, missing.sink());
  EXPECT_EQ(missing.all, std::vector<json>{(json{{"id", "m"}, {"ok", false}, {"error", "unavailable"}})});
  EXPECT_EQ(none.view(), nullptr);

  Answers empty;
  TranslatorPage page(clock, fixturePage(true));
  // With no texts there is nothing to translate, so the request succeeds with an empty list, keeps
  // its "from" and does not start a page.
  page.translate("e", {}, "ar", std::string("es"), empty.sink());
  EXPECT_EQ(empty.all, std::vector<json>{(json{{"id", "e"}, {"ok", true}, {"texts", json::array()}, {"from", "es"}})});
  EXPECT_EQ(page.view(), nullptr);
}

TEST(TranslatorPageMessages, ReadsPageMessages) {
  struct Case {
    json in;
    std::optional<json> out;
    bool final;
  };
  // The result pairs the cleaned message with a flag for a final one. A numeric id becomes a
  // string, and a message may also arrive as text holding JSON. "ok" is not added at this stage:
  // texts or an error alone already make a message final. Text that is not JSON, an array, a
  // missing id and an id that is neither string nor number give no result.
  const std::vector<Case> cases = {
      {json{{"id", 12}, {"texts", {"a"}}}, json{{"id", "12"}, {"texts", {"a"}}}, true},
      {json{{"id", "p"}, {"progress", 0.2}}, json{{"id", "p"}, {"progress", 0.2}, {"phase", "download"}}, false},
      {json{{"id", "p"}, {"progress", 1}, {"phase", "load"}}, json{{"id", "p"}, {"progress", 1}, {"phase", "load"}},
       false},
      {json{{"id", "e"}, {"error", "x"}, {"type", "t"}, {"froms", {"es"}}}, json{{"id", "e"}, {"error", "x"}}, true},
      {json("{\"id\": \"s\", \"ok\": true}"), json{{"id", "s"}, {"ok", true}}, true},
      {json("not json"), std::nullopt, false},
      {json::array({1, 2}), std::nullopt, false},
      {json{{"texts", {"a"}}}, std::nullopt, false},
      {json{{"id", json::array()}, {"ok", true}}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.dump());
    auto read = TranslatorPage::readMessage(c.in);
    ASSERT_EQ(read.has_value(), c.out.has_value());
    if (!read) continue;
    EXPECT_EQ(read->first, *c.out);
    EXPECT_EQ(read->second, c.final);
  }
}

TEST(TranslatorPageNavigation, OnlyThePagesOwnSchemesInTheMainFrame) {
  struct Case {
    const char* uri;
    bool mainFrame;
    bool allowed;
  };
  // The scheme is compared without regard to letter case, as the FILE row shows. The https address
  // is refused in the main frame but allowed in a frame inside the page, and a missing address is
  // refused in the main frame.
  const std::vector<Case> cases = {
      {"quvo-translator://app/index.html", true, true}, {"about:blank", true, true},
      {"data:text/html,x", true, true},                  {"blob:quvo-translator://app/1", true, true},
      {"FILE:///tmp/x", true, true},                     {"https://example.com/", true, false},
      {"https://example.com/", false, true},             {nullptr, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri ? c.uri : "(none)");
    EXPECT_EQ(TranslatorPage::allowedNavigation(c.uri, c.mainFrame), c.allowed);
  }
}

}  // namespace
}  // namespace quvo
