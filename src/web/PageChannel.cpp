#include "web/PageChannel.h"

#include "platform/Escaped.h"
#include "platform/JsonText.h"

#include <webkit2/webkit2.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace quvo {

namespace {

struct CallName {
  PageCall call;
  std::string_view name;
};

constexpr std::array kCallNames = {
#define QUVO_PAGE_CALL(name, text) CallName{PageCall::name, text},
#include "web/PageProtocol.def"
};

// The whole of what the program says to the page's channel: the call's name and its
// argument, both as data. Nothing of either becomes code.
constexpr const char* kCallBody =
    "var channel = window.__quvoChannel;\n"
    "return channel ? channel.call(name, argument) : null;";

// The look for missing parts of the page layer. It must work on a page that lost every
// script, the channel too, so it reads the layer's globals itself.
constexpr const char* kProbeBody =
    "var names = JSON.parse(files);\n"
    "var marks = window.__quvoR7Files;\n"
    "return [typeof window.__quvo === 'object', typeof window.__quvoBridge === 'object'].join(',') + '|' +\n"
    "  names.filter(function (f) { return !(marks && marks[f]); }).join(',');";

}  // namespace

PageAnswer PageAnswer::of(JSCValue* value) {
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
    answer.kind = PageAnswer::Kind::object;
    gchar* json = jsc_value_to_json(value, 0);
    answer.text = json ? json : "";
    g_free(json);
  }
  return answer;
}

PageAnswer PageAnswer::finished(JSCValue* value, GError* error) {
  PageAnswer answer;
  if (error) {
    answer.kind = Kind::error;
    answer.text = error->message ? error->message : "";
    g_error_free(error);
  } else {
    answer = of(value);
  }
  if (value) g_object_unref(value);
  return answer;
}

namespace {

void finished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PageChannel::Answer> done(static_cast<PageChannel::Answer*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  const PageAnswer answer = PageAnswer::finished(value, error);
  if (!*done) return;
  try {
    (*done)(answer);
  } catch (...) {
    logEscaped("the answer of a page call");
  }
}

}  // namespace

std::string_view toString(PageCall call) {
  for (const auto& entry : kCallNames) {
    if (entry.call == call) return entry.name;
  }
  return {};
}

PageChannel::PageChannel() { g_weak_ref_init(&m_view, nullptr); }

PageChannel::PageChannel(WebKitWebView* view) { g_weak_ref_init(&m_view, view); }

PageChannel::~PageChannel() { g_weak_ref_clear(&m_view); }

void PageChannel::bind(WebKitWebView* view) { g_weak_ref_set(&m_view, view); }

WebKitWebView* PageChannel::view() const {
  // The weak reference hands out a strong one; the caller only uses the view within the
  // current main-loop turn, during which nothing can drop it.
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&m_view));
  if (view) g_object_unref(view);
  return view;
}

void PageChannel::call(PageCall call, const nlohmann::json& argument, Answer done) const {
  callFunction(kCallBody, {{"name", std::string(toString(call))}, {"argument", JsonText::write(argument)}},
               std::move(done));
}

void PageChannel::probe(const nlohmann::json& files, Answer done) const {
  callFunction(kProbeBody, {{"files", JsonText::write(files)}}, std::move(done));
}

void PageChannel::run(const std::string& script, bool pageWorld) const {
  WebKitWebView* view = this->view();
  if (!view || script.empty()) return;
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      pageWorld ? nullptr : kPageWorld, nullptr, nullptr, nullptr, nullptr);
}

void PageChannel::callFunction(const char* body, const nlohmann::json& arguments, Answer done) const {
  WebKitWebView* view = this->view();
  if (!view) return;
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  // Every argument is a text, and JsonText writes only valid UTF-8, as GVariant requires.
  for (const auto& [key, value] : arguments.items()) {
    g_variant_dict_insert_value(&dict, key.c_str(), g_variant_new_string(value.get_ref<const std::string&>().c_str()));
  }
  webkit_web_view_call_async_javascript_function(view, body, -1, g_variant_dict_end(&dict), kPageWorld, nullptr,
                                                 nullptr, finished, new Answer(std::move(done)));
}

}  // namespace quvo
