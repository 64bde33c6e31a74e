#pragma once

#include "web/WebNotification.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quvo {

// The buttons of Quvo's group on the page's rail, and the long press of its eye.
enum class RailTool {
#define QUVO_PAGE_TOOL(name, text) name,
#include "web/PageProtocol.def"
};

inline constexpr std::array kAllRailTools = {
#define QUVO_PAGE_TOOL(name, text) RailTool::name,
#include "web/PageProtocol.def"
};

// The id the page sends: "quvo", "quvo-hold", "lock", ...
std::string_view toString(RailTool tool);
std::optional<RailTool> railToolFromString(std::string_view id);

// What the page scripts and the application say to each other. Every name and limit comes
// from web/PageProtocol.def, which the page scripts read too (as window.__quvoProtocol),
// so neither side can spell a name the other does not know.
namespace PageProtocol {

// Message types the page posts.
namespace MessageType {
#define QUVO_PAGE_MESSAGE(name, text) inline constexpr const char* name = text;
#include "web/PageProtocol.def"
}  // namespace MessageType

// Fields of the messages.
namespace Field {
#define QUVO_PAGE_FIELD(name, text) inline constexpr const char* name = text;
#include "web/PageProtocol.def"
}  // namespace Field

// The actions of a "hidden-row" message.
namespace RowAction {
#define QUVO_PAGE_ROW_ACTION(name, text) inline constexpr const char* name = text;
#include "web/PageProtocol.def"
}  // namespace RowAction

// Keys of the settings object the privacy layer is installed with.
namespace Setting {
#define QUVO_PAGE_SETTING(name, text) inline constexpr const char* name = text;
#include "web/PageProtocol.def"
}  // namespace Setting

// Keys the live object adds to the settings object.
namespace Live {
#define QUVO_PAGE_LIVE(name, text) inline constexpr const char* name = text;
#include "web/PageProtocol.def"
}  // namespace Live

// Keys of the settings object's theme.
namespace Theme {
#define QUVO_PAGE_THEME(name, text) inline constexpr const char* name = text;
#include "web/PageProtocol.def"
}  // namespace Theme

// Longest texts (UTF-16 units, as the page counts) and lists a message may carry.
namespace Limit {
#define QUVO_PAGE_LIMIT(name, value) inline constexpr std::size_t name = value;
#include "web/PageProtocol.def"
}  // namespace Limit

// The privacy script's stand-ins for what the application writes into it before installing
// it: the settings (or live) object, the script's style sheet and the wallpaper, each as a
// page literal. The script holds them as they stand.
inline constexpr std::array<const char*, 3> kPrivacyPlaceholders = {"/*QUVO_CONFIG*/null", "/*QUVO_CSS*/''",
                                                                   "/*QUVO_WALL*/null"};

// One entry of the table, as the page table holds it: for the tests that hold the page
// scripts to it.
struct Entry {
  std::string_view group;  // the page table's group: "message", "field", "tool", "call", ...
  std::string_view name;   // the identifier
  nlohmann::json value;    // the text that travels, or the limit
};
const std::vector<Entry>& entries();

// ---- The messages -------------------------------------------------------------------

// "notify": a new message the page announced.
struct Notify {
  WebNotification notification;
  bool operator==(const Notify&) const = default;
};
// "closeNotification": the page took one of its notifications back.
struct CloseNotification {
  std::string id;
  bool operator==(const CloseNotification&) const = default;
};
// "read": chats whose unread marks went away, by their titles.
struct Read {
  std::set<std::string> titles;
  bool operator==(const Read&) const = default;
};
// "badge": the unread count the page reads from its chat list.
struct Badge {
  int count = 0;
  bool operator==(const Badge&) const = default;
};
// "hide-chat": the chat menu's hide (or unhide) item was chosen.
struct HideChat {
  std::string fingerprint;
  bool unhide = false;
  bool operator==(const HideChat&) const = default;
};
// "quvo-tool": a button of Quvo's rail group was pressed.
struct ToolPressed {
  RailTool tool = RailTool::quvo;
  bool operator==(const ToolPressed&) const = default;
};
// "eye-shown": whether the page shows Quvo's own eye button, and whether the page reads
// right to left (which side its rail is on).
struct EyeShown {
  bool shown = true;
  bool rightToLeft = false;
  bool operator==(const EyeShown&) const = default;
};
// "pdf-ask": the desk saw the web client open a PDF document and makes it a download of
// the page.
struct PdfAsk {
  bool operator==(const PdfAsk&) const = default;
};
// "pdf-fail": the desk could not hand the announced PDF over.
struct PdfFail {
  bool operator==(const PdfFail&) const = default;
};
// "hidden-row": the lock of a revealed hidden chat's row was clicked (to unhide it).
struct UnhideRow {
  std::string fingerprint;
  bool operator==(const UnhideRow&) const = default;
};

// ---- The page tools' requests -------------------------------------------------------
// Each field is checked and bounded here, as it comes in. Requests that expect an answer
// carry the id the answer echoes: a text as it stands, or a number in its decimal form.

// "r7-hide-state": what the page hides, and whether a chat is on screen (absent: unsaid).
struct HideReport {
  bool list = false;
  bool chat = false;
  std::optional<bool> screen;
  bool operator==(const HideReport&) const = default;
};
// "r7-pdf": export the open chat, given as self-contained HTML, to a PDF. The HTML comes in
// pieces numbered from 0 under one id, the last one marked; a message without either is
// the whole of it.
struct ExportPdf {
  std::string id;
  std::string fileName;
  std::string html;
  long long seq = 0;
  bool last = true;
  bool operator==(const ExportPdf&) const = default;
};
// "r7-media-begin": ask for the folder of a chat's media.
struct MediaBegin {
  std::string id;
  std::string chat;
  long long count = 0;
  bool operator==(const MediaBegin&) const = default;
};
// "r7-media-chunk": one piece of one file of the running media job. An optional type too
// long to be one is left out.
struct MediaChunk {
  std::string id;
  std::string name;
  std::optional<long long> seq;  // absent: the file's first piece
  std::string data;              // Base64, or a whole data URL
  bool last = false;
  std::optional<std::string> mime;
  bool operator==(const MediaChunk&) const = default;
};
// "r7-media-end": the media job is over.
struct MediaEnd {
  std::string id;
  bool operator==(const MediaEnd&) const = default;
};
// "r7-open-folder": show a folder chosen or a file saved since launch.
struct OpenFolder {
  std::string path;
  bool operator==(const OpenFolder&) const = default;
};
// "r7-translate": translate texts into a language.
struct Translate {
  std::string id;
  std::vector<std::string> texts;
  std::optional<std::string> to;
  std::optional<std::string> from;
  bool operator==(const Translate&) const = default;
};
// "r7-play-sound": play one of the program's page sounds.
struct PlaySound {
  std::string name;
  bool operator==(const PlaySound&) const = default;
};
// A request that expects an answer but is not of its type's shape: a field missing, of the
// wrong kind, out of its bounds, or the whole message too long. It is answered with
// `error` ("invalid" or "too-large") and never carried out. `name` is a media piece's
// file name, when it could be read (its file's earlier pieces are then dropped).
struct Refused {
  std::string type;
  std::string id;
  std::optional<std::string> name;
  std::string error;
  bool operator==(const Refused&) const = default;
};

}  // namespace PageProtocol

using ToolsRequest =
    std::variant<PageProtocol::HideReport, PageProtocol::ExportPdf, PageProtocol::MediaBegin, PageProtocol::MediaChunk,
                 PageProtocol::MediaEnd, PageProtocol::OpenFolder, PageProtocol::Translate, PageProtocol::PlaySound,
                 PageProtocol::Refused>;

using PageMessage =
    std::variant<PageProtocol::Notify, PageProtocol::CloseNotification, PageProtocol::Read, PageProtocol::Badge,
                 PageProtocol::HideChat, PageProtocol::ToolPressed, PageProtocol::EyeShown, PageProtocol::PdfAsk,
                 PageProtocol::PdfFail, PageProtocol::UnhideRow, ToolsRequest>;

// Visits a variant with one lambda per alternative; without a catch-all, an alternative
// left out does not compile.
template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

namespace PageProtocol {

// The message in a body the page posted; none when the body is not one. A message of a
// known type is taken whole or not at all: a required field missing, any field of the
// wrong kind, a text or list over its limit, an empty id or fingerprint, or a rail tool
// that does not exist rejects it. Optional fields that are absent take their defaults
// (a notification's texts are empty and its flags false, a badge counts 0, the eye is
// shown). A badge count is the integer part of a number, saturated to int, or 1 or 0 for a
// Boolean. Fields the application does not read are ignored. A rejected page-tools request
// that expects an answer comes back as `Refused`, so that it is answered; a type that is
// none of the table's is no message.
std::optional<PageMessage> parse(const nlohmann::json& body);
// A message whose text was over `Limit::messageBytes`: only its type and id were read. A
// page-tools request that expects an answer is refused as too large; anything else is none.
std::optional<PageMessage> parseOversized(const nlohmann::json& typeAndID);
// A message that could not be read as a whole (nested past what can be written out, or not
// JSON once written), of which only the type and the id were read: a page-tools request
// that expects an answer is refused as "invalid"; anything else is none.
std::optional<PageMessage> parseUnreadable(const nlohmann::json& typeAndID);

// Whether a request waits for an answer (every media piece does: the page sends the next
// one when it has heard of this one).
bool expectsAnswer(const ToolsRequest& request);
// The answer that tells the page a request failed: {"id", "ok": false, "error"}, with the
// piece's "name" for a media piece. None for a request that expects no answer.
std::optional<nlohmann::json> failure(const ToolsRequest& request, const std::string& error);

// The length of a UTF-8 text in UTF-16 units, the way the page counts it.
std::size_t utf16Length(std::string_view text);

}  // namespace PageProtocol

}  // namespace quvo
