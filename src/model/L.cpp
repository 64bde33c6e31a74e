#include "model/L.h"

#include "model/Bidi.h"
#include "model/Preferences.h"
#include "platform/Resources.h"

#include <glib.h>
#include <nlohmann/json.hpp>

namespace quvo::L {

namespace {

// A cached "no translation". No interface text is ever this one character, and the
// resource cannot bring it in as a translation (buildTable drops it).
const std::string kMiss(1, '\0');

// Template groups are translated on their own, which may match a template again; a text
// of many nested quotation marks stops being unpacked this deep, keeping the rest as is.
constexpr int kMaxDepth = 8;

// The interface language as `L::t` sees it. The settings store belongs to the main
// thread; this copy is what every other thread reads.
std::atomic<bool> g_arabic{false};

// No G_REGEX_OPTIMIZE on any pattern here: with it GLib compiles the pattern to machine
// code on its first match and writes that into the shared regex, which races when two
// threads match the same pattern for the first time. Without it a GRegex is never
// written after it is made and may be matched from any thread.
const GRegex* brandPattern() {
  // GRegex matches with Unicode properties, so "\b" does not fall between "Quvo" and a
  // following accented letter. The pattern is a constant and always compiles.
  static GRegex* pattern = g_regex_new("\\bQuvo\\b(?! R7)", GRegexCompileFlags(0), GRegexMatchFlags(0), nullptr);
  return pattern;
}

bool validUtf8(std::string_view text) {
  // Also refuses an embedded NUL, which the C side of GLib would cut the text at.
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// White space and line breaks, as Unicode counts them.
bool isSpace(gunichar c) { return g_unichar_isspace(c) || c == 0x0B || c == 0x85; }

// The part of `text` (valid UTF-8) without white space and line breaks at either end.
std::string_view trimSpace(std::string_view text) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end && isSpace(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* prev = g_utf8_find_prev_char(begin, end);
    if (!prev || !isSpace(g_utf8_get_char(prev))) break;
    end = prev;
  }
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

// Blanks only (spaces and tabs), for telling which keys are worth a template.
std::string_view trimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> splitAtPlaceholders(std::string_view key) {
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  for (auto at = key.find("{}"); at != std::string_view::npos; at = key.find("{}", from)) {
    pieces.push_back(key.substr(from, at - from));
    from = at + 2;
  }
  pieces.push_back(key.substr(from));
  return pieces;
}

// A key with placeholders is also matched against texts with their values filled in when
// what stays of it is long enough not to match ordinary texts by chance, or when its value
// stands in typographic quotes (a name in a title).
bool qualifiesAsTemplate(std::string_view key) {
  if (key.find("“{}”") != std::string_view::npos) return true;
  std::string rest;
  for (auto piece : splitAtPlaceholders(key)) rest += piece;
  const std::string_view trimmed = trimBlanks(rest);
  return g_utf8_strlen(trimmed.data(), static_cast<gssize>(trimmed.size())) > 11;
}

// "^piece(.+?)piece...$" with every piece matching literally; "." also matches line
// breaks, and "$" only at the very end, so the pattern covers the whole text.
GRegex* compileTemplate(std::string_view key) {
  std::string pattern = "^";
  bool first = true;
  for (auto piece : splitAtPlaceholders(key)) {
    if (!first) pattern += "(.+?)";
    first = false;
    gchar* escaped = g_regex_escape_string(piece.data(), static_cast<gint>(piece.size()));
    pattern += escaped;
    g_free(escaped);
  }
  pattern += "$";
  return g_regex_new(pattern.c_str(), GRegexCompileFlags(G_REGEX_DOTALL | G_REGEX_DOLLAR_ENDONLY), GRegexMatchFlags(0),
                     nullptr);
}

}  // namespace

// ---- Table ----------------------------------------------------------------------

namespace detail {

const Table& builtIn() {
  static const Table words = {
      {"Hide the open chat", "إخفاء المحادثة المفتوحة"},
      {"Show the open chat", "إظهار المحادثة المفتوحة"},
      {"Click to hide the open chat, click again to show it. Drag to move. Right-click for Quvo's controls.",
       "انقر لإخفاء المحادثة المفتوحة، وانقر مرة أخرى لإظهارها. اسحب للتحريك. "
       "انقر بالزر الأيمن لعناصر تحكم Quvo."},
      {"Open chat hidden. Click the eye again to show it.",
       "أُخفيت المحادثة المفتوحة. انقر على العين مرة أخرى لإظهارها."},
      {"Export Chat to PDF", "تصدير المحادثة إلى PDF"},
      {"WhatsApp chat", "محادثة واتساب"},
      {"WhatsApp media", "وسائط واتساب"},
      {"Save", "حفظ"},
      {"Save All Media", "حفظ كل الوسائط"},
      {"Save Here", "الحفظ هنا"},
      {"Choose the folder for this chat's {} files.", "اختر المجلد الذي تُحفظ فيه ملفات هذه المحادثة وعددها {}."},
      {"Choose the folder for this chat's files.", "اختر المجلد الذي تُحفظ فيه ملفات هذه المحادثة."},
      // The About credits, composed as the About panel composes them with the web
      // client's default host.
      {"A privacy-first computer app for WhatsApp Web.\nYour chats go only to web.whatsapp.com, never to TOLMAR.",
       "تطبيق حاسوب لواتساب ويب يضع الخصوصية أولًا.\n"
       "لا تذهب محادثاتك إلا إلى web.whatsapp.com، ولا تذهب أبدًا إلى TOLMAR."},
  };
  return words;
}

Table buildTable(const std::optional<std::string>& resourceText) {
  Table table = builtIn();
  if (!resourceText) return table;
  const nlohmann::json doc = nlohmann::json::parse(*resourceText, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return table;
  for (const auto& [key, value] : doc.items()) {
    // One value of another kind means the file is not what it should be: trust none of it.
    if (!value.is_string()) return builtIn();
  }
  for (const auto& [key, value] : doc.items()) {
    const auto& arabic = value.get_ref<const std::string&>();
    if (arabic == kMiss) continue;
    table.insert_or_assign(key, arabic);
  }
  return table;
}

// ---- Catalog --------------------------------------------------------------------

Catalog::~Catalog() {
  for (auto& entry : m_templates) g_regex_unref(entry.pattern);
}

void Catalog::load(Table table) {
  std::call_once(m_loadOnce, [&] {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_cache.clear();
    }
    m_table = std::move(table);
    // The table is ordered, so the templates are tried in the same order in every run.
    for (const auto& [key, arabic] : m_table) {
      if (key.find("{}") == std::string::npos || !qualifiesAsTemplate(key)) continue;
      GRegex* pattern = compileTemplate(key);
      if (!pattern) continue;  // a key that makes no pattern is only found exactly
      m_templates.push_back({pattern, arabic});
    }
    m_loaded.store(true, std::memory_order_release);
  });
}

std::string Catalog::translate(std::string_view text, bool arabic) {
  if (text.empty()) return {};
  std::string result(text);
  if (arabic) {
    if (auto found = find(text)) result = Bidi::line(*found, true);
  }
  return brand(std::move(result));
}

std::optional<std::string> Catalog::find(std::string_view text) { return find(text, 0); }

std::optional<std::string> Catalog::find(std::string_view text, int depth) {
  if (!loaded() || !validUtf8(text)) return std::nullopt;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (auto it = m_cache.find(text); it != m_cache.end()) {
      if (it->second == kMiss) return std::nullopt;
      return it->second;
    }
  }
  // Searched without the lock: another thread may work out the same text meanwhile, and
  // both store the same answer.
  std::optional<std::string> result = lookup(text, depth);
  std::lock_guard<std::mutex> guard(m_lock);
  // Emptied whole rather than trimmed: texts with changing counts keep adding entries,
  // and a clear bounds the size with no bookkeeping.
  if (m_cache.size() > kCacheLimit) m_cache.clear();
  m_cache.insert_or_assign(std::string(text), result ? *result : kMiss);
  return result;
}

std::optional<std::string> Catalog::lookup(std::string_view text, int depth) {
  if (auto it = m_table.find(text); it != m_table.end()) return it->second;
  const std::string_view trimmed = trimSpace(text);
  if (trimmed.empty()) return std::nullopt;
  if (trimmed.size() != text.size()) {
    std::optional<std::string> inner;
    if (auto it = m_table.find(trimmed); it != m_table.end()) {
      inner = it->second;
    } else {
      inner = matchTemplate(trimmed, depth);
    }
    if (inner) {
      // The surrounding white space stays as it was (menus indent with blanks).
      const auto lead = static_cast<std::size_t>(trimmed.data() - text.data());
      return std::string(text.substr(0, lead)) + *inner + std::string(text.substr(lead + trimmed.size()));
    }
  }
  return matchTemplate(text, depth);
}

std::optional<std::string> Catalog::matchTemplate(std::string_view text, int depth) {
  for (const auto& entry : m_templates) {
    GMatchInfo* info = nullptr;
    const bool matched = g_regex_match_full(entry.pattern, text.data(), static_cast<gssize>(text.size()), 0,
                                            GRegexMatchFlags(0), &info, nullptr);
    if (!matched) {
      g_match_info_free(info);
      continue;
    }
    std::string result = entry.arabic;
    std::size_t from = 0;
    const gint groups = g_match_info_get_match_count(info);
    for (gint group = 1; group < groups; ++group) {
      const auto at = result.find("{}", from);
      if (at == std::string::npos) break;  // fewer places than values: the rest is dropped
      gint start = -1;
      gint end = -1;
      if (!g_match_info_fetch_pos(info, group, &start, &end) || start < 0) break;
      const std::string_view value =
          text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
      std::string shown(value);
      if (depth < kMaxDepth) {
        if (auto translated = find(value, depth + 1)) shown = std::move(*translated);
      }
      result.replace(at, 2, shown);
      // Continue after the value, so a "{}" inside a name is never taken for a place.
      from = at + shown.size();
    }
    g_match_info_free(info);
    return result;
  }
  return std::nullopt;
}

std::size_t Catalog::cacheSize() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_cache.size();
}

Catalog& shared() {
  // Never destroyed: a thread may still translate while the program exits.
  static Catalog* catalog = new Catalog;
  return *catalog;
}

bool arabic() { return g_arabic.load(std::memory_order_acquire); }

}  // namespace detail

// ---- Public operations ------------------------------------------------------------

std::string brand(std::string text) {
  if (text.find("Quvo") == std::string::npos || !validUtf8(text)) return text;
  gchar* replaced = g_regex_replace_literal(brandPattern(), text.c_str(), static_cast<gssize>(text.size()), 0,
                                            "Quvo R7", GRegexMatchFlags(0), nullptr);
  if (!replaced) return text;
  std::string out = replaced;
  g_free(replaced);
  return out;
}

std::string t(std::string_view text) { return detail::shared().translate(text, detail::arabic()); }

void load(Preferences& prefs) {
  follow(prefs);
  static std::once_flag once;
  std::call_once(once, [] { detail::shared().load(detail::buildTable(Resources::read("quvo-ar.json"))); });
}

void follow(Preferences& prefs) {
  static sigc::connection following;
  following.disconnect();
  g_arabic.store(prefs.language() == "ar", std::memory_order_release);
  // The connection goes with the store's own signal when the store goes.
  following = prefs.language.signalChanged().connect(
      [&prefs] { g_arabic.store(prefs.language() == "ar", std::memory_order_release); });
}

std::string line(std::string_view text) { return Bidi::line(text, detail::arabic()); }

std::vector<std::string> languageList(std::string_view language) {
  if (language == "ar") return {"ar-AE", "en"};
  return {"en"};
}

std::string fill(std::string text, const std::vector<std::string>& values) {
  std::size_t from = 0;
  for (const auto& value : values) {
    const auto at = text.find("{}", from);
    if (at == std::string::npos) break;
    text.replace(at, 2, value);
    from = at + value.size();
  }
  return text;
}

}  // namespace quvo::L
