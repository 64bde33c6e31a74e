// The JSON text that leaves the program and the JSON text that comes in from pages: a bad
// byte or a broken character costs that character, never the whole text.
#include "platform/JsonText.h"

#include <gtest/gtest.h>

namespace quvo {
namespace {

using Json = nlohmann::json;

// Feeds JsonText tables of inputs and compares the results, one test for each of write, read,
// within and members. The functions are called on their own with no state in between, so a case
// can be added or moved freely. The checks are EXPECT, so one failing case prints its `what` label
// and the rest of the table still runs.
TEST(JsonTextTest, WritingReplacesBadBytesAndKeepsTheRest) {
  struct Case {
    const char* what;
    Json value;
    std::string text;
  };
  // 0x80 has no lead byte before it, 0xC3 announces a second byte that does not come, and 0xFF
  // cannot occur in UTF-8: each becomes EF BF BD, which is U+FFFD.
  const std::vector<Case> cases = {
      {"plain text", "a \"quoted\" word", R"("a \"quoted\" word")"},
      {"a stray continuation byte", std::string("na\x80me.jpg"), "\"na\xEF\xBF\xBDme.jpg\""},
      {"a character cut short at the end", std::string("caf\xC3"), "\"caf\xEF\xBF\xBD\""},
      {"a bad byte inside an object, keys sorted",
       Json{{"z", 1}, {"a", std::string("\xFF")}},
       "{\"a\":\"\xEF\xBF\xBD\",\"z\":1}"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonText::write(c.value), c.text) << c.what;
  EXPECT_EQ(JsonText::write(Json{{"k", 1}}, 1, '\t'), "{\n\t\"k\": 1\n}");
}

TEST(JsonTextTest, ReadingTakesLoneSurrogatesAsReplacementCharacters) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<Json> value;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"a lone high surrogate", R"({"name":"a\ud800b"})", Json{{"name", "a" + fffd + "b"}}},
      {"a lone low surrogate at the end", R"(["x\uDC00"])", Json::array({"x" + fffd})},
      {"a high surrogate before a plain escape", R"(["\ud83d\n"])", Json::array({fffd + "\n"})},
      {"a pair is kept", R"(["\ud83d\ude00"])", Json::array({"\xF0\x9F\x98\x80"})},
      {"an escaped backslash before u is no escape", R"(["\\ud800"])", Json::array({"\\ud800"})},
      {"outside strings nothing changes", R"({"a":1})", Json{{"a", 1}}},
      {"not JSON", "{", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  // Both sides are optionals: a nullopt case passes only if read gives no value, and a JSON null
  // would not do.
  for (const auto& c : cases) EXPECT_EQ(JsonText::read(c.text), c.value) << c.what;
}

// The bounds are told from the text alone; brackets and commas inside strings, escaped
// quotes included, are text and count for nothing.
TEST(JsonTextTest, BoundsAreToldWithoutReadingTheText) {
  struct Case {
    const char* what;
    std::string text;
    bool within;  // at most 4 values, at most 2 deep
  };
  const std::vector<Case> cases = {
      {"an object of a list", R"({"a":[1,2]})", true},
      {"one value too many", R"({"a":[1,2,3,4]})", false},
      {"one level too deep", R"({"a":[[1]]})", false},
      {"brackets and commas inside a text", R"({"a":"[[[,,,,{{"})", true},
      {"an escaped quote does not end the text", R"({"a":"\"[[[,,,,"})", true},
      {"an escaped backslash does", R"({"a":"\\",[[[1]]]})", false},
      {"a text never closed", R"({"a":"[[[)", true},
      {"closing brackets first make no room", R"(]]]]{"a":[[1]]})", false},
  };
  // The object, the outer list and the inner list of {"a":[[1]]} are three levels, over the limit
  // of 2. Four closing brackets in front must not bring the depth to -4, or those three would end
  // at -1 and pass.
  for (const auto& c : cases) EXPECT_EQ(JsonText::within(c.text, 4, 2), c.within) << c.what;
}

TEST(JsonTextTest, MembersAreReadFromTheStartOfATextCutShort) {
  struct Case {
    const char* what;
    std::string text;
    Json members;
  };
  const std::vector<Case> cases = {
      {"both, first", R"({"type":"t","id":7,"html":"<p>cut sh)", {{"type", "t"}, {"id", 7}}},
      {"only what comes before the cut", R"({"type":"t","junk":[1,2,3)", {{"type", "t"}}},
      {"a nested member of the same name is not one", R"({"x":{"id":"no"},"id":"yes"})", {{"id", "yes"}}},
      {"a list or an object is not taken", R"({"id":[1],"type":{"a":1}})", Json::object()},
      {"the first of two", R"({"id":"a","id":"b","type":"t"})", {{"id", "a"}, {"type", "t"}}},
      {"a list at the top has no members", R"([{"id":"a"}])", Json::object()},
      {"no JSON at all", "hello", Json::object()},
  };
  // Both names are asked for in each case; one that is not found is left out of the result, not
  // set to null.
  for (const auto& c : cases) EXPECT_EQ(JsonText::members(c.text, {"type", "id"}), c.members) << c.what;
}

}  // namespace
}  // namespace quvo
