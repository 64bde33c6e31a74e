/*
 * Runs script text in a web view and hands the result back as a plain C++ value. The caller's
 * function travels through the asynchronous evaluation as a heap pointer; the completion callback
 * takes it back, turns the script value or the error into a `PageAnswer` and calls it. With no
 * function given, the result and any error are dropped.
 */
#include "web/PageCall.h"

#include "platform/Escaped.h"

#include <webkit2/webkit2.h>

#include <memory>

namespace quvo {

namespace {
// Only borrows `value`. Null and undefined keep the kind `nothing`, while an empty string is
// `text`, so callers can tell them apart.
PageAnswer answerOf(JSCValue* value) {
  PageAnswer answer;
  if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) return answer;
  if (jsc_value_is_boolean(value)) {
    answer.kind = PageAnswer::Kind::boolean;
    answer.boolean = jsc_value_to_boolean(value);
  } else if (jsc_value_is_number(value)) {
    answer.kind = PageAnswer::Kind::number;
    answer.number = jsc_value_to_double(value);
  } else if (jsc_value_is_string(value)) {
    answer.kind = PageAnswer::Kind::text;
    gchar* text = jsc_value_to_string(value);
    answer.text = text ? text : "";
    g_free(text);
  } else if (jsc_value_is_object(value)) {
    // Arrays land here too: [1, 2] becomes the text "[1,2]".
    answer.kind = PageAnswer::Kind::object;
    gchar* json = jsc_value_to_json(value, 0);
    answer.text = json ? json : "";
    g_free(json);
  }
  return answer;
}
}  // namespace

void evaluateInPage(WebKitWebView* view, const std::string& code, std::function<void(const PageAnswer&)> done,
                    const char* world) {
  // Without a view `done` is dropped uncalled, so an answer is not guaranteed.
  if (!view) return;
  if (!done) {
    webkit_web_view_evaluate_javascript(view, code.c_str(), static_cast<gssize>(code.size()), world, nullptr,
                                        nullptr, nullptr, nullptr);
    return;
  }
  auto* callback = new std::function<void(const PageAnswer&)>(std::move(done));
  webkit_web_view_evaluate_javascript(
      view, code.c_str(), static_cast<gssize>(code.size()), world, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes ownership back from the raw pointer, so the function is freed even when it throws.
        std::unique_ptr<std::function<void(const PageAnswer&)>> callback(
            static_cast<std::function<void(const PageAnswer&)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        PageAnswer answer;
        if (error) {
          answer.kind = PageAnswer::Kind::error;
          answer.text = error->message ? error->message : "";
          g_error_free(error);
        } else {
          answer = answerOf(value);
        }
        if (value) g_object_unref(value);
        // An exception must not unwind into the C code that runs this callback.
        try {
          (*callback)(answer);
        } catch (...) {
          logEscaped("the answer of a page call");
        }
      },
      callback);
}

}  // namespace quvo
