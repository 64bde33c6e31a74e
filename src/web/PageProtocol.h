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
  std::string_view group;  // the page table's group: "message", "field", "tool", ...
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
// "pdf-ask": the page tools started making a chat PDF.
struct PdfAsk {
  bool operator==(const PdfAsk&) const = default;
};
// "pdf-fail": making the chat PDF failed.
struct PdfFail {
  bool operator==(const PdfFail&) const = default;
};
// "hidden-row": the lock of a revealed hidden chat's row was clicked (to unhide it).
struct UnhideRow {
  std::string fingerprint;
  bool operator==(const UnhideRow&) const = default;
};
// Any other type: a message of the page tools, whose own host reads its body.
struct PageToolsMessage {
  std::string type;
  nlohmann::json body;
  bool operator==(const PageToolsMessage&) const = default;
};

}  // namespace PageProtocol

using PageMessage =
    std::variant<PageProtocol::Notify, PageProtocol::CloseNotification, PageProtocol::Read, PageProtocol::Badge,
                 PageProtocol::HideChat, PageProtocol::ToolPressed, PageProtocol::EyeShown, PageProtocol::PdfAsk,
                 PageProtocol::PdfFail, PageProtocol::UnhideRow, PageProtocol::PageToolsMessage>;

namespace PageProtocol {

// The message in a body the page posted; none when the body is not one. A message of a
// known type is taken whole or not at all: a required field missing, any field of the
// wrong kind, a text or list over its limit, an empty id or fingerprint, or a rail tool
// that does not exist rejects it. Optional fields that are absent take their defaults
// (a notification's texts are empty and its flags false, a badge counts 0, the eye is
// shown). A badge count is the integer part of a number, saturated to int, or 1 or 0 for a
// Boolean. Fields the application does not read are ignored.
std::optional<PageMessage> parse(const nlohmann::json& body);

// The length of a UTF-8 text in UTF-16 units, the way the page counts it.
std::size_t utf16Length(std::string_view text);

}  // namespace PageProtocol

}  // namespace quvo
