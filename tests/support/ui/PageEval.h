#pragma once

// Evaluating code in a page: only tests write code for the page; the program itself speaks
// to it through its channel.

#include "web/PageChannel.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

namespace quvo::test {

// Evaluates `code` in the page of `view`, in the program's script world unless `world` is
// null (the page's own world). `done`, when given, gets the answer on the main loop.
inline void evaluateScript(WebKitWebView* view, const std::string& code,
                           std::function<void(const PageAnswer&)> done = {}, const char* world = kPageWorld) {
  if (!view) return;
  auto* callback = new std::function<void(const PageAnswer&)>(std::move(done));
  webkit_web_view_evaluate_javascript(
      view, code.c_str(), static_cast<gssize>(code.size()), world, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(const PageAnswer&)>> callback(
            static_cast<std::function<void(const PageAnswer&)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        const PageAnswer answer = PageAnswer::finished(value, error);
        if (*callback) (*callback)(answer);
      },
      callback);
}

}  // namespace quvo::test
