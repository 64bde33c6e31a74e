#pragma once

#include <glib-object.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _JSCValue JSCValue;

namespace quvo {

// The calls the application makes into the page, as the protocol table names them.
enum class PageCall {
#define QUVO_PAGE_CALL(name, text) name,
#include "web/PageProtocol.def"
};

// The name a call travels under ("set-live", "tools-reply", ...).
std::string_view toString(PageCall call);

// What the page answered.
struct PageAnswer {
  enum class Kind { nothing, boolean, number, text, object, error };
  Kind kind = Kind::nothing;
  bool boolean = false;
  double number = 0;
  std::string text;  // the text, an object's JSON, or the error's message

  bool isText() const { return kind == Kind::text; }
  // The answer a value of the page's engine gives.
  static PageAnswer of(JSCValue* value);
  // The answer of a finished script run: the error's message when it failed, else what the
  // value gives. Takes both (either may be null).
  static PageAnswer finished(JSCValue* value, GError* error);
};

// The script world of the program's page code: the page's own code can neither see nor
// call what runs there.
inline constexpr const char* kPageWorld = "quvo";

// The one way from the program into a number's page. Every call goes by its name in the
// protocol table, with one JSON value as its argument, to the page table's channel in the
// program's script world, where the page script that owns the call answers it. No code is
// written for a call: the argument travels as data, encoded by the one JSON writer, which
// replaces bytes that are not UTF-8 rather than blanking the text.
//
// Besides the calls, the page layer's upkeep: asking which of the program's scripts the page
// still runs, and running one of them again. Those scripts are the program's own resources,
// never text made from what a page or a user gave.
//
// The view is held weakly: once it is gone, calls do nothing and nothing is answered.
class PageChannel {
 public:
  using Answer = std::function<void(const PageAnswer&)>;

  PageChannel();
  explicit PageChannel(WebKitWebView* view);
  ~PageChannel();
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  void bind(WebKitWebView* view);
  // The page's view while it exists; the caller uses it within the current main-loop turn.
  WebKitWebView* view() const;

  // Calls the page. `done`, when given, gets the answer on the main loop: an error when no
  // page script answers the call or the call failed, null when the page has no channel (a
  // page that lost its scripts).
  void call(PageCall call, const nlohmann::json& argument = nullptr, Answer done = {}) const;

  // Which of the page layer's parts the page holds: the privacy layer and the notification
  // bridge (two flags joined by a comma), then "|" and the page-tools files among `files`
  // that have not run, comma-joined. Works on a page that lost every script.
  void probe(const nlohmann::json& files, Answer done) const;
  // Runs one of the program's own page scripts again, in the program's world or (for the
  // one script that must wrap the page's own objects) in the page's world.
  void run(const std::string& script, bool pageWorld = false) const;

 private:
  void callFunction(const char* body, const nlohmann::json& arguments, Answer done) const;

  mutable GWeakRef m_view;
};

}  // namespace quvo
