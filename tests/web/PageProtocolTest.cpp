/*
 * Tests both ends of the message traffic between the program and its page scripts. Tables of JSON
 * bodies go through P::parse, and each result is compared as a whole value: a message, a refusal
 * to be answered, or nothing. Further tests read the bundled scripts as text or run them in a
 * JavaScript engine, and hold their names, limits and category lists against the C++ lists, so
 * neither side can drift alone. The last test loads a fixture page and sends it each call of the
 * protocol through a real PageChannel. The tables share one test body, so a new parsing rule
 * usually needs just a new row.
 */
#include "web/PageProtocol.h"

#include "model/BlurCategory.h"
#include "platform/Resources.h"
#include "support/ui/FixtureServer.h"
#include "support/ui/PageHarness.h"
#include "web/PageChannel.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <algorithm>
#include <climits>
#include <ostream>
#include <regex>

namespace quvo {
namespace PageProtocol {

// Readable failures: the alternative's index and, for the page tools, theirs.
void PrintTo(const PageMessage& message, std::ostream* os) {
  *os << "alternative " << message.index();
  // std::get_if gives null when the message holds another alternative, so other messages print
  // just the outer index. GoogleTest finds this overload through the argument's namespaces, which
  // is why it stands in PageProtocol and not in the anonymous namespace below.
  if (const auto* tools = std::get_if<ToolsRequest>(&message)) {
    *os << " tools alternative " << tools->index();
    // A refusal is the one request printed with its content, because two refusals differ in type
    // and error while their indexes are the same.
    if (const auto* refused = std::get_if<Refused>(tools)) *os << " refused " << refused->type << " " << refused->error;
  }
}

}  // namespace PageProtocol

namespace {

using Json = nlohmann::json;
namespace P = PageProtocol;

// Counts pieces, not bytes or UTF-16 units, so the caller converts. If a title limit were 200,
// limit / 2 = 100 emoji would make 400 bytes but exactly 200 units, and one more "x" makes 201.
// The "one unit over" case therefore needs an even P::Limit::title: with 201, the 100 emoji and
// the "x" would just fit and the case would fail.
std::string repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Fills the id and leaves the other fields as WebNotification initialises them. Cases built on it
// therefore also pin that parse leaves absent fields at those same defaults.
WebNotification note(std::string id) {
  WebNotification n;
  n.id = std::move(id);
  return n;
}

// One row of the tables: a body as the page would post it and what parse must make of it. In
// expected, nullopt means the message is dropped without an answer; a refusal that the page gets
// to hear of is a value, built with refused() below.
struct ParseCase {
  const char* what;
  Json body;
  std::optional<PageMessage> expected;
};

// GoogleTest prints a parameter with this operator. The tables give no name generator, so the
// tests are numbered, and this text is what tells a failed row from its neighbours.
std::ostream& operator<<(std::ostream& os, const ParseCase& c) { return os << c.what; }

class PageProtocolParse : public ::testing::TestWithParam<ParseCase> {};

// Runs once for each row of both tables below. The comparison covers the whole optional, so a
// wrong alternative, a wrong field and a message that should have been dropped all fail here.
TEST_P(PageProtocolParse, TakesWellFormedMessagesWholeAndRejectsTheRest) {
  const ParseCase& c = GetParam();
  // The streamed dump is built only when the comparison fails, so the rows with very long texts
  // cost nothing extra while they pass.
  EXPECT_EQ(P::parse(c.body), c.expected) << c.body.dump();
}

// These two characters separate the possible ways of counting. The Arabic letter tells bytes (2)
// from units (1), and the emoji tells code points (1) from units (2) and bytes (4), so a limit
// check that counts the wrong thing fails at least one row.
const std::string kArabic = "\xD8\xB3";        // one UTF-16 unit, two bytes
const std::string kEmoji = "\xF0\x9F\x98\x80";  // two UTF-16 units, four bytes

// The rows pin a few general rules. A field the message does not know is ignored ("extra", "why"),
// but a known field of the wrong kind rejects the whole message. Limits are inclusive: a text of
// exactly the limit passes and one more unit fails. The badge is the lenient one: 3.7 gives 3, a
// missing count 0, true 1, and 1e300 stops at INT_MAX, while the text "9" is still rejected.
// Nested braces become a JSON object only when each element is a pair starting with a text;
// otherwise they make an array, as with {"Ann", 3}.
INSTANTIATE_TEST_SUITE_P(
    Messages, PageProtocolParse,
    ::testing::Values(
        // Bodies that are no message at all.
        ParseCase{"an array", Json::array({"notify"}), std::nullopt},
        ParseCase{"no type", Json{{"kind", "notify"}, {"id", "m"}}, std::nullopt},
        ParseCase{"a type that is no text", Json{{"type", 3}}, std::nullopt},
        ParseCase{"an empty type", Json{{"type", ""}}, std::nullopt},
        // notify
        ParseCase{"notify with only its id takes the defaults", Json{{"type", "notify"}, {"id", "m1"}},
                  PageMessage(P::Notify{note("m1")})},
        ParseCase{"notify with every field",
                  Json{{"type", "notify"}, {"id", "m2"}, {"title", "Ann"}, {"body", "hi"}, {"silent", true},
                       {"hidden", true}, {"tag", "t"}, {"away", true}, {"sound", "ping"}, {"extra", 1}},
                  PageMessage(P::Notify{WebNotification{"m2", "Ann", "hi", true, true, "t", true, "ping"}})},
        ParseCase{"notify without an id", Json{{"type", "notify"}, {"title", "Ann"}}, std::nullopt},
        ParseCase{"notify with an empty id", Json{{"type", "notify"}, {"id", ""}}, std::nullopt},
        ParseCase{"notify with a number for an id", Json{{"type", "notify"}, {"id", 7}}, std::nullopt},
        ParseCase{"notify with a text for a flag", Json{{"type", "notify"}, {"id", "m"}, {"silent", "true"}},
                  std::nullopt},
        ParseCase{"notify with a number for a flag", Json{{"type", "notify"}, {"id", "m"}, {"away", 1}}, std::nullopt},
        ParseCase{"notify with a list for a title", Json{{"type", "notify"}, {"id", "m"}, {"title", {"A"}}},
                  std::nullopt},
        ParseCase{"notify with a null body", Json{{"type", "notify"}, {"id", "m"}, {"body", nullptr}}, std::nullopt},
        ParseCase{"an id at its limit", Json{{"type", "notify"}, {"id", std::string(P::Limit::id, 'x')}},
                  PageMessage(P::Notify{note(std::string(P::Limit::id, 'x'))})},
        ParseCase{"an id over its limit", Json{{"type", "notify"}, {"id", std::string(P::Limit::id + 1, 'x')}},
                  std::nullopt},
        ParseCase{"a title over its limit",
                  Json{{"type", "notify"}, {"id", "m"}, {"title", std::string(P::Limit::title + 1, 'x')}}, std::nullopt},
        ParseCase{"a body over its limit",
                  Json{{"type", "notify"}, {"id", "m"}, {"body", std::string(P::Limit::body + 1, 'x')}}, std::nullopt},
        ParseCase{"a tag over its limit",
                  Json{{"type", "notify"}, {"id", "m"}, {"tag", std::string(P::Limit::tag + 1, 'x')}}, std::nullopt},
        ParseCase{"a sound over its limit",
                  Json{{"type", "notify"}, {"id", "m"}, {"sound", std::string(P::Limit::sound + 1, 'x')}}, std::nullopt},
        // The page counts UTF-16 units: an Arabic body at the limit is twice as many bytes
        // and still fits; emoji count two units each.
        ParseCase{"an Arabic body at its limit",
                  Json{{"type", "notify"}, {"id", "m"}, {"body", repeat(kArabic, P::Limit::body)}},
                  PageMessage(P::Notify{WebNotification{"m", "", repeat(kArabic, P::Limit::body), false, false, "",
                                                        false, ""}})},
        ParseCase{"an emoji title at its limit",
                  Json{{"type", "notify"}, {"id", "m"}, {"title", repeat(kEmoji, P::Limit::title / 2)}},
                  PageMessage(P::Notify{WebNotification{"m", repeat(kEmoji, P::Limit::title / 2), "", false, false,
                                                        "", false, ""}})},
        ParseCase{"an emoji title one unit over",
                  Json{{"type", "notify"}, {"id", "m"}, {"title", repeat(kEmoji, P::Limit::title / 2) + "x"}},
                  std::nullopt},
        // closeNotification
        ParseCase{"close", Json{{"type", "closeNotification"}, {"id", "x"}}, PageMessage(P::CloseNotification{"x"})},
        ParseCase{"close without an id", Json{{"type", "closeNotification"}}, std::nullopt},
        // read
        ParseCase{"read, repeats merged", Json{{"type", "read"}, {"titles", {"Ann", "Ann", "Bob"}}},
                  PageMessage(P::Read{{"Ann", "Bob"}})},
        ParseCase{"read of no titles", Json{{"type", "read"}, {"titles", Json::array()}}, std::nullopt},
        ParseCase{"read with a number among the titles", Json{{"type", "read"}, {"titles", {"Ann", 3}}}, std::nullopt},
        ParseCase{"read of one text, not a list", Json{{"type", "read"}, {"titles", "Ann"}}, std::nullopt},
        ParseCase{"read with a title over its limit",
                  Json{{"type", "read"}, {"titles", {"Ann", std::string(P::Limit::title + 1, 'x')}}}, std::nullopt},
        ParseCase{"read of more titles than a message carries",
                  Json{{"type", "read"}, {"titles", Json(std::vector<std::string>(P::Limit::titles + 1, "A"))}},
                  std::nullopt},
        // badge
        ParseCase{"badge, the integer part", Json{{"type", "badge"}, {"count", 3.7}}, PageMessage(P::Badge{3})},
        ParseCase{"badge without a count", Json{{"type", "badge"}}, PageMessage(P::Badge{0})},
        ParseCase{"badge of a Boolean", Json{{"type", "badge"}, {"count", true}}, PageMessage(P::Badge{1})},
        ParseCase{"badge saturates", Json{{"type", "badge"}, {"count", 1e300}}, PageMessage(P::Badge{INT_MAX})},
        ParseCase{"badge saturates below", Json{{"type", "badge"}, {"count", -1e300}}, PageMessage(P::Badge{INT_MIN})},
        ParseCase{"badge of a text", Json{{"type", "badge"}, {"count", "9"}}, std::nullopt},
        // hide-chat
        ParseCase{"hide", Json{{"type", "hide-chat"}, {"fp", "abc"}}, PageMessage(P::HideChat{"abc", false})},
        ParseCase{"unhide", Json{{"type", "hide-chat"}, {"fp", "abc"}, {"unhide", true}},
                  PageMessage(P::HideChat{"abc", true})},
        ParseCase{"hide of no fingerprint", Json{{"type", "hide-chat"}, {"fp", ""}}, std::nullopt},
        ParseCase{"hide of a number", Json{{"type", "hide-chat"}, {"fp", 5}}, std::nullopt},
        ParseCase{"hide of a fingerprint over its limit",
                  Json{{"type", "hide-chat"}, {"fp", std::string(P::Limit::fp + 1, 'a')}}, std::nullopt},
        // quvo-tool
        ParseCase{"the eye held", Json{{"type", "quvo-tool"}, {"tool", "quvo-hold"}},
                  PageMessage(P::ToolPressed{RailTool::quvoHold})},
        ParseCase{"lock", Json{{"type", "quvo-tool"}, {"tool", "lock"}}, PageMessage(P::ToolPressed{RailTool::lock})},
        ParseCase{"a tool that does not exist", Json{{"type", "quvo-tool"}, {"tool", "format-disk"}}, std::nullopt},
        ParseCase{"a tool in other letter case", Json{{"type", "quvo-tool"}, {"tool", "Lock"}}, std::nullopt},
        ParseCase{"no tool", Json{{"type", "quvo-tool"}}, std::nullopt},
        // eye-shown
        ParseCase{"eye not shown", Json{{"type", "eye-shown"}, {"shown", false}}, PageMessage(P::EyeShown{false})},
        ParseCase{"eye shown when not said", Json{{"type", "eye-shown"}}, PageMessage(P::EyeShown{true})},
        ParseCase{"eye of a text", Json{{"type", "eye-shown"}, {"shown", "no"}}, std::nullopt},
        ParseCase{"eye on a right-to-left page", Json{{"type", "eye-shown"}, {"shown", true}, {"rtl", true}},
                  PageMessage(P::EyeShown{true, true})},
        ParseCase{"direction of a text", Json{{"type", "eye-shown"}, {"rtl", "yes"}}, std::nullopt},
        // PDF
        ParseCase{"pdf-ask", Json{{"type", "pdf-ask"}}, PageMessage(P::PdfAsk{})},
        ParseCase{"pdf-fail", Json{{"type", "pdf-fail"}, {"why", 1}}, PageMessage(P::PdfFail{})},
        // hidden-row
        ParseCase{"a hidden row's lock", Json{{"type", "hidden-row"}, {"fp", "abc"}, {"action", "unhide"}},
                  PageMessage(P::UnhideRow{"abc"})},
        ParseCase{"a hidden row, another action", Json{{"type", "hidden-row"}, {"fp", "abc"}, {"action", "hide"}},
                  std::nullopt},
        ParseCase{"a hidden row, no action", Json{{"type", "hidden-row"}, {"fp", "abc"}}, std::nullopt},
        ParseCase{"a hidden row, no fingerprint", Json{{"type", "hidden-row"}, {"fp", ""}, {"action", "unhide"}},
                  std::nullopt},
        // Letter case counts; a type outside the table is no message.
        ParseCase{"Notify is not notify", Json{{"type", "Notify"}, {"id", "m"}}, std::nullopt},
        ParseCase{"a misspelt page tools type", Json{{"type", "r7-pfd"}, {"id", "m"}}, std::nullopt}));

// A page tools request sits two variants deep: the request in a ToolsRequest, and that in a
// PageMessage. Taking a ToolsRequest lets a row pass the plain struct and have both wrappings done
// here.
PageMessage tools(ToolsRequest request) { return PageMessage(std::move(request)); }
// The name comes last here because most rows have none, though Refused itself holds it before the
// error. A refusal carries whatever could still be read: a media piece with a bad number keeps
// "a.jpg", one whose name is itself a number has no name, and an unusable id becomes an empty
// text. The errors separate a wrong kind ("invalid") from a right kind past its bound
// ("too-large"): a count of -1 or 1.5 is invalid, one above P::Limit::mediaCount is too large.
PageMessage refused(const char* type, std::string id, const char* error, std::optional<std::string> name = {}) {
  return tools(P::Refused{type, std::move(id), std::move(name), error});
}

// The page tools' requests: every field checked and bounded where it comes in. A request
// that expects an answer and is not of its shape comes back refused, to be answered.
INSTANTIATE_TEST_SUITE_P(
    ToolsRequests, PageProtocolParse,
    ::testing::Values(
        ParseCase{"an export", Json{{"type", "r7-pdf"}, {"id", "p"}, {"fileName", "Chat"}, {"html", "<p>x</p>"}},
                  tools(P::ExportPdf{"p", "Chat", "<p>x</p>"})},
        ParseCase{"an export with a number id and no fields", Json{{"type", "r7-pdf"}, {"id", 17}},
                  tools(P::ExportPdf{"17", "", ""})},
        ParseCase{"an export whose HTML is a list", Json{{"type", "r7-pdf"}, {"id", "p"}, {"html", {"<p>"}}},
                  refused("r7-pdf", "p", "invalid")},
        ParseCase{"a middle piece of an export",
                  Json{{"type", "r7-pdf"}, {"id", "p"}, {"seq", 3}, {"html", "<p>"}, {"last", false}},
                  tools(P::ExportPdf{"p", "", "<p>", 3, false})},
        ParseCase{"a piece of an export over its bound",
                  Json{{"type", "r7-pdf"},
                       {"id", "p"},
                       {"seq", 1},
                       {"html", std::string(P::Limit::htmlPiece + 1, 'x')}},
                  refused("r7-pdf", "p", "too-large")},
        ParseCase{"a piece of an export numbered by a text", Json{{"type", "r7-pdf"}, {"id", "p"}, {"seq", "1"}},
                  refused("r7-pdf", "p", "invalid")},
        ParseCase{"an export whose name is over its limit",
                  Json{{"type", "r7-pdf"}, {"id", "p"}, {"fileName", std::string(P::Limit::fileName + 1, 'n')}},
                  refused("r7-pdf", "p", "too-large")},
        ParseCase{"an id that is an object", Json{{"type", "r7-media-end"}, {"id", {{"a", 1}}}},
                  refused("r7-media-end", "", "invalid")},
        ParseCase{"an id of emoji over its limit in UTF-16 units",
                  Json{{"type", "r7-media-end"}, {"id", repeat(kEmoji, P::Limit::id / 2 + 1)}},
                  refused("r7-media-end", "", "too-large")},
        ParseCase{"a begin", Json{{"type", "r7-media-begin"}, {"id", "b"}, {"chat", "Ann"}, {"count", 12}},
                  tools(P::MediaBegin{"b", "Ann", 12})},
        ParseCase{"a begin with a negative count", Json{{"type", "r7-media-begin"}, {"id", "b"}, {"count", -1}},
                  refused("r7-media-begin", "b", "invalid")},
        ParseCase{"a begin with a count of a fraction", Json{{"type", "r7-media-begin"}, {"id", "b"}, {"count", 1.5}},
                  refused("r7-media-begin", "b", "invalid")},
        ParseCase{"a begin with a count past its bound",
                  Json{{"type", "r7-media-begin"}, {"id", "b"}, {"count", P::Limit::mediaCount + 1}},
                  refused("r7-media-begin", "b", "too-large")},
        ParseCase{"a piece",
                  Json{{"type", "r7-media-chunk"}, {"id", "j"}, {"name", "a.jpg"}, {"seq", 2}, {"data", "QUJD"},
                       {"last", true}, {"mime", "image/jpeg"}},
                  tools(P::MediaChunk{"j", "a.jpg", 2, "QUJD", true, "image/jpeg"})},
        ParseCase{"a first piece without a number", Json{{"type", "r7-media-chunk"}, {"id", "j"}, {"data", "QUJD"}},
                  tools(P::MediaChunk{"j", "", std::nullopt, "QUJD", false, std::nullopt})},
        ParseCase{"a piece numbered by a text",
                  Json{{"type", "r7-media-chunk"}, {"id", "j"}, {"name", "a.jpg"}, {"seq", "3"}},
                  refused("r7-media-chunk", "j", "invalid", "a.jpg")},
        ParseCase{"a piece with a text for last",
                  Json{{"type", "r7-media-chunk"}, {"id", "j"}, {"name", "a.jpg"}, {"last", "yes"}},
                  refused("r7-media-chunk", "j", "invalid", "a.jpg")},
        // The type is optional: one too long to be a type is left out, not the file.
        ParseCase{"a piece with a MIME type of 28,000 characters",
                  Json{{"type", "r7-media-chunk"}, {"id", "j"}, {"name", "a"}, {"mime", std::string(28000, 'a')}},
                  tools(P::MediaChunk{"j", "a", std::nullopt, "", false, std::nullopt})},
        ParseCase{"a piece with a MIME type one over its bound",
                  Json{{"type", "r7-media-chunk"}, {"id", "j"}, {"name", "a"}, {"mime", std::string(P::Limit::mime + 1, 'a')}},
                  tools(P::MediaChunk{"j", "a", std::nullopt, "", false, std::nullopt})},
        ParseCase{"a piece with a MIME type that is a number",
                  Json{{"type", "r7-media-chunk"}, {"id", "j"}, {"name", "a"}, {"mime", 3}},
                  refused("r7-media-chunk", "j", "invalid", "a")},
        ParseCase{"a piece whose name is a number", Json{{"type", "r7-media-chunk"}, {"id", "j"}, {"name", 5}},
                  refused("r7-media-chunk", "j", "invalid")},
        ParseCase{"a piece whose Base64 is far over its bound",
                  Json{{"type", "r7-media-chunk"}, {"id", "j"}, {"name", "a"},
                       {"data", std::string(P::Limit::chunkBytes / 3 * 4 + 4096, 'A')}},
                  refused("r7-media-chunk", "j", "too-large", "a")},
        ParseCase{"a translation", Json{{"type", "r7-translate"}, {"id", "t"}, {"texts", {"a", "b"}}, {"to", "ar"}},
                  tools(P::Translate{"t", {"a", "b"}, "ar", std::nullopt})},
        ParseCase{"a translation with a list for a language",
                  Json{{"type", "r7-translate"}, {"id", "t"}, {"texts", {"a"}}, {"to", {"ar"}}},
                  refused("r7-translate", "t", "invalid")},
        ParseCase{"a translation of too many texts",
                  Json{{"type", "r7-translate"}, {"id", "t"}, {"texts", Json(std::vector<std::string>(P::Limit::texts + 1, "x"))}},
                  refused("r7-translate", "t", "too-large")},
        ParseCase{"a folder to show", Json{{"type", "r7-open-folder"}, {"path", "/home/u/Chat"}},
                  tools(P::OpenFolder{"/home/u/Chat"})},
        // Answered by nobody: refused in silence.
        ParseCase{"a folder with a NUL inside", Json{{"type", "r7-open-folder"}, {"path", std::string("/home/u\0/x", 11)}},
                  std::nullopt},
        ParseCase{"a sound of a number", Json{{"type", "r7-play-sound"}, {"name", 3}}, std::nullopt},
        ParseCase{"a sound", Json{{"type", "r7-play-sound"}, {"name", "done"}}, tools(P::PlaySound{"done"})},
        ParseCase{"a hide state", Json{{"type", "r7-hide-state"}, {"chat", true}, {"screen", false}},
                  tools(P::HideReport{false, true, false})},
        ParseCase{"a hide state that does not say the screen", Json{{"type", "r7-hide-state"}, {"list", true}},
                  tools(P::HideReport{true, false, std::nullopt})},
        ParseCase{"a hide state with a text for a flag", Json{{"type", "r7-hide-state"}, {"chat", "yes"}},
                  std::nullopt}));

// Both functions give the same kind of result as parse but never a usable request: either a
// refusal carrying the type and id, or nullopt. They differ in the error, "invalid" for the
// unreadable message and "too-large" for the oversized one.
TEST(PageProtocol, AMessageTooLongToReadIsRefusedWhenItExpectsAnAnswer) {
  // One that cannot be read whole for another reason (nested past what can be written out)
  // is answered too.
  EXPECT_EQ(P::parseUnreadable(Json{{"type", "r7-media-end"}, {"id", "e"}}), refused("r7-media-end", "e", "invalid"));
  // The page does not wait for an answer to a notification, so there is nobody to refuse and the
  // message is dropped. The same holds below for the oversized one.
  EXPECT_EQ(P::parseUnreadable(Json{{"type", "notify"}, {"id", "n"}}), std::nullopt);
  EXPECT_EQ(P::parseOversized(Json{{"type", "r7-pdf"}, {"id", "p"}}), refused("r7-pdf", "p", "too-large"));
  // A number id turns into its text, as in parse, where 17 becomes "17".
  EXPECT_EQ(P::parseOversized(Json{{"type", "r7-media-chunk"}, {"id", 3}}), refused("r7-media-chunk", "3", "too-large"));
  EXPECT_EQ(P::parseOversized(Json{{"type", "notify"}, {"id", "n"}}), std::nullopt);
  // Being one of the page tools' types is not enough for a refusal: showing a folder expects no
  // answer, so it is dropped here just as parse drops a malformed one.
  EXPECT_EQ(P::parseOversized(Json{{"type", "r7-open-folder"}}), std::nullopt);
  // A default Json is null and not an object, so the type lookup must cope with a body that has no
  // fields at all.
  EXPECT_EQ(P::parseOversized(Json()), std::nullopt);
}

TEST(PageProtocol, EveryRailToolTravelsUnderItsOwnId) {
  // The set keeps views, not copies, so it relies on the text behind toString staying alive after
  // each turn of the loop.
  std::set<std::string_view> ids;
  // Only tools listed in kAllRailTools are covered, so a new tool has to be in that list to be
  // tested.
  for (const RailTool tool : kAllRailTools) {
    const std::string_view id = toString(tool);
    EXPECT_FALSE(id.empty());
    // insert reports false when the id is already there. Two tools under one id would otherwise
    // show up only as the wrong tool being pressed.
    EXPECT_TRUE(ids.insert(id).second) << "two tools share " << id;
    EXPECT_EQ(railToolFromString(id), tool) << id;
    // The id must survive the whole way from the page's message to the tool, not just the round
    // trip through the two conversion functions above.
    EXPECT_EQ(P::parse(Json{{"type", "quvo-tool"}, {"tool", id}}), PageMessage(P::ToolPressed{tool})) << id;
  }
  EXPECT_EQ(railToolFromString(""), std::nullopt);
}

// JavaScript's length counts UTF-16 units, where a character up to U+FFFF takes one and a higher
// one takes a pair. The Arabic letter with "a" is three bytes but 1 + 1 = 2 units.
TEST(PageProtocol, Utf16LengthCountsAsThePageDoes) {
  EXPECT_EQ(P::utf16Length(""), 0u);
  EXPECT_EQ(P::utf16Length("abc"), 3u);
  EXPECT_EQ(P::utf16Length(kArabic + "a"), 2u);
  EXPECT_EQ(P::utf16Length("\xE2\x82\xAC"), 1u);  // the euro sign: three bytes, one unit
  EXPECT_EQ(P::utf16Length(kEmoji), 2u);
}

// The page table the build makes from the same list, read by a JavaScript engine: it must
// hold exactly the application's names and limits, no more and no fewer.
TEST(PageProtocol, PageTableHoldsExactlyTheApplicationsNames) {
  const auto source = Resources::read("page-protocol.js");
  ASSERT_TRUE(source.has_value()) << "the page table is not in the bundle";
  // A bare engine context without a web view: it has the language's own objects but no window,
  // document or other page objects.
  JSCContext* context = jsc_context_new();
  // The script hangs its table on window, which is missing here, so window is first made another
  // name for the global object. The -1 says that the source ends at its NUL.
  JSCValue* loaded = jsc_context_evaluate(context, ("var window = this;\n" + *source).c_str(), -1);
  // The caller owns the returned value and must release it. Its content does not matter, since
  // success is judged by the exception check that follows.
  g_object_unref(loaded);
  // A script error does not show in the returned value; it stays on the context until asked for.
  // The message is fetched only on failure, so jsc_exception_get_message is not called with null.
  ASSERT_EQ(jsc_context_get_exception(context), nullptr)
      << jsc_exception_get_message(jsc_context_get_exception(context));
  // The table crosses over as JSON text, which spares walking it value by value. If the script had
  // set no table, stringify would give undefined and its text "undefined" is not JSON; parsing
  // with exceptions turned off then yields a discarded value, and the is_object check further down
  // stops the test.
  JSCValue* value = jsc_context_evaluate(context, "JSON.stringify(window.__quvoProtocol)", -1);
  char* text = jsc_value_to_string(value);
  const Json table = Json::parse(text ? text : "null", nullptr, false);
  g_free(text);
  g_object_unref(value);
  // Freezing an object does not freeze the objects inside it, so the outer table and its message
  // group are asked about separately.
  JSCValue* frozen = jsc_context_evaluate(
      context, "Object.isFrozen(window.__quvoProtocol) && Object.isFrozen(window.__quvoProtocol.message)", -1);
  EXPECT_TRUE(jsc_value_to_boolean(frozen)) << "page code could change the names";
  g_object_unref(frozen);
  // The context is kept for the program's life: destroying it tears its VM down through
  // shared-pointer code that the sanitizer build interposes, and the undefined-behaviour
  // checker then reports a false type mismatch (as the page harness notes too).
  static JSCContext* kept = nullptr;
  if (!kept) kept = context;

  // Stops before the comparison when the text was no JSON or was a bare null, so that a missing
  // table is not reported as a long list of differences.
  ASSERT_TRUE(table.is_object());
  Json expected = Json::object();
  // Indexing with a new group creates that group's object on the spot, so entries may come in any
  // order.
  for (const auto& entry : P::entries()) expected[std::string(entry.group)][std::string(entry.name)] = entry.value;
  // Object equality works both ways: a name too many in the page's table fails just like one too
  // few. Numbers compare by value, so it does not matter whether the parser stored a limit as
  // signed or unsigned.
  EXPECT_EQ(table, expected);
  // The equality above would still hold if a group vanished from the common list, since both sides
  // would lose it together. This fixed list of groups catches that.
  for (const char* group : {"message", "field", "rowAction", "tool", "setting", "live", "theme", "limit", "call"}) {
    EXPECT_TRUE(expected.contains(group)) << group;
  }
  // Ties the list to the constants that C++ code uses directly: as many tool entries as there are
  // rail tools, and one sample each for a message type and a limit.
  EXPECT_EQ(expected["tool"].size(), kAllRailTools.size());
  EXPECT_EQ(expected["message"]["tool"], P::MessageType::tool);
  EXPECT_EQ(expected["limit"]["body"], P::Limit::body);
}

// The scripts in the program's world read every message type from the table; one spelt
// out in a script would not follow a change of the table.
TEST(PageProtocol, ScriptsSpellNoMessageTypeThemselves) {
  // The scripts are named by hand, so a new script that posts messages has to be added here to be
  // covered.
  for (const char* file : {"bridge.js", "privacy.js", "desk.js", "settle.js", "r7.js", "r7-extras.js"}) {
    const auto source = Resources::read(file);
    ASSERT_TRUE(source.has_value()) << file;
    // Comments may name them.
    const std::string code = std::regex_replace(*source, std::regex("//[^\n]*"), "");
    // The search runs on the text with its line comments cut out. Block comments stay in, so a
    // quoted message type inside one would count as spelt out.
    for (const auto& entry : P::entries()) {
      // This test must come before the value is read as text: the limit group holds numbers, and
      // get<std::string> throws on a number.
      if (entry.group != "message") continue;
      const std::string text = entry.value.get<std::string>();
      // Searching with the quotes included matches whole literals only: for a type "read", the
      // literal 'read' is found, but 'reading' and a property access such as message.read are not.
      for (const std::string& quoted : {"'" + text + "'", "\"" + text + "\""}) {
        EXPECT_EQ(code.find(quoted), std::string::npos) << file << " spells " << quoted;
      }
    }
  }
}

// The privacy layer's list of what it can blur is the program's, in the program's order,
// and what it blurs when the settings name nothing it knows is the program's default: a
// category added on one side only would show in the menus and blur nothing, or blur what no
// menu can switch off.
TEST(PageProtocol, ThePrivacyLayerKnowsTheProgramsBlurCategories) {
  const auto source = Resources::read("privacy.js");
  ASSERT_TRUE(source.has_value());
  // Takes the words out of a script's array declaration, in the order they are written. If no such
  // declaration is found the result is empty, so a renamed variable fails the comparison below
  // instead of passing unnoticed.
  auto list = [&](const char* name) {
    std::smatch found;
    // Expects the form var NAME = [...]; with exactly these spaces. From var NAME = ['ab', 'cd'];
    // the group captures what lies between the brackets, which may run over several lines, since a
    // negated class also matches line breaks.
    const std::regex declared(std::string("var ") + name + " = \\[([^\\]]*)\\];");
    std::vector<std::string> out;
    if (!std::regex_search(*source, found, declared)) return out;
    // This copy must outlive the loop, because the regex iterators point into it.
    const std::string items = found[1];
    // Only lower-case words in single quotes are picked up. A category with a digit, hyphen or
    // capital would be left out of the result and make the lists differ, so such a name needs a
    // wider pattern here.
    const std::regex item("'([a-z]+)'");
    for (auto it = std::sregex_iterator(items.begin(), items.end(), item); it != std::sregex_iterator(); ++it) {
      out.push_back((*it)[1]);
    }
    return out;
  };
  std::vector<std::string> all;
  for (BlurCategory category : kAllBlurCategories) all.emplace_back(toString(category));
  // Order counts in this comparison: the script must list its categories as kAllBlurCategories
  // does.
  EXPECT_EQ(list("CATEGORIES"), all);
  // The default set, sorted as the settings store it.
  std::vector<std::string> defaults;
  for (BlurCategory category : presetCategories(PrivacyPreset::strict)) defaults.emplace_back(toString(category));
  // Only the program's side is sorted. The script's own list is taken as written, so DEFAULT_CATS
  // in privacy.js must already stand in alphabetical order.
  std::sort(defaults.begin(), defaults.end());
  EXPECT_EQ(list("DEFAULT_CATS"), defaults);
}

// Every call the application makes reaches a page script that answers it, through the
// channel the program itself calls by: a handler registered under another name (or not at
// all) would leave its call unanswered while the page-script tests, which call the scripts'
// own functions, still pass.
TEST(PageProtocol, EveryCallHasAPageScriptThatAnswersIt) {
  // The macro is defined just before the include, so each call in the .def file expands to one
  // enumerator followed by a comma. A call added there joins this test by itself.
  const std::vector<PageCall> calls = {
#define QUVO_PAGE_CALL(name, text) PageCall::name,
#include "web/PageProtocol.def"
  };
  // With an empty list the loop below would pass without having tested anything.
  ASSERT_FALSE(calls.empty());
  // The page is declared before the channel that uses its view, so it is destroyed after it. It
  // must also have loaded before the first call, as the scripts that answer come with it.
  test::PageHarness page(test::pageFixture());
  ASSERT_TRUE(page.load(test::pageFixture().url()));
  PageChannel channel(page.view());
  for (PageCall call : calls) {
    // Adds the call's name to any failure in this turn of the loop, including one from the wait.
    SCOPED_TRACE(std::string(toString(call)));
    // A fresh, empty answer for each call, so that the reply to the previous one cannot satisfy
    // the wait.
    std::optional<PageAnswer> answer;
    // No argument: what a script does with it does not matter here, only that one takes it.
    channel.call(call, nullptr, [&](const PageAnswer& a) { answer = a; });
    // The reply arrives through the callback, possibly after call has returned. The test has to
    // stop here on a timeout, because the next line reads the answer.
    ASSERT_TRUE(test::waitFor("the answer", [&] { return answer.has_value(); }));
    // A script may well report an error about the missing argument, and that still proves a
    // handler took the call. Only the error text that says no script answers counts as a failure,
    // so this check depends on that wording.
    if (answer->kind == PageAnswer::Kind::error) {
      EXPECT_EQ(answer->text.find("no page script answers"), std::string::npos) << answer->text;
    }
  }
}

}  // namespace
}  // namespace quvo
