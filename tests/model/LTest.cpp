#include "model/Bidi.h"
#include "model/BlurCategory.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "platform/Resources.h"

#include "support/FreshStores.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quvo {
namespace {

using L::detail::Catalog;
using L::detail::Table;

std::size_t placeholders(const std::string& text) {
  std::size_t count = 0;
  for (auto at = text.find("{}"); at != std::string::npos; at = text.find("{}", at + 2)) ++count;
  return count;
}

// A small table of the kinds of keys the interface uses: plain texts, short keys with a
// count, names in quotes, long sentences with values, and keys full of regex characters.
const char* const kFixture = R"({
  "Settings…": "الإعدادات…",
  "{} unread": "{} غير مقروءة",
  "Rename “{}”": "إعادة تسمية “{}”",
  "Work": "العمل",
  "Move “{}” to “{}”": "نقل “{}” إلى “{}”",
  "Sent {} messages to {} today": "أُرسلت الرسائل اليوم",
  "Forward {} to someone": "إعادة توجيه {} إلى {} الآن",
  "Export of {} finished": "اكتمل تصدير {}",
  "Price (in {}) is $1+ [ok]?": "السعر (بـ{}) هو $1+ [حسنًا]؟",
  "Your file {} is ready to use": "ملفك {} جاهز",
  "{} is ready to use": "{} جاهز للاستخدام",
  "Open Quvo": "افتح Quvo",
  "Quvo is locked": "Quvo مقفل"
})";

Catalog& fixtureCatalog() {
  static Catalog* catalog = [] {
    auto* c = new Catalog;
    c->load(L::detail::buildTable(std::string(kFixture)));
    return c;
  }();
  return *catalog;
}

// Declared first: load() runs once per process, and the tests below load the program's
// table. (ctest runs every test in a process of its own, so this holds there in any order.)
TEST(LBeforeLoad, CallsBeforeLoadOnlyTagTheBrandEvenInArabic) {
  Catalog unloaded;
  EXPECT_EQ(unloaded.translate("Save", true), "Save");
  EXPECT_EQ(unloaded.translate("Lock Quvo", true), "Lock Quvo R7");
  EXPECT_EQ(unloaded.find("Save"), std::nullopt);

  if (L::detail::shared().loaded()) GTEST_SKIP() << "the program's table was loaded by an earlier test";
  test::FreshStores stores;
  L::follow(stores.prefs);
  stores.prefs.language = "ar";
  EXPECT_EQ(L::t("Save"), "Save");
  EXPECT_EQ(L::t("Save All Media"), "Save All Media");
  EXPECT_EQ(L::t("Lock Quvo"), "Lock Quvo R7");
}

TEST(LBrand, TagsTheProductNameOnlyWhereItStandsAlone) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"Lock Quvo", "Lock Quvo R7"},
      {"Quvo", "Quvo R7"},
      {"Quvo R7", "Quvo R7"},
      {"About Quvo R7 and Quvo", "About Quvo R7 and Quvo R7"},
      {"Right-click for Quvo's controls.", "Right-click for Quvo R7's controls."},
      {"Right-click for Quvo’s controls.", "Right-click for Quvo R7’s controls."},
      {"QuvoMainWindow", "QuvoMainWindow"},
      {"quvo", "quvo"},
      {"QUVO", "QUVO"},
      {"Quvo_x", "Quvo_x"},
      // Word boundaries are Unicode-aware: an accented letter continues the word.
      {"Quvoé", "Quvoé"},
      {"éQuvo", "éQuvo"},
      {"Quvoب", "Quvoب"},
      {"افتح Quvo الآن", "افتح Quvo R7 الآن"},
      {"(Quvo)", "(Quvo R7)"},
      // Not UTF-8 (or with a NUL inside): returned as it came, nothing cut off.
      {"Quvo \xff", "Quvo \xff"},
      {std::string("Quvo\0tail", 9), std::string("Quvo\0tail", 9)},
  };
  Catalog unloaded;
  for (const auto& c : cases) {
    EXPECT_EQ(L::brand(c.in), c.out) << c.in;
    EXPECT_EQ(unloaded.translate(c.in, false), c.out) << c.in;
  }
}

TEST(LLookup, ExactTrimmedAndTemplateLookups) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  const std::vector<Case> cases = {
      {"Settings…", "الإعدادات…"},
      // Surrounding white space is kept as it was, leading and trailing.
      {"  Settings…", "  الإعدادات…"},
      {"\tSettings…\n", "\tالإعدادات…\n"},
      {"\u00a0Settings…", "\u00a0الإعدادات…"},
      {"   ", std::nullopt},
      {"Nothing like this", std::nullopt},
      // A short key with a count is found only as written, placeholder included.
      {"{} unread", "{} غير مقروءة"},
      {"5 unread", std::nullopt},
      // A name in typographic quotes makes a template however short the rest is; the
      // name is translated on its own when the table knows it.
      {"Rename “Work”", "إعادة تسمية “العمل”"},
      {"Rename “Home”", "إعادة تسمية “Home”"},
      {"  Rename “Home”", "  إعادة تسمية “Home”"},
      {"Rename “Home", std::nullopt},
      {"Rename “”", std::nullopt},
      // Two values, each in its place.
      {"Move “Work” to “Archive”", "نقل “العمل” إلى “Archive”"},
      // A value that holds "{}" is written as it is; the next value goes to the next place.
      {"Move “a{}b” to “Work”", "نقل “a{}b” إلى “العمل”"},
      // Fewer places in the Arabic text than values: the extra values are dropped.
      {"Sent 3 messages to Work today", "أُرسلت الرسائل اليوم"},
      // More places than values: the extra places stay.
      {"Forward a photo to someone", "إعادة توجيه a photo إلى {} الآن"},
      // A value may span lines.
      {"Export of line one\nline two finished", "اكتمل تصدير line one\nline two"},
      // The whole text must match: nothing before or after.
      {"Export of x finished\n", "اكتمل تصدير x\n"},
      {"Export of x finished!", std::nullopt},
      {"The export of x finished", std::nullopt},
      // Regex characters in a key match literally.
      {"Price (in USD) is $1+ [ok]?", "السعر (بـUSD) هو $1+ [حسنًا]؟"},
      {"Price (in USD) is $11 [ok]?", std::nullopt},
      {"Price xin USD) is $1+ [ok]?", std::nullopt},
      // Two templates match; the first in key order wins, on every call.
      {"Your file report.pdf is ready to use", "ملفك report.pdf جاهز"},
      {"Not UTF-8 \xff", std::nullopt},
  };
  auto& catalog = fixtureCatalog();
  for (const auto& c : cases) {
    EXPECT_EQ(catalog.find(c.in), c.out) << c.in;
    EXPECT_EQ(catalog.find(c.in), c.out) << c.in << " (from the cache)";
  }
}

TEST(LLookup, TranslationWithTheBrandAndTheBuiltInWording) {
  auto& catalog = fixtureCatalog();
  // An Arabic text with the Latin product name in it gets the tag too.
  EXPECT_EQ(catalog.translate("Open Quvo", true), "افتح Quvo R7");
  EXPECT_EQ(catalog.translate("Open Quvo", false), "Open Quvo R7");
  EXPECT_EQ(catalog.translate("Rename “Quvo”", true), "إعادة تسمية “Quvo R7”");
  // The built-in wording is there under any resource, and its file-count key is a template.
  EXPECT_EQ(catalog.translate("Save", true), L::detail::builtIn().at("Save"));
  EXPECT_EQ(catalog.translate("Choose the folder for this chat's 12 files.", true),
            L::fill(L::detail::builtIn().at("Choose the folder for this chat's {} files."), {"12"}));
  EXPECT_EQ(catalog.translate("", true), "");
  EXPECT_EQ(catalog.translate("Save", false), "Save");
}

// Pango gives each paragraph the direction of its first letter: an Arabic text that starts
// with the product's name or a value would run left to right. A translation carries the
// right-to-left mark where it needs one; a text the table lacks (a name) keeps its own.
TEST(LLookup, AnArabicTranslationRunsRightToLeftWhateverItStartsWith) {
  auto& catalog = fixtureCatalog();
  const std::string rlm(Bidi::kRightToLeftMark);
  EXPECT_EQ(catalog.translate("Quvo is locked", true), rlm + "Quvo R7 مقفل");
  EXPECT_EQ(catalog.translate("{} unread", true), rlm + "{} غير مقروءة");
  EXPECT_EQ(catalog.translate("  Settings…", true), rlm + "  الإعدادات…");
  EXPECT_EQ(catalog.translate("Settings…", true), "الإعدادات…");
  EXPECT_EQ(catalog.translate("Quvo is locked", false), "Quvo R7 is locked");
  EXPECT_EQ(catalog.translate("Work Phone", true), "Work Phone");
  // The cache holds the translation itself: the mark is the line's, not the text's.
  EXPECT_EQ(catalog.find("Quvo is locked"), "Quvo مقفل");
}

TEST(LLine, EachParagraphRunsInTheInterfacesDirection) {
  const std::string rlm(Bidi::kRightToLeftMark);
  const std::string lrm(Bidi::kLeftToRightMark);
  struct Case {
    std::string in;
    bool rightToLeft;
    std::string out;
  };
  const std::vector<Case> cases = {
      // A name, a count or a shortcut first would take the line their way.
      {"My WhatsApp — 15 غير مقروءة", true, rlm + "My WhatsApp — 15 غير مقروءة"},
      {Bidi::isolate("Ctrl+Super+2") + " لعرضه", true, rlm + Bidi::isolate("Ctrl+Super+2") + " لعرضه"},
      {"15 غير مقروءة", true, rlm + "15 غير مقروءة"},
      {Bidi::isolate("محمد") + " — 3 unread", false, lrm + Bidi::isolate("محمد") + " — 3 unread"},
      {"3 unread", false, lrm + "3 unread"},
      // A paragraph that starts with a letter of the direction, or its mark, stays.
      {"غير مقروءة", true, "غير مقروءة"},
      {rlm + "Work", true, rlm + "Work"},
      {"Work — 3 unread", false, "Work — 3 unread"},
      {"", true, ""},
      // Every paragraph, whichever break ends the one before; empty ones stay empty.
      {"Quvo\nعربي\n\n{} x", true, rlm + "Quvo\nعربي\n\n" + rlm + "{} x"},
      {"a\r\nb", true, rlm + "a\r\n" + rlm + "b"},
      {"a\rb", true, rlm + "a\r" + rlm + "b"},
      {"a\u2029b", true, rlm + "a\u2029" + rlm + "b"},
      // A line break inside a paragraph is no paragraph break.
      {"a\u2028b", true, rlm + "a\u2028b"},
      {"Not UTF-8 \xff", true, "Not UTF-8 \xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(Bidi::line(c.in, c.rightToLeft), c.out) << c.in;
}

TEST(LLookup, DeeplyNestedQuotesStopUnpackingInsteadOfRecursingWithoutEnd) {
  Catalog catalog;
  catalog.load(L::detail::buildTable(std::string(R"({"“{}”": "«{}»"})")));
  std::string text = "x";
  for (int i = 0; i < 5000; ++i) text = "“" + text + "”";
  const auto result = catalog.find(text);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->rfind("««««««««", 0), 0u);
  EXPECT_NE(result->find("“x”"), std::string::npos);
}

TEST(LFill, EachValueTakesTheNextPlace) {
  struct Case {
    std::string text;
    std::vector<std::string> values;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"Rename “{}”", {"Work"}, "Rename “Work”"},
      {"{} of {}", {"1", "2"}, "1 of 2"},
      {"{} and {}", {"a"}, "a and {}"},
      {"{}", {"a", "b"}, "a"},
      {"no places", {"a"}, "no places"},
      {"{} {}", {"{}", "x"}, "{} x"},
      {"{}{}", {"", "y"}, "y"},
  };
  for (const auto& c : cases) EXPECT_EQ(L::fill(c.text, c.values), c.out) << c.text;
}

TEST(LResource, ResourceEntriesWinAndABadResourceIsIgnoredWhole) {
  const Table& builtIn = L::detail::builtIn();
  const auto overridden = L::detail::buildTable(std::string(R"({"Save": "احفظ الآن", "Extra": "إضافي"})"));
  EXPECT_EQ(overridden.at("Save"), "احفظ الآن");
  EXPECT_EQ(overridden.at("Extra"), "إضافي");
  EXPECT_EQ(overridden.at("Save Here"), builtIn.at("Save Here"));

  Catalog catalog;
  catalog.load(overridden);
  EXPECT_EQ(catalog.translate("Save", true), "احفظ الآن");

  const std::vector<std::optional<std::string>> ignored = {
      std::nullopt,
      std::string(""),
      std::string("{"),
      std::string("[\"Save\", \"x\"]"),
      std::string("\"Save\""),
      std::string(R"({"Save": "احفظ الآن", "Count": 1})"),
      std::string(R"({"Save": "احفظ الآن", "Nothing": null})"),
      std::string(R"({"Save": ["احفظ"]})"),
      std::string("{\"Save\": \"\xff\"}"),
  };
  for (const auto& text : ignored) EXPECT_EQ(L::detail::buildTable(text), builtIn) << text.value_or("(missing)");

  // A lone NUL is what the cache uses for "no translation"; it is never a translation.
  const auto withNul = L::detail::buildTable(std::string(R"({"Save": "\u0000", "Extra": "إضافي"})"));
  EXPECT_EQ(withNul.at("Save"), builtIn.at("Save"));
  EXPECT_EQ(withNul.at("Extra"), "إضافي");
}

TEST(LCache, MissesAreCachedEmptyTextIsNotAndTheCacheIsEmptiedPastItsLimit) {
  Catalog catalog;
  catalog.load(L::detail::buildTable(std::string(kFixture)));
  EXPECT_EQ(catalog.translate("", true), "");
  EXPECT_EQ(catalog.cacheSize(), 0u);

  EXPECT_EQ(catalog.find("No such text"), std::nullopt);
  EXPECT_EQ(catalog.find("No such text"), std::nullopt);
  EXPECT_EQ(catalog.cacheSize(), 1u);

  // A template hit caches the text and the name looked up on its own.
  EXPECT_TRUE(catalog.find("Rename “Home”").has_value());
  EXPECT_EQ(catalog.cacheSize(), 3u);

  for (std::size_t i = catalog.cacheSize(); i <= Catalog::kCacheLimit; ++i) catalog.find("miss " + std::to_string(i));
  EXPECT_EQ(catalog.cacheSize(), Catalog::kCacheLimit + 1);
  EXPECT_EQ(catalog.find("Settings…"), "الإعدادات…");
  EXPECT_EQ(catalog.cacheSize(), 1u);
  EXPECT_EQ(catalog.find("Rename “Work”"), "إعادة تسمية “العمل”");
}

TEST(LResource, ShippedTableParsesAndKeepsThePlaceholders) {
  const auto text = Resources::read("quvo-ar.json");
  ASSERT_TRUE(text.has_value());
  const auto doc = nlohmann::json::parse(*text, nullptr, false);
  ASSERT_TRUE(doc.is_object());
  ASSERT_FALSE(doc.empty());
  for (const auto& [key, value] : doc.items()) {
    ASSERT_TRUE(value.is_string()) << key;
    EXPECT_EQ(placeholders(value.get<std::string>()), placeholders(key)) << key;
    EXPECT_NE(value.get<std::string>(), key) << key;
  }
  for (const auto& [key, value] : L::detail::builtIn()) {
    EXPECT_EQ(placeholders(value), placeholders(key)) << key;
    EXPECT_NE(value, key) << key;
  }
  // Not ignored: every entry of the resource is in the table the program builds.
  const auto table = L::detail::buildTable(text);
  for (const auto& [key, value] : doc.items()) EXPECT_EQ(table.at(key), value.get<std::string>()) << key;
}

TEST(LProgram, FollowsTheLanguageSettingAfterLoad) {
  test::FreshStores stores;
  L::load(stores.prefs);
  L::load(stores.prefs);
  ASSERT_TRUE(L::detail::shared().loaded());
  auto& prefs = stores.prefs;

  prefs.language = "en";
  EXPECT_EQ(title(BlurCategory::avatars), "Photos");
  EXPECT_EQ(detail(BlurCategory::status),
            "Status updates (stories): previews in the Status tab and the story when opened");
  EXPECT_EQ(L::t("Lock Quvo"), "Lock Quvo R7");

  prefs.language = "ar";
  EXPECT_EQ(title(BlurCategory::avatars), "الصور");
  for (auto category : kAllBlurCategories) {
    EXPECT_NE(title(category), std::string(toString(category)));
    EXPECT_EQ(detail(category).find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << toString(category);
  }
  for (auto preset : kAllPrivacyPresets) {
    EXPECT_EQ(title(preset).find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << toString(preset);
  }
  // The appearance titles that are in the table by name.
  for (const char* name : {"WhatsApp", "Midnight", "Ocean", "Rose", "Forest", "Graphite", "Custom", "Aurora", "Sunset",
                           "WhatsApp default", "System font", "Rounded", "Serif", "Monospace",
                           "Other installed font…"}) {
    EXPECT_NE(L::t(name), name);
  }
  EXPECT_NE(L::t("Click to hide the open chat, click again to show it. Drag to move. Right-click for Quvo's controls.")
                .find("Quvo R7"),
            std::string::npos);

  // Only exactly "ar" translates.
  prefs.language = "AR";
  EXPECT_EQ(title(BlurCategory::avatars), "Photos");
  prefs.language = "en";
  EXPECT_EQ(title(BlurCategory::avatars), "Photos");
}

// The translator reads the store it is given and no other: loaded on a store already in
// Arabic, it translates at once; given another store, it follows that one.
TEST(LProgram, LoadFollowsTheStoreItIsGiven) {
  test::FreshStores arabic;
  arabic.prefs.language = "ar";
  L::load(arabic.prefs);
  EXPECT_EQ(L::t("Save"), L::detail::builtIn().at("Save"));
  test::FreshStores english;
  L::load(english.prefs);
  EXPECT_EQ(L::t("Save"), "Save");
  english.prefs.language = "ar";
  EXPECT_EQ(L::t("Save"), L::detail::builtIn().at("Save"));
}

TEST(LProgram, CallsFromSeveralThreadsWhileTheLanguageChanges) {
  test::FreshStores stores;
  L::load(stores.prefs);
  auto& prefs = stores.prefs;
  const std::vector<std::string> texts = {
      "Save", "Hide the open chat", "Choose the folder for this chat's 37 files.", "Right-click for Quvo's controls.",
      "Names", "No translation for this one", "  Save All Media  ",
  };
  // The two acceptable answers of every text, worked out before any thread starts.
  prefs.language = "en";
  std::vector<std::string> english;
  for (const auto& text : texts) english.push_back(L::t(text));
  prefs.language = "ar";
  std::vector<std::string> arabic;
  for (const auto& text : texts) arabic.push_back(L::t(text));
  EXPECT_NE(english[0], arabic[0]);
  EXPECT_NE(english[2], arabic[2]);

  constexpr int kThreads = 4;
  std::atomic<bool> stop{false};
  std::atomic<long> rounds{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int n = 0; n < kThreads; ++n) {
    threads.emplace_back([&, n] {
      while (!stop.load()) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
          const std::size_t k = (i + static_cast<std::size_t>(n)) % texts.size();
          const std::string got = L::t(texts[k]);
          if (got != english[k] && got != arabic[k]) wrong.fetch_add(1);
        }
        // Texts with changing counts, as titles with numbers in them produce.
        L::t("Choose the folder for this chat's " + std::to_string(rounds.fetch_add(1)) + " files.");
      }
    });
  }
  for (int flip = 0; flip < 40; ++flip) {
    const long before = rounds.load();
    while (rounds.load() < before + kThreads) std::this_thread::yield();
    prefs.language = (flip % 2 == 0) ? "en" : "ar";
  }
  stop.store(true);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(L::detail::shared().cacheSize(), Catalog::kCacheLimit + 1);

  prefs.language = "ar";
  EXPECT_EQ(L::t("Save"), arabic[0]);
}

}  // namespace
}  // namespace quvo
