#pragma once

#include "platform/Clock.h"
#include "platform/Lifetime.h"
#include "tools/Translator.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace quvo {

class ModelStore;

// Translates with the program's own hidden translator page. One off-screen web view, made on
// the first request and kept, loads the page from the "quvo-translator:" scheme (so the engine's
// wasm gets its MIME type and the page's worker is same-origin, with no file access at all).
// Requests wait until the page says {"type": "t-ready"} (or 8 s after it loaded), then go to
// its quvoTranslator.translate(req); the page answers through the "quvoTranslator" message
// handler with progress and one final result per id. Every request gets exactly one final
// answer: the page's, an error, "unavailable" when the page fails or its process dies (the
// next request loads it again), or "timeout" after 600 s.
class TranslatorPage final : public Translator {
 public:
  static constexpr double kTimeoutSeconds = 600.0;
  static constexpr double kReadyFallbackSeconds = 8.0;
  static constexpr const char* kScheme = "quvo-translator";
  // The page's address; every file it loads lives under the same origin.
  static constexpr const char* kPageUri = "quvo-translator://app/index.html";

  // What the scheme serves: the body and MIME type for a path ("index.html",
  // "engine/bergamot-translator-worker.wasm"), or nothing (answered "not found").
  struct File {
    std::string body;
    std::string mime;
  };
  using Source = std::function<std::optional<File>(const std::string& path)>;
  // Answers a path the source leaves alone, asynchronously (models that may first have to be
  // downloaded): `reply` gets the file or an error text. Unset: such paths are not found.
  using Reply = std::function<void(std::optional<File> file, const std::string& error)>;
  using Fetch = std::function<bool(const std::string& path, Reply reply)>;

  // `source` empty: the program's page (resources under "Translator/", the engine from
  // engineFolder()).
  explicit TranslatorPage(Clock& clock = Clock::shared(), Source source = {});
  ~TranslatorPage() override;
  TranslatorPage(const TranslatorPage&) = delete;
  TranslatorPage& operator=(const TranslatorPage&) = delete;

  void translate(const std::string& id, const std::vector<std::string>& texts, const std::string& to,
                 const std::optional<std::string>& from, std::function<void(const nlohmann::json& answer)> answer) override;

  // Paths the source does not serve are handed here.
  void setFetch(Fetch fetch) { m_fetch = std::move(fetch); }
  // Serves the store's models to the page: "models/pairs" (the registry's pairs, JSON) and
  // "models/<pair>/<model|lex|vocab>", downloading a pair first when it is missing, with its
  // progress reported to the page; a failed download is answered with its code. Other paths
  // go to `other`. The store must outlive the page.
  void serveModels(ModelStore& store, Fetch other = {});
  // Runs a script in the page (progress of a download reaches the page this way); nothing
  // without a page.
  void runInPage(const std::string& script);

  // The page's web view (tests end its process through it); null before the first request
  // and after a reset.
  WebKitWebView* view() const { return m_view; }
  bool ready() const { return m_ready; }

  // Where the engine's files are: $QUVO_TRANSLATOR_ENGINE, else the set-up's folder beside the
  // build, else "translator-engine" next to the program.
  static std::string engineFolder();
  // The program's page: "index.html" and the page's scripts from the resources, "engine/..."
  // from engineFolder().
  static std::optional<File> programFile(const std::string& path);
  static std::string mimeFor(const std::string& path);
  // Whether a navigation to `uri` may go ahead: the page's own schemes anywhere, any other
  // only inside a sub-frame.
  static bool allowedNavigation(const char* uri, bool mainFrame);
  // The normalised form of a page message, and whether it is final; nothing when it is not
  // one (no object, no usable id). Ready messages are recognised by the caller first.
  static std::optional<std::pair<nlohmann::json, bool>> readMessage(nlohmann::json message);

 private:
  void start();
  void pump();
  void deliver(nlohmann::json message, bool final);
  void reset();
  void failAll();
  void send(const nlohmann::json& request);
  void serve(WebKitURISchemeRequest* request);
  void onMessage(const nlohmann::json& body);

  static void onScheme(WebKitURISchemeRequest* request, void* self);
  static int onDecidePolicy(WebKitWebView*, void* decision, int type, void* self);
  static void onLoadChanged(WebKitWebView*, int event, void* self);
  static int onLoadFailed(WebKitWebView*, int, char*, void* error, void* self);
  static void onProcessTerminated(WebKitWebView*, int reason, void* self);
  static void onScriptMessage(void* manager, void* value, void* self);

  Clock& m_clock;
  Source m_source;
  Fetch m_fetch;
  WebKitWebContext* m_context = nullptr;
  WebKitWebView* m_view = nullptr;
  bool m_ready = false;
  std::deque<nlohmann::json> m_queue;
  std::map<std::string, std::function<void(const nlohmann::json&)>> m_waiting;
  std::vector<Timer> m_timeouts;
  Timer m_readyCheck;
  Lifetime m_lifetime;
};

}  // namespace quvo
