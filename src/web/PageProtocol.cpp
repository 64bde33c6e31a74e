#include "web/PageProtocol.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace quvo {

using Json = nlohmann::json;

namespace {

struct ToolName {
  RailTool tool;
  std::string_view id;
};

constexpr std::array kToolNames = {
#define QUVO_PAGE_TOOL(name, text) ToolName{RailTool::name, text},
#include "web/PageProtocol.def"
};
static_assert(kToolNames.size() == kAllRailTools.size());

}  // namespace

std::string_view toString(RailTool tool) {
  for (const auto& entry : kToolNames) {
    if (entry.tool == tool) return entry.id;
  }
  return {};
}

std::optional<RailTool> railToolFromString(std::string_view id) {
  for (const auto& entry : kToolNames) {
    if (entry.id == id) return entry.tool;
  }
  return std::nullopt;
}

namespace PageProtocol {

const std::vector<Entry>& entries() {
  static const std::vector<Entry> table = {
#define QUVO_PAGE_MESSAGE(name, text) {"message", #name, text},
#define QUVO_PAGE_FIELD(name, text) {"field", #name, text},
#define QUVO_PAGE_ROW_ACTION(name, text) {"rowAction", #name, text},
#define QUVO_PAGE_TOOL(name, text) {"tool", #name, text},
#define QUVO_PAGE_SETTING(name, text) {"setting", #name, text},
#define QUVO_PAGE_LIVE(name, text) {"live", #name, text},
#define QUVO_PAGE_THEME(name, text) {"theme", #name, text},
#define QUVO_PAGE_LIMIT(name, value) {"limit", #name, value},
#include "web/PageProtocol.def"
  };
  return table;
}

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

// A field read by the rules of parse(): absent gives the fallback, a value of another kind
// or over its limit rejects the whole message (none).
class Fields {
 public:
  explicit Fields(const Json& body) : m_body(body) {}

  // False once any field was rejected.
  bool ok() const { return m_ok; }

  std::string text(const char* key, std::size_t limit, bool required) {
    auto it = m_body.find(key);
    if (it == m_body.end()) {
      if (required) m_ok = false;
      return {};
    }
    if (!it->is_string()) return fail();
    const auto& value = it->get_ref<const std::string&>();
    if (utf16Length(value) > limit) return fail();
    return value;
  }
  // A text that must be there and not empty.
  std::string name(const char* key, std::size_t limit) {
    std::string value = text(key, limit, true);
    if (value.empty()) m_ok = false;
    return value;
  }
  bool flag(const char* key, bool fallback) {
    auto it = m_body.find(key);
    if (it == m_body.end()) return fallback;
    if (!it->is_boolean()) {
      m_ok = false;
      return fallback;
    }
    return it->get<bool>();
  }
  int count(const char* key) {
    auto it = m_body.find(key);
    if (it == m_body.end()) return 0;
    if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
    if (!it->is_number()) {
      m_ok = false;
      return 0;
    }
    const double value = std::trunc(it->get<double>());
    if (!std::isfinite(value)) return 0;
    return static_cast<int>(std::clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
  }
  std::set<std::string> titles(const char* key) {
    std::set<std::string> out;
    auto it = m_body.find(key);
    if (it == m_body.end() || !it->is_array() || it->empty() || it->size() > Limit::titles) {
      m_ok = false;
      return out;
    }
    for (const auto& item : *it) {
      if (!item.is_string() || utf16Length(item.get_ref<const std::string&>()) > Limit::title) {
        m_ok = false;
        return {};
      }
      out.insert(item.get<std::string>());
    }
    return out;
  }

 private:
  std::string fail() {
    m_ok = false;
    return {};
  }

  const Json& m_body;
  bool m_ok = true;
};

template <typename T>
std::optional<PageMessage> checked(const Fields& fields, T message) {
  if (!fields.ok()) return std::nullopt;
  return PageMessage(std::move(message));
}

}  // namespace

std::optional<PageMessage> parse(const Json& body) {
  if (!body.is_object()) return std::nullopt;
  auto typeField = body.find(Field::type);
  if (typeField == body.end() || !typeField->is_string()) return std::nullopt;
  const std::string& type = typeField->get_ref<const std::string&>();
  if (type.empty()) return std::nullopt;
  Fields f(body);

  if (type == MessageType::notify) {
    WebNotification n;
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
    if (!tool) return std::nullopt;
    return checked(f, ToolPressed{*tool});
  }
  if (type == MessageType::eyeShown) {
    const bool shown = f.flag(Field::shown, true);
    const bool rtl = f.flag(Field::rtl, false);
    return checked(f, EyeShown{shown, rtl});
  }
  if (type == MessageType::pdfAsk) return PageMessage(PdfAsk{});
  if (type == MessageType::pdfFail) return PageMessage(PdfFail{});
  if (type == MessageType::hiddenRow) {
    std::string fp = f.name(Field::fp, Limit::fp);
    const std::string action = f.name(Field::action, Limit::id);
    if (action != RowAction::unhide) return std::nullopt;
    return checked(f, UnhideRow{std::move(fp)});
  }
  return PageMessage(PageToolsMessage{type, body});
}

}  // namespace PageProtocol

}  // namespace quvo
