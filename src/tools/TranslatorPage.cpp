/*
 * Runs translations inside a hidden WebKitGTK view and serves that view's files over a private URI
 * scheme. A request's callback is filed under its id and the request queued as JSON; once the page
 * is ready the queue drains into it, and results come back as the script call's return value or as
 * script messages. Both ways, like timeouts and failures, end in deliver(), which forgets the
 * callback on a final answer. Losing the page drops the view and fails whoever is waiting, and the
 * next request builds a new view.
 */
#include "tools/TranslatorPage.h"

#include "platform/Escaped.h"
#include "platform/JsonText.h"
#include "platform/Resources.h"
#include "tools/LanguageDetector.h"
#include "tools/ModelStore.h"
#include "tools/ViewPolicy.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

#ifndef QUVO_ENGINE_DIR
#define QUVO_ENGINE_DIR ""
#endif

namespace quvo {

namespace {

using json = nlohmann::json;

// The request is handed over as JSON text and read back in the page, so any text survives.
constexpr const char* kSendScript =
    "const req = JSON.parse(reqJson);"
    "if (!window.quvoTranslator || typeof quvoTranslator.translate !== 'function') return { ok: false, error: "
    "'unavailable' };"
    "const r = await quvoTranslator.translate(req); return r === undefined ? null : r;";

// Reads the bytes as they are, which wasm and model files need. No value means the file could not
// be opened; an empty file gives an empty string.
std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string lower(std::string text) {
  // The cast to unsigned char is needed: std::tolower is undefined for the negative values a
  // signed char has for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Follows the link to the running executable, so the answer does not depend on the working
// directory. If the link cannot be read the result is empty, and engineFolder() then ends in the
// relative path "translator-engine".
std::string programFolder() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.parent_path().string();
}

void answerUnavailable(std::function<void(const json&)>& answer, const std::string& id) {
  answer(json{{"id", id}, {"ok", false}, {"error", "unavailable"}});
}

}  // namespace

TranslatorPage::TranslatorPage(Clock& clock, Source source) : m_clock(clock), m_source(std::move(source)) {
  if (!m_source) m_source = programFile;
}

TranslatorPage::~TranslatorPage() {
  // Ended first, so that timers, script calls and progress reports still under way find their
  // token expired and return before touching this object. The waiting callbacks are then dropped
  // without being called.
  m_lifetime.end();
  m_waiting.clear();
  if (m_view) {
    // The handlers carry a raw pointer to this object, and the view may outlive our reference if
    // something else holds one, so they are cut before the release.
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(m_view), this);
    g_object_unref(m_view);
  }
  if (m_context) g_object_unref(m_context);
}

std::string TranslatorPage::engineFolder() {
  // The variable's folder is taken as given, without checking that it exists.
  if (const char* dir = std::getenv("QUVO_TRANSLATOR_ENGINE"); dir && *dir) return dir;
  std::string built = QUVO_ENGINE_DIR;
  // The built-in folder counts only while the worker script is really in it; otherwise the search
  // goes on to the folder beside the program.
  if (!built.empty() && std::filesystem::exists(std::filesystem::path(built) / "translator-worker.js")) return built;
  return (std::filesystem::path(programFolder()) / "translator-engine").string();
}

// Goes by the ending, case included: "worker.js" gives text/javascript, "worker.JS" the general
// binary type. Streaming compilation of wasm accepts only application/wasm.
std::string TranslatorPage::mimeFor(const std::string& path) {
  auto ends = [&](const char* tail) {
    std::string t = tail;
    // The size test must come first: for a path shorter than the ending the subtraction would wrap
    // round and compare() would throw.
    return path.size() >= t.size() && path.compare(path.size() - t.size(), t.size(), t) == 0;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".wasm")) return "application/wasm";
  if (ends(".json")) return "application/json";
  return "application/octet-stream";
}

std::optional<TranslatorPage::File> TranslatorPage::programFile(const std::string& path) {
  // Refuses ".." anywhere, even within a name such as "a..b.js", so that no path steps up to a
  // parent folder.
  if (path.empty() || path.find("..") != std::string::npos) return std::nullopt;
  if (path.rfind("engine/", 0) == 0) {
    // Seven is the length of "engine/", so "engine/worker.js" gives "worker.js". The engine folder
    // is served flat: "engine/a/b.js" is refused for its second slash.
    std::string name = path.substr(7);
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    auto body = readFile(std::filesystem::path(engineFolder()) / name);
    if (!body) return std::nullopt;
    return File{std::move(*body), mimeFor(name)};
  }
  auto body = Resources::read("Translator/" + path);
  if (!body) return std::nullopt;
  return File{std::move(*body), mimeFor(path)};
}

bool TranslatorPage::allowedNavigation(const char* uri, bool mainFrame) {
  std::string scheme;
  if (uri) {
    if (char* s = g_uri_parse_scheme(uri)) {
      // Schemes are case-insensitive, so "BLOB:" has to match "blob".
      scheme = lower(s);
      g_free(s);
    }
  }
  if (scheme == "file" || scheme == "about" || scheme == "blob" || scheme == "data" || scheme == kScheme) return true;
  // A null uri, or one without a scheme, arrives here with an empty scheme and is treated like any
  // foreign one: refused in the main frame, let through in a sub-frame.
  return !mainFrame;
}

std::optional<std::pair<json, bool>> TranslatorPage::readMessage(json message) {
  if (message.is_string()) {
    // Parsing with exceptions off turns bad text into a discarded value, which the object test
    // below rejects like any other non-object.
    message = json::parse(message.get<std::string>(), nullptr, false);
  }
  if (!message.is_object()) return std::nullopt;
  message.erase("type");
  message.erase("froms");
  auto id = message.find("id");
  if (id == message.end()) return std::nullopt;
  // Callers are filed under string ids, so a number must become text to find its caller: 7 becomes
  // "7".
  if (id->is_number_integer() || id->is_number_unsigned()) {
    *id = id->dump();
  } else if (id->is_number_float()) {
    // A whole number that arrives as 7.0 must also become "7", not "7.0"; 7.5 keeps its fraction.
    double d = id->get<double>();
    *id = (d == static_cast<double>(static_cast<long long>(d))) ? std::to_string(static_cast<long long>(d)) : id->dump();
  }
  if (!id->is_string()) return std::nullopt;
  // One of these keys is enough to end the request, even beside "progress". A message with only an
  // id and "progress" is not final, and gets the phase "download" if it names none.
  bool final = message.contains("ok") || message.contains("texts") || message.contains("error");
  if (message.contains("progress") && !message.contains("phase")) message["phase"] = "download";
  return std::make_pair(std::move(message), final);
}

void TranslatorPage::translate(const std::string& id, const std::vector<std::string>& texts, const std::string& to,
                               const std::optional<std::string>& from, std::function<void(const json&)> answer) {
  // Without an index.html no page could load. This answer and the one for an empty list are given
  // before translate() returns, with no view made.
  if (!m_source("index.html")) {
    answerUnavailable(answer, id);
    return;
  }
  if (texts.empty()) {
    answer(json{{"id", id}, {"ok", true}, {"texts", json::array()}, {"from", from.value_or("")}});
    return;
  }
  // Filed before the request can reach the page, since deliver() drops messages whose id nobody
  // waits for.
  m_waiting[id] = std::move(answer);
  json request{{"id", id}, {"texts", texts}, {"to", to}};
  if (from && !from->empty()) request["from"] = *from;
  m_queue.push_back(std::move(request));
  // start() does nothing when there is a view, and pump() nothing until the page is ready, so a
  // first request stays queued until the ready message or the fallback check pumps it.
  start();
  pump();
  // Never cancelled: once the request is answered it finds no one waiting.
  std::erase_if(m_timeouts, [](const Timer& t) { return !t.pending(); });
  Lifetime::Token alive = m_lifetime.token();
  // The time runs from here, so it covers the page's loading and any model downloads as well as
  // the translation itself.
  m_timeouts.push_back(m_clock.after(kTimeoutSeconds, [this, alive, id] {
    if (alive.expired()) return;
    deliver(json{{"id", id}, {"ok", false}, {"error", "timeout"}}, true);
  }));
}

void TranslatorPage::serveModels(ModelStore& store, Fetch other) {
  Lifetime::Token alive = m_lifetime.token();
  // The result tells serve() who answers: true means `reply` has been or will be called, false
  // leaves the answer to serve(). The store is held by reference.
  m_fetch = [this, alive, &store, other = std::move(other)](const std::string& path, Reply reply) {
    if (path == "models/pairs") {
      reply(File{json(store.pairs()).dump(), "application/json"}, {});
      return true;
    }
    if (path.rfind("models/", 0) != 0) return other ? other(path, std::move(reply)) : false;
    // Cuts at the first slash: "models/ab/lex" gives the pair "ab" and the kind "lex". "models/ab"
    // has no kind and is not taken.
    std::string rest = path.substr(7);
    auto slash = rest.find('/');
    if (slash == std::string::npos) return false;
    std::string pair = rest.substr(0, slash);
    std::string kind = rest.substr(slash + 1);
    // An empty path is taken to mean the store has no such pair or kind, and is turned down here
    // before a download could start.
    if (store.path(pair, kind).empty()) return false;
    auto progress = [this, alive, pair](std::uint64_t received, std::uint64_t total) {
      if (alive.expired()) return;
      // Dumping the pair as JSON gives a quoted, escaped script string. The && skips the call
      // while the page has not yet defined quvoTranslator.
      runInPage("window.quvoTranslator && quvoTranslator.progress(" + json(pair).dump() + ", " +
                std::to_string(received) + ", " + std::to_string(total) + ")");
    };
    // The file is read only once ensure() reports success. Its error text is passed on unchanged
    // and reaches the page as the body of a 502 answer; a file that then cannot be read is
    // reported as "store".
    store.ensure(pair, progress, [&store, pair, kind, reply = std::move(reply)](const std::string& error) {
      if (!error.empty()) {
        reply(std::nullopt, error);
        return;
      }
      auto body = readFile(store.path(pair, kind));
      if (!body) {
        reply(std::nullopt, "store");
        return;
      }
      reply(File{std::move(*body), "application/octet-stream"}, {});
    });
    return true;
  };
}

// No callback is given, so neither the script's result nor its failure is reported.
void TranslatorPage::runInPage(const std::string& script) {
  if (!m_view) return;
  webkit_web_view_evaluate_javascript(m_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void TranslatorPage::start() {
  if (m_view) return;
  // The context outlives reset(), so the scheme is registered once however often the view is
  // rebuilt.
  if (!m_context) {
    m_context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(m_context, kScheme, onScheme, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
    // A secure, CORS-enabled origin of its own: the page's worker, its fetches and the wasm
    // compile treat it as they would an https site.
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  }
  WebKitSettings* settings = webkit_settings_new();
  // The page reads nothing from the disk itself: its files come through the scheme.
  g_object_set(settings, "enable-javascript", TRUE, "allow-file-access-from-file-urls", FALSE,
               "allow-universal-access-from-file-urls", FALSE, "enable-page-cache", FALSE, "enable-media", FALSE,
               "enable-webgl", FALSE, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // This name becomes window.webkit.messageHandlers.quvoTranslator in the page, and must match the
  // detail of the signal connected next.
  webkit_user_content_manager_register_script_message_handler(content, "quvoTranslator");
  g_signal_connect(content, "script-message-received::quvoTranslator", G_CALLBACK(onScriptMessage), this);
  m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "settings", settings,
                                        "user-content-manager", content, nullptr));
  // The view holds its own references to both by now.
  g_object_unref(settings);
  g_object_unref(content);
  // A new widget's reference is floating, and no container here takes it. Sinking it makes this
  // object an owner, matched by the release in the destructor or in reset().
  g_object_ref_sink(m_view);
  gtk_widget_set_size_request(GTK_WIDGET(m_view), 400, 300);
  g_signal_connect(m_view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(m_view, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(m_view, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(onProcessTerminated), this);
  // Loading starts last, when the policy, failure and message handlers are all connected.
  webkit_web_view_load_uri(m_view, kPageUri);
}

void TranslatorPage::pump() {
  if (!m_ready || !m_view) return;
  std::deque<json> queue;
  // Taken out whole first, so a request queued during the loop lands in the emptied member and
  // does not disturb the iteration.
  queue.swap(m_queue);
  for (const json& request : queue) send(request);
}

namespace {
// What a script call needs when it comes back, possibly after the page object is gone. The
// completion callback owns it and frees it on every path.
struct SendCall {
  Lifetime::Token alive;
  TranslatorPage* page;
  std::string id;
  std::function<void(json, bool)> deliver;
};
}  // namespace

void TranslatorPage::send(const json& request) {
  std::string id = request["id"].is_string() ? request["id"].get<std::string>() : std::string();
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "reqJson", "s", JsonText::write(request).c_str());
  // The completion is called from C code, which an exception must not cross, so whatever a
  // caller's callback throws is caught and logged here.
  auto* call = new SendCall{m_lifetime.token(), this, id, [this](json m, bool f) {
                              try {
                                deliver(std::move(m), f);
                              } catch (...) {
                                logEscaped("TranslatorPage::send");
                              }
                            }};
  webkit_web_view_call_async_javascript_function(
      m_view, kSendScript, -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<SendCall> call(static_cast<SendCall*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // Checked only after the finish call, which hands over the value or the error; these are
        // released even when the page object is gone.
        if (call->alive.expired()) {
          if (error) g_error_free(error);
          if (value) g_object_unref(value);
          return;
        }
        // No value means the call itself failed, for instance because the script threw. WebKit's
        // message becomes the error text.
        if (!value) {
          std::string message = error ? error->message : "unavailable";
          if (error) g_error_free(error);
          call->deliver(json{{"id", call->id}, {"ok", false}, {"error", message}}, true);
          return;
        }
        json answer;
        // Arrays and functions count as objects in JavaScriptCore too, so they are ruled out
        // separately.
        if (jsc_value_is_object(value) && !jsc_value_is_array(value) && !jsc_value_is_function(value)) {
          gchar* text = jsc_value_to_json(value, 0);
          answer = json::parse(text ? text : "null", nullptr, false);
          g_free(text);
        }
        g_object_unref(value);
        // Anything but an object leaves the request waiting for the page's own final message.
        if (!answer.is_object()) return;
        // Set from the call, not from the page's result, so the answer finds its caller even if
        // the page left the id out or changed it.
        answer["id"] = call->id;
        answer.erase("type");
        answer.erase("froms");
        call->deliver(std::move(answer), true);
      },
      call);
}

void TranslatorPage::deliver(json message, bool final) {
  if (!message.is_object() || message.empty()) return;
  auto id = message.find("id");
  if (id == message.end() || !id->is_string()) return;
  auto entry = m_waiting.find(id->get<std::string>());
  // A late timeout or a second final result ends here, as the first final one removed the entry.
  if (entry == m_waiting.end()) return;
  // Copied, and on a final message erased, before the call: the callback may ask for another
  // translation and so change the map, even under the same id.
  std::function<void(const json&)> answer = entry->second;
  if (final) {
    m_waiting.erase(entry);
    // Fills in a missing "ok" from the rest: a message with "texts" alone becomes true, one with
    // "error" false.
    if (!message.contains("ok")) message["ok"] = !message.contains("error");
  }
  answer(message);
}

void TranslatorPage::onMessage(const json& body) {
  json message = body;
  if (message.is_string()) message = json::parse(message.get<std::string>(), nullptr, false);
  if (!message.is_object()) return;
  // Recognised before readMessage(), which would reject a ready message for having no id.
  if (auto type = message.find("type"); type != message.end() && type->is_string() && *type == "t-ready") {
    m_ready = true;
    pump();
    return;
  }
  auto read = readMessage(std::move(message));
  if (!read) return;
  deliver(std::move(read->first), read->second);
}

void TranslatorPage::reset() {
  m_ready = false;
  // The fallback check belongs to the page being given up.
  m_readyCheck.cancel();
  if (m_view) {
    // Cut now, so that a late signal of the old view cannot reset the one that replaces it.
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(m_view), this);
    WebKitWebView* view = m_view;
    // Cleared at once although the release waits, so that start() sees no view and makes a new
    // one.
    m_view = nullptr;
    // Released on the next turn: this may run inside one of the view's own signals.
    g_idle_add(
        [](gpointer v) {
          g_object_unref(v);
          return G_SOURCE_REMOVE;
        },
        view);
  }
  failAll();
}

void TranslatorPage::failAll() {
  // The ids are copied out because deliver() erases entries, which would invalidate an iterator
  // over the map.
  std::vector<std::string> ids;
  for (const auto& [id, answer] : m_waiting) ids.push_back(id);
  for (const std::string& id : ids) deliver(json{{"id", id}, {"ok", false}, {"error", "unavailable"}}, true);
  m_queue.clear();
}

void TranslatorPage::serve(WebKitURISchemeRequest* request) {
  std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  auto finish = [](WebKitURISchemeRequest* request, std::optional<File> file, const std::string& error) {
    // A failure is an answer with an error status whose body is the error's code, so the
    // page can tell "download" from "checksum".
    int status = file ? 200 : (error.empty() ? 404 : 502);
    if (!file) file = File{error.empty() ? "not found" : error, "text/plain"};
    // The body moves to the heap and is freed with the bytes, so a large model is not copied again
    // and lasts as long as the stream is read.
    auto* body = new std::string(std::move(file->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, file->mime.c_str());
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    // The type must also be among the response's headers: the wasm compile reads it there.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", file->mime.c_str());
    // The response takes ownership of the headers, so they are not released below.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  };
  if (path == "detect") {
    // The page's texts' language: "detect?q=<texts>".
    std::string text;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // Read from the full address, as the path lacks the query. "?q=guten%20Tag" gives "guten Tag";
    // a missing or badly escaped query leaves the text empty, and the detector is still asked.
    if (const char* q = uri ? std::strstr(uri, "?q=") : nullptr) {
      if (char* plain = g_uri_unescape_string(q + 3, nullptr)) {
        text = plain;
        g_free(plain);
      }
    }
    finish(request, File{json{{"lang", LanguageDetector::detect(text)}}.dump(), "application/json"}, {});
    return;
  }
  // The source comes before the fetch hook, so a path that both know is served from the source.
  if (auto file = m_source(path)) {
    finish(request, std::move(file), {});
    return;
  }
  if (m_fetch) {
    // Keeps the request alive for a reply that may come much later. The reference is dropped by
    // the reply or, when the hook declines, below; a hook must therefore reply exactly once if it
    // returns true and not at all if it returns false.
    g_object_ref(request);
    bool taken = m_fetch(path, [request, finish](std::optional<File> file, const std::string& error) {
      finish(request, std::move(file), error);
      g_object_unref(request);
    });
    if (taken) return;
    g_object_unref(request);
  }
  finish(request, std::nullopt, {});
}

// WebKit calls this from C code, so exceptions end here, as they do in the signal handlers below.
void TranslatorPage::onScheme(WebKitURISchemeRequest* request, void* self) try {
  static_cast<TranslatorPage*>(self)->serve(request);
} catch (...) {
  logEscaped("TranslatorPage::onScheme");
}

int TranslatorPage::onDecidePolicy(WebKitWebView*, void* decision, int type, void*) try {
  auto* policy = WEBKIT_POLICY_DECISION(decision);
  const auto asked = askedNavigation(policy, type);
  // No value means a response, which askedNavigation() has already let through. TRUE tells WebKit
  // that the decision has been dealt with.
  if (!asked) return TRUE;
  // New windows count as the main frame. WebKitGTK names only a navigation's target frame, so a
  // sub-frame is known by its name; an unnamed one is treated as the main frame, the safe side.
  const bool mainFrame = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !asked->action ||
                         webkit_navigation_action_get_frame_name(asked->action) == nullptr;
  decide(policy, allowedNavigation(asked->uri, mainFrame));
  return TRUE;
} catch (...) {
  logEscaped("TranslatorPage::onDecidePolicy");
  // If the check itself throws, the navigation is refused.
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

void TranslatorPage::onLoadChanged(WebKitWebView* view, int event, void* self) try {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* page = static_cast<TranslatorPage*>(self);
  Lifetime::Token alive = page->m_lifetime.token();
  // For a page that sends no ready message: the queue goes out anyway after the delay, provided
  // this view is still the current one. `view` is only compared, not used, as it may be gone by
  // then.
  page->m_readyCheck = page->m_clock.after(kReadyFallbackSeconds, [page, alive, view] {
    if (alive.expired() || page->m_view != view || page->m_ready) return;
    page->m_ready = true;
    page->pump();
  });
} catch (...) {
  logEscaped("TranslatorPage::onLoadChanged");
}

int TranslatorPage::onLoadFailed(WebKitWebView*, int, char*, void* error, void* self) try {
  auto* e = static_cast<GError*>(error);
  // A navigation the policy refused ends as "cancelled": the page itself is still there.
  if (g_error_matches(e, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(e, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return FALSE;
  }
  // The page did not load, so those waiting are answered now and need not sit out the timeout.
  static_cast<TranslatorPage*>(self)->reset();
  return FALSE;
} catch (...) {
  logEscaped("TranslatorPage::onLoadFailed");
  return FALSE;
}

void TranslatorPage::onProcessTerminated(WebKitWebView*, int, void* self) try {
  static_cast<TranslatorPage*>(self)->reset();
} catch (...) {
  logEscaped("TranslatorPage::onProcessTerminated");
}

void TranslatorPage::onScriptMessage(void*, void* result, void* self) try {
  JSCValue* value = webkit_javascript_result_get_js_value(static_cast<WebKitJavascriptResult*>(result));
  json body;
  // A string is passed on as text, which onMessage() parses, and an object as its JSON. Anything
  // else leaves the body null, which onMessage() drops.
  if (jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    body = std::string(text ? text : "");
    g_free(text);
  } else if (jsc_value_is_object(value)) {
    gchar* text = jsc_value_to_json(value, 0);
    body = json::parse(text ? text : "null", nullptr, false);
    g_free(text);
  }
  static_cast<TranslatorPage*>(self)->onMessage(body);
} catch (...) {
  logEscaped("TranslatorPage::onScriptMessage");
}

}  // namespace quvo
