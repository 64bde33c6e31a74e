#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

typedef struct _GRegex GRegex;

namespace quvo {
class Preferences;
}

namespace quvo::L {

// The interface text for an English source text: the Arabic text when the interface is
// in Arabic and a translation is known, the English text otherwise, and in both cases the
// product name with its edition tag ("Quvo" becomes "Quvo R7"). An Arabic text reads right
// to left also where it starts with a Latin word or a value ("Quvo R7 مقفل", "{} غير
// مقروءة"): see `line`. Callable from any thread and before the string tables are loaded
// (then only the brand rule applies).
//
// Texts carry "{}" where a value goes. Pass the whole text with its placeholders, then
// put the values in with `fill`:  L::fill(L::t("Rename “{}”"), {name}).
std::string t(std::string_view text);

// Writes the product name with its edition tag wherever "Quvo" stands alone and is not
// already tagged. A text that is not valid UTF-8 comes back as it is.
std::string brand(std::string text);

// Builds the string table (the built-in wording overlaid by the "quvo-ar.json" resource)
// once, and follows the interface language of `prefs` from then on. Main thread, before the
// interface is built; a later call builds nothing again and only follows the store it is
// given.
void load(Preferences& prefs);
// Follows the interface language of that store from now on (the program follows the store
// its entry made; a test follows the fresh store it built).
void follow(Preferences& prefs);

// `text` as a line of the interface: in Arabic each paragraph runs right to left, in
// English left to right, whatever piece it starts with (a name, a count, a shortcut).
// `t` already does this for every text it translates; a line put together from several
// pieces needs it once the pieces are joined.
std::string line(std::string_view text);

// Puts each value in turn in place of the first "{}" not yet filled. Placeholders left
// without a value stay; values left without a placeholder are dropped. A value that itself
// contains "{}" is taken as it stands and never filled in turn.
std::string fill(std::string text, const std::vector<std::string>& values);

// The languages offered for an interface language, most wanted first: the list kept under
// "AppleLanguages", handed to the web pages and to the process's own messages.
std::vector<std::string> languageList(std::string_view language);

namespace detail {

// English text -> Arabic text. Ordered, so the templates made from it are tried in the
// same order in every run.
using Table = std::map<std::string, std::string, std::less<>>;

// The edition's own wording, always present.
const Table& builtIn();

// The built-in wording overlaid by a resource: a JSON object of English texts to Arabic
// texts, whose entries win over the built-in ones. A missing resource, one that is not
// JSON, not an object, or has any value that is not a text is ignored as a whole.
Table buildTable(const std::optional<std::string>& resourceText);

// The lookup machinery: table, templates and the result cache. The program uses one
// (`shared()`); tests make their own over a table of their own.
class Catalog {
 public:
  Catalog() = default;
  ~Catalog();
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  // Takes the table and makes the templates; only the first call counts. Readers on other
  // threads see the catalog as loaded only once both are complete.
  void load(Table table);
  bool loaded() const { return m_loaded.load(std::memory_order_acquire); }

  // The steps of `L::t` for a given language: translate when `arabic` (a translation runs
  // right to left), then brand.
  std::string translate(std::string_view text, bool arabic);
  // The Arabic text, or none; cached, misses included. None while not loaded.
  std::optional<std::string> find(std::string_view text);

  std::size_t cacheSize() const;
  std::size_t templateCount() const { return m_templates.size(); }

  // A new entry is stored after the cache is emptied once it holds more than this.
  static constexpr std::size_t kCacheLimit = 4000;

 private:
  struct Template {
    GRegex* pattern;
    std::string arabic;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  // `depth` counts how many template groups deep the search is: a text made of many
  // nested quotation marks must not recurse without end.
  std::optional<std::string> find(std::string_view text, int depth);
  std::optional<std::string> lookup(std::string_view text, int depth);
  std::optional<std::string> matchTemplate(std::string_view text, int depth);

  // Written once by load() before m_loaded is set, then only read.
  Table m_table;
  std::vector<Template> m_templates;
  std::once_flag m_loadOnce;
  std::atomic<bool> m_loaded{false};

  mutable std::mutex m_lock;  // guards m_cache and nothing else
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> m_cache;
};

// The program's catalog, the one `L::t` reads.
Catalog& shared();

// Whether `L::t` currently translates: the last interface language seen, kept so that any
// thread can read it while the settings store itself is only touched on the main thread.
bool arabic();

}  // namespace detail

}  // namespace quvo::L
