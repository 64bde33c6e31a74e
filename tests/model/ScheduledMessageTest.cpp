/*
 * Pins the JSON form in which scheduled messages are stored, by passing lists through
 * ScheduledMessages::encode and decode. The first test compares the exact text written and then a
 * round trip, the second gives the decoder hand-written JSON, and the third follows a label that
 * is not valid UTF-8 through both. Two small helpers turn std::string into Bytes and back, so that
 * the tests can be written in plain text.
 */
#include "model/ScheduledMessage.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace quvo {
namespace {

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

const char* kId = "0F8FAD5B-D9CB-469F-A165-70867728950E";

TEST(ScheduledMessageJson, WritesTheExactForm) {
  ScheduledMessage m{kId, "15551234567", "Mum", "Call me", fromSince2001(0.5), false, std::nullopt};
  // The comparison is byte for byte, so key order (alphabetical) and the lack of spaces count too.
  // The struct holds Unix seconds: 978307200.5 in fireAt becomes 0.5 in the text.
  EXPECT_EQ(text(*ScheduledMessages::encode({m})),
            R"([{"fireAt":0.5,"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","label":"Mum","notified":false,)"
            R"("phone":"15551234567","text":"Call me"}])")
      << "no \"account\" key when there is none; fire time counted from 2001";
  m.account = "main";
  m.notified = true;
  auto round = ScheduledMessages::decode(*ScheduledMessages::encode({m}));
  ASSERT_TRUE(round);
  EXPECT_EQ(*round, std::vector<ScheduledMessage>{m});
}

TEST(ScheduledMessageJson, ReadsStrictly) {
  const std::string base = R"("id":"0f8fad5b-d9cb-469f-a165-70867728950e","phone":"1","label":"l","text":"t")";
  struct Case {
    std::string json;
    bool readable;
  };
  const std::vector<Case> cases = {
      {"[{" + base + R"(,"fireAt":0,"notified":false}])", true},
      {"[{" + base + R"(,"fireAt":0,"notified":false,"account":null}])", true},
      {"[{" + base + R"(,"fireAt":0,"notified":false,"account":"X","extra":1}])", true},
      {"[]", true},
      {"[{" + base + R"(,"fireAt":0}])", false},                         // no "notified"
      {"[{" + base + R"(,"fireAt":"0","notified":false}])", false},      // date as text
      {"[{" + base + R"(,"fireAt":0,"notified":0}])", false},            // number for a Boolean
      {"[{" + base + R"(,"fireAt":0,"notified":false,"account":5}])", false},
      {R"([{"id":"nope","phone":"1","label":"l","text":"t","fireAt":0,"notified":false}])", false},
      {"[{" + base + R"(,"fireAt":0,"notified":false}, 7])", false},     // one bad record spoils the list
      {"{}", false},
      {"", false},
      {"[", false},
  };
  // An empty list is a success that holds no messages, so "[]" has a value while "{}" and empty
  // input have none.
  for (const auto& c : cases) EXPECT_EQ(ScheduledMessages::decode(bytes(c.json)).has_value(), c.readable) << c.json;

  auto list = ScheduledMessages::decode(bytes("[{" + base + R"(,"fireAt":0,"notified":false,"account":null}])"));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->front().id, kId) << "read in either case, kept in upper case";
  EXPECT_EQ(list->front().account, std::nullopt);
  EXPECT_DOUBLE_EQ(list->front().fireAt, 978307200.0) << "0 is the first second of 2001, not of 1970";
}

TEST(ScheduledMessageJson, BrokenTextIsStoredRatherThanLost) {
  ScheduledMessage m{kId, "1", "bad \xff label", "t", fromSince2001(10), false, std::nullopt};
  auto data = ScheduledMessages::encode({m});
  ASSERT_TRUE(data);
  auto back = ScheduledMessages::decode(*data);
  ASSERT_TRUE(back);
  // The byte 0xFF cannot occur in UTF-8. It comes back as EF BF BD, the encoding of U+FFFD, with
  // the text on both sides intact.
  EXPECT_EQ(back->front().label, "bad \xEF\xBF\xBD label");
}

}  // namespace
}  // namespace quvo
