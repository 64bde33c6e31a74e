#pragma once

#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace quvo {

// What a page evaluation answered.
struct PageAnswer {
  enum class Kind { nothing, boolean, number, text, object, error };
  Kind kind = Kind::nothing;
  bool boolean = false;
  double number = 0;
  std::string text;  // the text, an object's JSON, or the error's message

  bool isText() const { return kind == Kind::text; }
};

// The script world of the program's page code: the page's own code can neither see nor
// call what runs there.
inline constexpr const char* kPageWorld = "quvo";

// Evaluates `code` in the page of `view`, in the program's script world unless `world` is
// null (the page's own world). `done`, when given, gets the answer on the main loop.
void evaluateInPage(WebKitWebView* view, const std::string& code,
                    std::function<void(const PageAnswer&)> done = {}, const char* world = kPageWorld);

}  // namespace quvo
