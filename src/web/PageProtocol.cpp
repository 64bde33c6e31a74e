/*
 * Turns the JSON a page sends into typed messages, and refuses what does not keep to the
 * protocol's kinds and limits. The names come from one table, included several times with
 * different macros. parse() chooses by the message's type and reads each field through a Fields
 * reader, which remembers the first thing wrong; a message is handed on if nothing was. Requests
 * of the page tools go through parseTools() instead, where a bad request whose sender waits
 * becomes a Refused message, so that failure() can still build a reply for it.
 */
#include "web/PageProtocol.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace quvo {

using Json = nlohmann::json;

namespace {

// One row of the tool table, tying the program's enum value to the text the page uses for it. Both
// lookups below search the same rows, so the two directions cannot disagree.
struct ToolName {
  RailTool tool;
  std::string_view id;
};

constexpr std::array kToolNames = {
#define QUVO_PAGE_TOOL(name, text) ToolName{RailTool::name, text},
#include "web/PageProtocol.def"
};
// Adding a tool to the protocol table but not to kAllRailTools, or the other way round, stops the
// build. It compares the counts, not which tools they are.
static_assert(kToolNames.size() == kAllRailTools.size());

}  // namespace

std::string_view toString(RailTool tool) {
  for (const auto& entry : kToolNames) {
    if (entry.tool == tool) return entry.id;
  }
  // A value with no row gives an empty view rather than an error.
  return {};
}

// The match is exact, case included. For an unknown name parse() drops the whole message.
std::optional<RailTool> railToolFromString(std::string_view id) {
  for (const auto& entry : kToolNames) {
    if (entry.id == id) return entry.tool;
  }
  return std::nullopt;
}

namespace PageProtocol {

const std::vector<Entry>& entries() {
  // Built once, on the first call, and shared from then on. Each row holds its kind, the C++ name
  // spelled out by the preprocessor, and the value that travels; for a limit that third place is a
  // number instead of a text.
  static const std::vector<Entry> table = {
#define QUVO_PAGE_MESSAGE(name, text) {"message", #name, text},
#define QUVO_PAGE_FIELD(name, text) {"field", #name, text},
#define QUVO_PAGE_ROW_ACTION(name, text) {"rowAction", #name, text},
#define QUVO_PAGE_TOOL(name, text) {"tool", #name, text},
#define QUVO_PAGE_SETTING(name, text) {"setting", #name, text},
#define QUVO_PAGE_LIVE(name, text) {"live", #name, text},
#define QUVO_PAGE_THEME(name, text) {"theme", #name, text},
#define QUVO_PAGE_LIMIT(name, value) {"limit", #name, value},
#define QUVO_PAGE_CALL(name, text) {"call", #name, text},
#include "web/PageProtocol.def"
  };
  return table;
}

// Counts as JavaScript does for a string's length, so the limits mean the same on both sides. It
// looks at lead bytes and needs no decoding: "a€😀" is eight bytes in UTF-8 and gives 1 + 1 + 2 = 4
// units.
std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    units += byte >= 0xF0 ? 2 : 1;        // four bytes make a surrogate pair
  }
  return units;
}

namespace {

// The reasons are compared nowhere by address and own nothing: Fields keeps a plain pointer to one
// of these constants, and a refusal carries its text to the page.
constexpr const char* kInvalid = "invalid";
constexpr const char* kTooLarge = "too-large";

// The longest Base64 text of one media piece: its bytes, and room for a data URL's header.
constexpr std::size_t kChunkText = (Limit::chunkBytes + 2) / 3 * 4 + Limit::mime + 16;

// A field read by the rules of parse(): absent gives the fallback, a value of another kind
// or out of its bounds rejects the whole message (none), and says why.
class Fields {
 public:
  // Keeps a reference to the body, which must outlive the reader.
  explicit Fields(const Json& body) : m_body(body) {}

  // False once any field was rejected.
  bool ok() const { return m_error == nullptr; }
  // Why: "invalid" (missing, of another kind) or "too-large" (over a limit).
  const char* error() const { return m_error ? m_error : kInvalid; }

  std::string text(const char* key, std::size_t limit, bool required) {
    auto it = m_body.find(key);
    // Absent is not the same as null: a key present with a JSON null is a value of another kind
    // and is rejected below. A text of exactly the limit is accepted.
    if (it == m_body.end()) {
      if (required) fail(kInvalid);
      return {};
    }
    if (!it->is_string()) return fail(kInvalid);
    const auto& value = it->get_ref<const std::string&>();
    if (utf16Length(value) > limit) return fail(kTooLarge);
    return value;
  }
  std::optional<std::string> optionalText(const char* key, std::size_t limit) {
    // Tells an absent key from an empty text, which text() alone cannot. It also gives none if an
    // earlier field was already rejected, as the message is lost by then.
    if (!m_body.contains(key)) return std::nullopt;
    std::string value = text(key, limit, true);
    if (!ok()) return std::nullopt;
    return value;
  }
  // A text that must be there and not empty.
  std::string name(const char* key, std::size_t limit) {
    std::string value = text(key, limit, true);
    // For a text that was too long, text() has already noted that reason and returned an empty
    // one; fail() keeps the first, so this call does not change it.
    if (value.empty()) fail(kInvalid);
    return value;
  }
  // A path: a text that holds no NUL, which would end it early where the file system reads it.
  std::string path(const char* key, std::size_t limit) {
    std::string value = text(key, limit, false);
    if (value.find('\0') != std::string::npos) return fail(kInvalid);
    return value;
  }
  bool flag(const char* key, bool fallback) {
    auto it = m_body.find(key);
    if (it == m_body.end()) return fallback;
    // Numbers and texts are not read as flags: 1 or "true" rejects the message.
    if (!it->is_boolean()) {
      fail(kInvalid);
      return fallback;
    }
    return it->get<bool>();
  }
  std::optional<bool> optionalFlag(const char* key) {
    // Three outcomes for the caller: true, false, or not said at all.
    if (!m_body.contains(key)) return std::nullopt;
    const bool value = flag(key, false);
    if (!ok()) return std::nullopt;
    return value;
  }
  // More lenient than whole(): true counts as 1, fractions are cut off and negatives pass. So 3.7
  // gives 3 and -2.5 gives -2.
  int count(const char* key) {
    auto it = m_body.find(key);
    if (it == m_body.end()) return 0;
    if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
    if (!it->is_number()) {
      fail(kInvalid);
      return 0;
    }
    const double value = std::trunc(it->get<double>());
    if (!std::isfinite(value)) return 0;
    // Clamped before the cast, because converting a double outside int's range is undefined. A
    // count of 1e12 becomes INT_MAX.
    return static_cast<int>(std::clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
  }
  // A whole number from 0 to `most`; absent gives none.
  std::optional<long long> whole(const char* key, long long most) {
    auto it = m_body.find(key);
    if (it == m_body.end()) return std::nullopt;
    if (!it->is_number()) {
      fail(kInvalid);
      return std::nullopt;
    }
    // Read as a double, so 3.0 is as good as 3. Both 2.5 and -1 are "invalid", while a whole
    // number above the bound is "too-large"; the bound itself is accepted.
    const double value = it->get<double>();
    if (!std::isfinite(value) || value != std::trunc(value) || value < 0) {
      fail(kInvalid);
      return std::nullopt;
    }
    if (value > static_cast<double>(most)) {
      fail(kTooLarge);
      return std::nullopt;
    }
    return static_cast<long long>(value);
  }
  std::set<std::string> titles(const char* key) {
    std::set<std::string> out;
    auto it = m_body.find(key);
    // The list must be there and hold something. Its length is checked as sent, before the set
    // drops repeats: "A", "B", "A" counts as three and gives two titles.
    if (it == m_body.end() || !it->is_array() || it->empty() || it->size() > Limit::titles) {
      fail(kInvalid);
      return out;
    }
    for (const auto& item : *it) {
      if (!item.is_string() || utf16Length(item.get_ref<const std::string&>()) > Limit::title) {
        fail(kInvalid);
        return {};
      }
      out.insert(item.get<std::string>());
    }
    return out;
  }
  // A list of texts, at most `most` of them and `total` UTF-16 units together; absent is empty.
  std::vector<std::string> texts(const char* key, std::size_t most, std::size_t total) {
    std::vector<std::string> out;
    auto it = m_body.find(key);
    if (it == m_body.end()) return out;
    if (!it->is_array()) {
      fail(kInvalid);
      return {};
    }
    if (it->size() > most) {
      fail(kTooLarge);
      return {};
    }
    std::size_t sum = 0;
    for (const auto& item : *it) {
      if (!item.is_string()) {
        fail(kInvalid);
        return {};
      }
      // The running sum is checked before the text is copied, so reading stops at the first one
      // that goes over. With a total of 10, texts of 6 and 5 units fail at the second.
      sum += utf16Length(item.get_ref<const std::string&>());
      if (sum > total) {
        fail(kTooLarge);
        return {};
      }
      out.push_back(item.get<std::string>());
    }
    return out;
  }

  // The first reason stays, since later failures may only follow from it. The empty text it
  // returns lets the readers of texts reject and return in one statement; requestID() uses it from
  // outside too.
  std::string fail(const char* why) {
    if (!m_error) m_error = why;
    return {};
  }

 private:
  const Json& m_body;
  const char* m_error = nullptr;
};

template <typename T>
std::optional<PageMessage> checked(const Fields& fields, T message) {
  // Called after all the fields were read. The message was built in any case, with fallbacks where
  // a field was bad, and is thrown away here if one was.
  if (!fields.ok()) return std::nullopt;
  return PageMessage(std::move(message));
}

// ---- The page tools' requests ----

// The types whose requests wait for an answer.
bool answered(std::string_view type) {
  // Decides whether a bad request is refused aloud or dropped. It has to agree with
  // expectsAnswer() and failure(): a waiting type left out here would get no reply when its fields
  // are wrong.
  return type == MessageType::r7Pdf || type == MessageType::r7MediaBegin || type == MessageType::r7MediaChunk ||
         type == MessageType::r7MediaEnd || type == MessageType::r7Translate;
}
bool toolsType(std::string_view type) {
  return answered(type) || type == MessageType::r7HideState || type == MessageType::r7OpenFolder ||
         type == MessageType::r7PlaySound;
}

// The id an answer echoes: absent is the empty text, a text is taken as it stands, a number
// in its decimal form. Anything else, or a text over its limit, rejects the request.
std::string requestID(const Json& body, Fields& fields) {
  auto it = body.find(Field::id);
  if (it == body.end()) return {};
  if (it->is_string()) {
    const auto& id = it->get_ref<const std::string&>();
    if (utf16Length(id) > Limit::id) return fields.fail(kTooLarge);
    return id;
  }
  // The id goes back as text: 42 is echoed as "42".
  if (it->is_number_integer()) return it->dump();
  if (it->is_number_float()) {
    const double value = it->get<double>();
    // A whole number stored as a float would be written "42.0", so it is turned into an integer
    // first. Below 1e15 a double holds whole numbers exactly and the cast stays in range; other
    // values, such as 1.5, keep the JSON writer's form.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
      return std::to_string(static_cast<long long>(value));
    }
    return it->dump();
  }
  return fields.fail(kInvalid);
}

// Fills the request for its type even when a field fails, and decides at the end from the reader's
// state. The readers go on after a failure, so no branch needs an early exit.
std::optional<PageMessage> parseTools(const std::string& type, const Json& body) {
  Fields f(body);
  const std::string id = requestID(body, f);
  // The id is read first: a request refused for its id still gets an answer, without one.
  const std::string echoed = f.ok() ? id : std::string();
  // Both stay empty until a branch sets them. The name is filled for media pieces alone and goes
  // into a refusal, not into the request.
  std::optional<ToolsRequest> request;
  std::optional<std::string> name;
  if (type == MessageType::r7HideState) {
    HideReport report;
    report.list = f.flag(Field::list, false);
    report.chat = f.flag(Field::chat, false);
    report.screen = f.optionalFlag(Field::screen);
    request = report;
  } else if (type == MessageType::r7Pdf) {
    ExportPdf pdf{id, f.text(Field::fileName, Limit::fileName, false), {}};
    pdf.html = f.text(Field::html, Limit::htmlPiece, false);
    // A document may come in pieces. Without the two fields it is piece 0 and also the last, so a
    // page that sends everything at once need not mention either.
    pdf.seq = f.whole(Field::seq, Limit::pieces).value_or(0);
    pdf.last = f.flag(Field::last, true);
    request = std::move(pdf);
  } else if (type == MessageType::r7MediaBegin) {
    MediaBegin begin{id, f.text(Field::chat, Limit::title, false), 0};
    begin.count = f.whole(Field::count, Limit::mediaCount).value_or(0);
    request = std::move(begin);
  } else if (type == MessageType::r7MediaChunk) {
    MediaChunk chunk;
    chunk.id = id;
    chunk.name = f.text(Field::name, Limit::fileName, false);
    // The piece's file, named in a refusal even when its id was no good.
    if (auto it = body.find(Field::name); it == body.end()) {
      // A missing name is refused as the empty text. One of another kind or too long leaves none
      // here, which failure() later also writes as the empty text.
      name = std::string();
    } else if (it->is_string() && utf16Length(it->get_ref<const std::string&>()) <= Limit::fileName) {
      name = it->get<std::string>();
    }
    // Kept optional, unlike the PDF's number: a piece sent without one stays distinguishable from
    // piece 0.
    chunk.seq = f.whole(Field::seq, Limit::pieces);
    // The limit is on the encoded text. Base64 makes four characters of every three bytes, rounded
    // up, so 4 bytes would need (4 + 2) / 3 * 4 = 8.
    chunk.data = f.text(Field::data, kChunkText, false);
    chunk.last = f.flag(Field::last, false);
    // The type is optional: one too long to be a type is left out, and the file is saved
    // without an extension rather than lost.
    const auto mime = body.find(Field::mime);
    const bool overLong = mime != body.end() && mime->is_string() &&
                          utf16Length(mime->get_ref<const std::string&>()) > Limit::mime;
    // Just the over-long text is forgiven. A type that is not a text still goes through the reader
    // and rejects the piece.
    if (!overLong) chunk.mime = f.optionalText(Field::mime, Limit::mime);
    request = std::move(chunk);
  } else if (type == MessageType::r7MediaEnd) {
    request = MediaEnd{id};
  } else if (type == MessageType::r7OpenFolder) {
    request = OpenFolder{f.path(Field::path, Limit::path)};
  } else if (type == MessageType::r7Translate) {
    Translate translate;
    translate.id = id;
    translate.texts = f.texts(Field::texts, Limit::texts, Limit::textsTotal);
    translate.to = f.optionalText(Field::to, Limit::language);
    translate.from = f.optionalText(Field::from, Limit::language);
    request = std::move(translate);
  } else if (type == MessageType::r7PlaySound) {
    request = PlaySound{f.text(Field::name, Limit::sound, false)};
  }
  if (!request) return std::nullopt;
  // Three ways out: a good request as it is, a bad one whose sender waits as a Refused with the
  // first reason, and any other bad one dropped without a word.
  if (f.ok()) return PageMessage(std::move(*request));
  if (!answered(type)) return std::nullopt;
  return PageMessage(ToolsRequest(Refused{type, echoed, name, f.error()}));
}

}  // namespace

namespace {

// A request of which only the type and the id could be read, refused with `error`.
std::optional<PageMessage> refusedWhole(const Json& typeAndID, const char* error) {
  // Checks everything from the start, since this is what could be saved of a message that was not
  // read whole. Types that expect no answer give none.
  if (!typeAndID.is_object()) return std::nullopt;
  auto type = typeAndID.find(Field::type);
  if (type == typeAndID.end() || !type->is_string() || !answered(type->get_ref<const std::string&>())) {
    return std::nullopt;
  }
  Fields f(typeAndID);
  std::string id = requestID(typeAndID, f);
  // The reason is the caller's, even when the id was bad as well; then the id is left empty. No
  // file name is known here, so none is given.
  return PageMessage(ToolsRequest(Refused{type->get<std::string>(), f.ok() ? id : std::string(), std::nullopt, error}));
}

}  // namespace

std::optional<PageMessage> parseOversized(const Json& typeAndID) { return refusedWhole(typeAndID, kTooLarge); }

std::optional<PageMessage> parseUnreadable(const Json& typeAndID) { return refusedWhole(typeAndID, kInvalid); }

// There is no catch-all case, so a new kind of request does not compile until someone decides here
// and in failure() whether it is answered.
bool expectsAnswer(const ToolsRequest& request) {
  return std::visit(Overloaded{
                        [](const HideReport&) { return false; },
                        [](const ExportPdf&) { return true; },
                        [](const MediaBegin&) { return true; },
                        [](const MediaChunk&) { return true; },
                        [](const MediaEnd&) { return true; },
                        [](const OpenFolder&) { return false; },
                        [](const Translate&) { return true; },
                        [](const PlaySound&) { return false; },
                        [](const Refused&) { return true; },
                    },
                    request);
}

// Builds the reply that tells the page its request failed, or none for the kinds that expect no
// answer, the same three as in expectsAnswer(). The id is echoed so the page can match the reply
// to its request.
std::optional<Json> failure(const ToolsRequest& request, const std::string& error) {
  auto answer = [&](const std::string& id) { return Json{{Field::id, id}, {Field::ok, false}, {Field::error, error}}; };
  return std::visit(Overloaded{
                        [](const HideReport&) -> std::optional<Json> { return std::nullopt; },
                        [&](const ExportPdf& r) -> std::optional<Json> { return answer(r.id); },
                        [&](const MediaBegin& r) -> std::optional<Json> { return answer(r.id); },
                        [&](const MediaChunk& r) -> std::optional<Json> {
                          Json out = answer(r.id);
                          // Pieces of several files may share an id, so the reply also names the
                          // file.
                          out[Field::name] = r.name;
                          return out;
                        },
                        [&](const MediaEnd& r) -> std::optional<Json> { return answer(r.id); },
                        [](const OpenFolder&) -> std::optional<Json> { return std::nullopt; },
                        [&](const Translate& r) -> std::optional<Json> { return answer(r.id); },
                        [](const PlaySound&) -> std::optional<Json> { return std::nullopt; },
                        [&](const Refused& r) -> std::optional<Json> {
                          Json out = answer(r.id);
                          // A refused piece is no longer a MediaChunk, but its remembered type
                          // gives the reply the same shape, with the name always present.
                          if (r.type == MessageType::r7MediaChunk) out[Field::name] = r.name.value_or("");
                          return out;
                        },
                    },
                    request);
}

// Gives none for a body that is not an object, an unknown type or a bad field. Fields the type
// does not know are ignored.
std::optional<PageMessage> parse(const Json& body) {
  if (!body.is_object()) return std::nullopt;
  auto typeField = body.find(Field::type);
  if (typeField == body.end() || !typeField->is_string()) return std::nullopt;
  const std::string& type = typeField->get_ref<const std::string&>();
  if (type.empty()) return std::nullopt;
  Fields f(body);

  if (type == MessageType::notify) {
    WebNotification n;
    // The id is the one field a notification must have, and it is what closeNotification names
    // later. The others fall back to empty or false when absent, but a wrong kind in any of them
    // still rejects the message.
    n.id = f.name(Field::id, Limit::id);
    n.title = f.text(Field::title, Limit::title, false);
    n.body = f.text(Field::body, Limit::body, false);
    n.silent = f.flag(Field::silent, false);
    n.hidden = f.flag(Field::hidden, false);
    n.tag = f.text(Field::tag, Limit::tag, false);
    n.away = f.flag(Field::away, false);
    n.sound = f.text(Field::sound, Limit::sound, false);
    return checked(f, Notify{std::move(n)});
  }
  if (type == MessageType::closeNotification) {
    std::string id = f.name(Field::id, Limit::id);
    return checked(f, CloseNotification{std::move(id)});
  }
  if (type == MessageType::read) {
    std::set<std::string> titles = f.titles(Field::titles);
    return checked(f, Read{std::move(titles)});
  }
  if (type == MessageType::badge) {
    const int count = f.count(Field::count);
    return checked(f, Badge{count});
  }
  if (type == MessageType::hideChat) {
    std::string fp = f.name(Field::fp, Limit::fp);
    const bool unhide = f.flag(Field::unhide, false);
    return checked(f, HideChat{std::move(fp), unhide});
  }
  if (type == MessageType::tool) {
    const std::string id = f.name(Field::tool, Limit::id);
    const auto tool = railToolFromString(id);
    // A name outside the table ends here, so ToolPressed always holds a real tool.
    if (!tool) return std::nullopt;
    return checked(f, ToolPressed{*tool});
  }
  if (type == MessageType::eyeShown) {
    // Absent means shown; the page has to send false to say otherwise.
    const bool shown = f.flag(Field::shown, true);
    const bool rtl = f.flag(Field::rtl, false);
    return checked(f, EyeShown{shown, rtl});
  }
  // These two carry nothing but their type, so no field is read and none can reject them.
  if (type == MessageType::pdfAsk) return PageMessage(PdfAsk{});
  if (type == MessageType::pdfFail) return PageMessage(PdfFail{});
  if (type == MessageType::hiddenRow) {
    std::string fp = f.name(Field::fp, Limit::fp);
    const std::string action = f.name(Field::action, Limit::id);
    // One action is accepted for a hidden row, and the message type made from it stands for that
    // action, so the action's name is not kept.
    if (action != RowAction::unhide) return std::nullopt;
    return checked(f, UnhideRow{std::move(fp)});
  }
  // The one branch that can return a Refused instead of none.
  if (toolsType(type)) return parseTools(type, body);
  return std::nullopt;
}

}  // namespace PageProtocol

}  // namespace quvo
