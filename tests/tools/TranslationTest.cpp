// On-device translation: language detection of short texts, Apertium with a real pair and a
// slow stand-in for its time limit, and the routing between Apertium and the translator page.
#include "tools/Apertium.h"
#include "tools/LanguageDetector.h"
#include "tools/Translations.h"

#include "support/ManualClock.h"
#include "support/TestHome.h"
#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quvo {
namespace {

using json = nlohmann::json;
using test::spinUntil;

// An empty expected language means that detection gave no answer. Digits, emoji, blanks and the
// empty text must end that way, since a guess there would send a text with nothing to translate to
// a translator.
TEST(LanguageDetection, ShortTextsAreToldByDetectorOrScript) {
  struct Case {
    const char* text;
    const char* lang;
  };
  const std::vector<Case> cases = {
      {"مرحبا كيف حالك", "ar"},
      {"تمام", "ar"},
      {"شكرا جزيلا على المساعدة", "ar"},
      {"привет как дела", "ru"},
      {"Спасибо", "ru"},
      {"¿Dónde está la estación de tren? Necesito comprar un billete para mañana.", "es"},
      {"Where is the train station? I need to buy a ticket for tomorrow morning.", "en"},
      {"12345", ""},
      {"😀👍🎉", ""},
      {"  \n ", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The trace puts the row's text into a failure message, which otherwise shows just the two
    // language codes.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LanguageDetector::detect(c.text), c.lang);
  }
}

// The base code is the first non-empty part between hyphens, in lower case: "pt-BR" gives "pt",
// "EN" gives "en", and the leading hyphen of "-es" must not produce an empty code.
TEST(LanguageDetection, BaseCodes) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"zh-Hant", "zh"}, {"EN", "en"}, {"pt-BR", "pt"}, {"-es", "es"}, {"ar", "ar"}};
  for (const auto& [code, base] : cases) EXPECT_EQ(LanguageDetector::base(code), base) << code;
}

// Several texts travel as one marked-up string, so markup inside a text must come back as plain
// characters and an empty text must keep its place. Losing it would shift the texts after it. The
// expected count guards this: one div where two texts were sent gives no result.
TEST(ApertiumText, WrapsAndUnwrapsTexts) {
  const std::vector<std::string> texts = {"a < b & c", "\"quoted\" 'too'", "", "<div>not markup</div>"};
  auto back = Apertium::unwrap(Apertium::wrap(texts), texts.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, texts);
  EXPECT_FALSE(Apertium::unwrap("<div>one</div>", 2));
}

// Time limits run on the manual clock, so they pass when a test advances it and not while the main
// loop spins. As a fixture member the clock outlives the translators that the test bodies create
// with it.
class ApertiumTest : public ::testing::Test {
 protected:
  void SetUp() override { test::ensureGtk(); }
  test::ManualClock clock;
};

// Spanish with the pair the set-up installs: only the Spanish texts are translated; digits,
// emoji and English stay as they were.
TEST_F(ApertiumTest, TranslatesTheTextsThatNeedItAndKeepsTheRest) {
  // Just the clock is passed here, so the program and its pairs come from the constructor's
  // defaults. The tests below name their pair set themselves.
  Apertium apertium(clock);
  const std::vector<std::string> texts = {
      "Buenos días, ¿cómo estás? Necesito comprar un billete de tren para mañana.", "12345", "😀",
      "Where is the train station? I need to buy a ticket for tomorrow morning.",
      "La casa es muy grande y tiene un jardín precioso con muchas flores."};
  ASSERT_TRUE(apertium.canTranslate(texts, "en", std::nullopt)) << "apertium-eng-spa is missing: run scripts/setup.sh";
  std::optional<Apertium::Result> result;
  // The answer arrives while the main loop runs, so the callback writes to a local that has to
  // stay alive until the wait below is over.
  apertium.translate(texts, "en", std::nullopt, [&](const Apertium::Result& r) { result = r; });
  ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
  ASSERT_TRUE(result->ok);
  // One language is reported for the whole request, that of the texts that were translated,
  // although an English text is among them.
  EXPECT_EQ(result->from, "es");
  ASSERT_EQ(result->texts.size(), texts.size());
  EXPECT_NE(result->texts[0], texts[0]);
  // A phrase is looked up instead of the full sentence, so other wording around it does not fail
  // the test.
  EXPECT_NE(result->texts[0].find("Good morning"), std::string::npos) << result->texts[0];
  EXPECT_EQ(result->texts[1], texts[1]);
  EXPECT_EQ(result->texts[2], texts[2]);
  EXPECT_EQ(result->texts[3], texts[3]);
  EXPECT_NE(result->texts[4].find("house"), std::string::npos) << result->texts[4];
}

// Pairs use three-letter codes and requests two-letter ones, so "es" to "en" has to match
// "spa-eng". One text without a pair refuses the whole request, as in the last row, and so does a
// request with no text in a known language.
TEST_F(ApertiumTest, PairsItLacksGoElsewhere) {
  Apertium apertium(clock, "apertium", std::set<std::string>{"spa-eng"});
  struct Case {
    std::vector<std::string> texts;
    const char* to;
    std::optional<std::string> from;
    bool can;
  };
  const std::vector<Case> cases = {
      {{"hola"}, "en", std::string("es"), true},
      {{"مرحبا كيف حالك"}, "en", std::nullopt, false},
      {{"hola"}, "ar", std::string("es"), false},
      {{"12345", "😀"}, "en", std::nullopt, false},
      {{"hola", "مرحبا كيف حالك"}, "en", std::nullopt, false},
  };
  for (const Case& c : cases) {
    // The trace reads the first text, so each row needs at least one.
    SCOPED_TRACE(c.texts[0] + " -> " + c.to);
    EXPECT_EQ(apertium.canTranslate(c.texts, c.to, c.from), c.can);
  }
}

// A translator that never answers: after 90 s the job fails, and the next job runs.
TEST_F(ApertiumTest, AGroupThatTakesTooLongFailsTheJob) {
  std::filesystem::path slow = test::testHome() / "slow-apertium";
  {
    // The inner block closes the stream before the script is started: its contents must be written
    // out, and the system can refuse to run a file still open for writing.
    std::ofstream out(slow);
    out << "#!/bin/sh\nexec sleep 1000\n";
  }
  // A file made by a stream has no execute permission, so it is added here.
  std::filesystem::permissions(slow, std::filesystem::perms::owner_all);
  Apertium apertium(clock, slow.string(), std::set<std::string>{"spa-eng"});
  std::vector<Apertium::Result> results;
  // Both jobs are handed over at once, so the second has to wait for the first. The source
  // language is given so that nothing depends on detecting a single word.
  apertium.translate({"hola"}, "en", std::string("es"), [&](const Apertium::Result& r) { results.push_back(r); });
  apertium.translate({"adiós"}, "en", std::string("es"), [&](const Apertium::Result& r) { results.push_back(r); });
  test::spinFor(0.3);
  // At 89 of the 90 seconds there is still no answer. The one second added next fails the first
  // job, and the result is checked without spinning the loop, so advancing the clock must deliver
  // it.
  clock.advance(Apertium::kGroupLimitSeconds - 1);
  EXPECT_TRUE(results.empty());
  clock.advance(1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].ok);
  // The second job gets a full limit of its own, counted from its start. Counted from the request,
  // it would have failed together with the first and the size check above would have seen two
  // results.
  clock.advance(Apertium::kGroupLimitSeconds);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[1].ok);
  // Spinning once more gives late process events a chance to arrive; they must not answer a job a
  // second time.
  test::spinFor(0.3);
  EXPECT_EQ(results.size(), 2u);
}

// Apertium answers with its engine's name; a failure or a pair it lacks goes to the page.
TEST_F(ApertiumTest, RoutesBetweenApertiumAndThePage) {
  std::filesystem::path failing = test::testHome() / "failing-apertium";
  {
    std::ofstream out(failing);
    out << "#!/bin/sh\nexit 3\n";
  }
  std::filesystem::permissions(failing, std::filesystem::perms::owner_all);
  auto pageSource = [](const std::string& path) -> std::optional<TranslatorPage::File> {
    if (path == "index.html")
      return TranslatorPage::File{
          "<script>window.quvoTranslator = {translate(req) { return {ok: true, texts: ['page'], from: 'xx'}; }};"
          "window.webkit.messageHandlers.quvoTranslator.postMessage({type: 't-ready'});</script>",
          "text/html"};
    return std::nullopt;
  };
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> texts;
    std::optional<std::string> from;
    // "page" is this table's own marker: an answer from the page carries no engine key at all.
    const char* engine;
  };
  const std::vector<Case> cases = {
      {"installed pair", "apertium", {"La casa es muy grande y tiene un jardín precioso."}, std::nullopt, "apertium"},
      {"failing translator", failing.string(), {"hola"}, std::string("es"), "page"},
      {"Arabic", "apertium", {"مرحبا كيف حالك"}, std::nullopt, "page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets new engines, because the program differs. The second row has a fitting pair
    // but its program exits with 3, while the third has no pair for Arabic.
    Translations translations(std::make_unique<Apertium>(clock, c.program, std::set<std::string>{"spa-eng"}),
                              std::make_unique<TranslatorPage>(clock, pageSource));
    std::optional<json> answer;
    translations.translate("5", c.texts, "en", c.from, [&](const json& a) { answer = a; });
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ((*answer)["id"], "5");
    EXPECT_EQ((*answer)["ok"], true);
    // The conversion to a string makes this compare characters; two char pointers would be
    // compared by address.
    if (std::string(c.engine) == "apertium") {
      EXPECT_EQ((*answer)["engine"], "apertium");
      EXPECT_EQ((*answer)["from"], "es");
    } else {
      EXPECT_FALSE(answer->contains("engine"));
      EXPECT_EQ((*answer)["texts"], json({"page"}));
    }
  }
}

// A chat in four languages: English into English stays as it is, Spanish goes to Apertium,
// German to the page, and French, which neither has, comes back as it was with the reason.
// The page's progress reaches the caller under the caller's id.
TEST_F(ApertiumTest, AMixedRequestIsSplitByLanguageAndJoinedAgain) {
  // This page accepts German alone and refuses other sources with "pair". For German it posts
  // progress before it returns, and marks each text with its first word, so the German sentence
  // becomes "DE:Guten".
  auto pageSource = [](const std::string& path) -> std::optional<TranslatorPage::File> {
    if (path == "index.html")
      return TranslatorPage::File{
          "<script>const post = (m) => window.webkit.messageHandlers.quvoTranslator.postMessage(m);"
          "window.quvoTranslator = {translate(req) {"
          "  if (req.from !== 'de') return {ok: false, error: 'pair', from: req.from};"
          "  post({id: req.id, progress: 0.5, phase: 'download', pair: 'deen'});"
          "  return {ok: true, texts: req.texts.map((t) => 'DE:' + t.split(' ')[0]), from: 'de'};"
          "}}; post({type: 't-ready'});</script>",
          "text/html"};
    return std::nullopt;
  };
  const std::vector<std::string> texts = {
      "La casa es muy grande y tiene un jardín precioso con muchas flores.",
      "Where is the train station? I need to buy a ticket for tomorrow morning.",
      "Guten Morgen, ich muss heute noch eine Fahrkarte für den Zug nach Berlin kaufen.",
      "Bonjour, je voudrais acheter un billet de train pour Paris demain matin, s'il vous plaît.",
      "12345"};
  Translations translations(std::make_unique<Apertium>(clock, "apertium", std::set<std::string>{"spa-eng"}),
                            std::make_unique<TranslatorPage>(clock, pageSource));
  // The callback can run several times for one request, so the answers are collected in a list.
  std::vector<json> answers;
  translations.translate("7", texts, "en", std::nullopt, [&](const json& a) { answers.push_back(a); });
  // Progress messages have no "ok" key, so its presence marks the final answer.
  ASSERT_TRUE(spinUntil([&] { return !answers.empty() && answers.back().contains("ok"); }, 60));
  ASSERT_GE(answers.size(), 2u);
  EXPECT_EQ(answers.front(), (json{{"id", "7"}, {"progress", 0.5}, {"phase", "download"}, {"pair", "deen"}}));
  // This refers into the list, so it must not be read once the list is cleared below.
  const json& final = answers.back();
  EXPECT_EQ(final["id"], "7");
  // One group's failure does not fail the request while others succeed; it is reported beside the
  // texts in the error, failed and failures keys.
  EXPECT_EQ(final["ok"], true);
  EXPECT_EQ(final["from"], "es") << "the first group's language";
  ASSERT_EQ(final["texts"].size(), texts.size());
  EXPECT_NE(final["texts"][0].get<std::string>().find("house"), std::string::npos) << final["texts"][0];
  EXPECT_EQ(final["texts"][1], texts[1]);
  EXPECT_EQ(final["texts"][2], "DE:Guten");
  EXPECT_EQ(final["texts"][3], texts[3]);
  EXPECT_EQ(final["texts"][4], texts[4]);
  EXPECT_EQ(final["error"], "pair");
  EXPECT_EQ(final["failed"], "fr");
  EXPECT_EQ(final["failures"], json::array({json{{"error", "pair"}, {"failed", "fr"}}})) << "every group that failed";
  EXPECT_FALSE(final.contains("engine")) << "two engines did the work";

  // Only French, which nobody has: a failure that says which language.
  answers.clear();
  // With no group translated, "ok" turns false, no texts are returned and "from" names the refused
  // language. The comparison covers the whole object, so an extra key would fail it too.
  translations.translate("8", {texts[3]}, "en", std::nullopt, [&](const json& a) { answers.push_back(a); });
  ASSERT_TRUE(spinUntil([&] { return !answers.empty(); }, 60));
  EXPECT_EQ(answers.back(), (json{{"id", "8"},
                                  {"ok", false},
                                  {"error", "pair"},
                                  {"from", "fr"},
                                  {"failures", json::array({json{{"error", "pair"}, {"failed", "fr"}}})}}));

  // Only English into English: answered at once, nothing sent anywhere.
  answers.clear();
  translations.translate("9", {texts[1], "😀"}, "en", std::nullopt, [&](const json& a) { answers.push_back(a); });
  // There is no wait before this check, so the callback must have run before translate returned.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], (json{{"id", "9"}, {"ok", true}, {"texts", {texts[1], "😀"}}, {"from", "en"}}));
}

}  // namespace
}  // namespace quvo
