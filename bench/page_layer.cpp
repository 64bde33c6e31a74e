// The cost of the page privacy layer on a large page, printed as a table.
//
// The big stand-in page (tests/fixtures/webclient/bench.html) gets 2,000 chat-list rows
// and 5,000 messages in bursts, once in a number's web view with Quvo's page layer
// installed by the real engine (the settings' defaults: blur on, default categories), once
// in a bare web view on the same page, and once with the layer's scripts but none of its
// blur and reveal rules (to tell the scripts' share from the style engine's), in rotating
// rounds. The page times each burst itself: from just before its own code inserts the
// nodes until every mutation observer of both script worlds has run (see bench.js); layout
// and painting fall between bursts and are not counted. Each burst is also split into the insertion itself and the observers.
// The figures are medians over the rounds, with the spread of the rounds' ratios; after
// each round with the whole layer, a sample of the page's private elements must be blurred
// and no pane covered, or the run fails.
//
// Run under a display (xvfb-run -a dbus-run-session) with
// WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1, with a scratch HOME: the engine's settings
// and the number's website data are those of the user it runs as. The first argument is
// the number of rounds of each kind (default 5; a round takes about a minute and a half).
#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/Preferences.h"
#include "support/ui/FixtureServer.h"
#include "support/ui/MainLoop.h"
#include "web/PageCall.h"
#include "web/PrivacyEngine.h"
#include "web/WebController.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quvo;
using nlohmann::json;

constexpr int kRowBursts = 50;
constexpr int kRowsPerBurst = 40;
constexpr int kMessageBursts = 50;
constexpr int kMessagesPerBurst = 100;

// Calls an async function body in the page's own world and waits for its promise.
json callInPage(WebKitWebView* view, const std::string& body, double seconds = 300) {
  struct Call {
    bool done = false;
    json value;
  };
  auto* call = new Call;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, "quvo-bench", nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error) {
          call->value = json{{"error", error->message ? error->message : "page call failed"}};
          g_error_free(error);
        } else if (value) {
          char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
          if (text) call->value = json::parse(text, nullptr, false);
          g_free(text);
          g_object_unref(value);
        }
        call->done = true;
      },
      call);
  // A call that never answers is left to leak: the page is broken and the run ends anyway.
  if (!test::spinUntil([&] { return call->done; }, seconds)) return json();
  json value = std::move(call->value);
  delete call;
  return value;
}

// One evaluation in the program's script world, waited for.
PageAnswer inLayerWorld(WebKitWebView* view, const std::string& code) {
  PageAnswer result;
  bool done = false;
  evaluateInPage(view, code, [&](const PageAnswer& answer) {
    result = answer;
    done = true;
  });
  test::spinUntil([&] { return done; }, 10);
  return result;
}

bool pageReady(WebKitWebView* view) {
  return test::spinUntil([&] { return callInPage(view, "return !!(window.bench && window.bench.ready);", 5) == true; }, 30);
}

// Only one page's window is shown at a time, so the other page neither paints nor runs
// frames while the shown one is timed.
bool visible(WebKitWebView* view) {
  return test::spinUntil([&] { return callInPage(view, "return document.visibilityState;", 5) == "visible"; }, 10);
}

// Summed over the bursts of one round, in ms: the whole burst, and its insertion alone.
struct Round {
  double rowScript = 0, rowInsert = 0, messageScript = 0, messageInsert = 0;
  double script() const { return rowScript + messageScript; }
  double insert() const { return rowInsert + messageInsert; }
  double observers() const { return script() - insert(); }
};

json plan() {
  return json{{"rowBursts", kRowBursts},
              {"rowsPerBurst", kRowsPerBurst},
              {"messageBursts", kMessageBursts},
              {"messagesPerBurst", kMessagesPerBurst}};
}

bool runRound(WebKitWebView* view, Round& round, double& resolution, bool& isolated) {
  json out = callInPage(view, "return await window.bench.run(" + plan().dump() + ");");
  if (!out.is_object() || out.value("rowsInPage", 0) < kRowBursts * kRowsPerBurst ||
      out.value("messagesInPage", 0) < kMessageBursts * kMessagesPerBurst) {
    std::fprintf(stderr, "round failed: %s\n", out.dump().c_str());
    return false;
  }
  round.rowScript = out["rowScript"];
  round.rowInsert = out["rowInsert"];
  round.messageScript = out["messageScript"];
  round.messageInsert = out["messageInsert"];
  resolution = out["resolution"];
  isolated = out.value("isolated", false);
  return true;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename F>
double medianOf(const std::vector<Round>& rounds, F field) {
  std::vector<double> values;
  for (const auto& r : rounds) values.push_back(field(r));
  return median(values);
}

}  // namespace

int main(int argc, char** argv) {
  const int roundsEach = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  test::ensureGtk();
  test::FixtureServer server;
  // Served cross-origin isolated, where the engine gives performance.now() a finer grain.
  server.route("/bench.html", [](const test::FixtureServer::Request&) {
    test::FixtureServer::Response response;
    std::ifstream file(std::string(QUVO_FIXTURES) + "/webclient/bench.html");
    response.body.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    response.headers["Cross-Origin-Opener-Policy"] = "same-origin";
    response.headers["Cross-Origin-Embedder-Policy"] = "require-corp";
    return response;
  });
  setenv("QUVO_WEB_HOME", (server.url() + "bench.html").c_str(), 1);
  AppState::shared();  // takes the real clock
  Accounts& accounts = Accounts::shared();
  if (accounts.all().empty()) accounts.add("Number 1");
  const Account account = accounts.all().front();
  webkit_website_data_manager_set_tls_errors_policy(accounts.dataStore(account), WEBKIT_TLS_ERRORS_POLICY_IGNORE);

  // The layer, as the application installs it.
  WebController controller(std::make_unique<PrivacyEngine>(), account);
  WebKitWebView* layerView = controller.webView();
  test::trustFixtureCertificate(server, webkit_web_view_get_context(layerView));
  GtkWidget* layerWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(layerWindow), 1240, 820);
  gtk_container_add(GTK_CONTAINER(layerWindow), GTK_WIDGET(layerView));

  // The same page without it: same web context and settings, no scripts of ours.
  WebKitUserContentManager* bareContent = webkit_user_content_manager_new();
  auto* bareView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_view_get_context(layerView),
                                                "settings", webkit_web_view_get_settings(layerView),
                                                "user-content-manager", bareContent, nullptr));
  GtkWidget* bareWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(bareWindow), 1240, 820);
  gtk_container_add(GTK_CONTAINER(bareWindow), GTK_WIDGET(bareView));

  const json live = controller.engine().liveConfig();
  std::printf("page layer settings: on %s, shield %s, categories %s, blur %s px, transition %s ms\n",
              live["on"].dump().c_str(), live["shield"].dump().c_str(), live["cats"].dump().c_str(),
              live["blur"].dump().c_str(), live["dur"].dump().c_str());
  std::printf("plan: %d bursts of %d rows and %d bursts of %d messages, alternating; %d rounds of each page\n\n",
              kRowBursts, kRowsPerBurst, kMessageBursts, kMessagesPerBurst, roundsEach);

  enum Arm { kLayer, kBare, kScriptsOnly, kArms };
  const char* const armNames[kArms] = {"layer's", "bare", "scripts-only"};
  std::vector<Round> rounds[kArms];
  double resolution = 0;
  bool isolated = false;
  for (int i = 0; i < roundsEach * kArms; ++i) {
    // Rotate which page goes first in each set of rounds, so none always runs warm.
    const Arm arm = static_cast<Arm>((i + i / kArms) % kArms);
    const bool withLayer = arm != kBare;
    WebKitWebView* view = withLayer ? layerView : bareView;
    GtkWidget* shown = withLayer ? layerWindow : bareWindow;
    GtkWidget* hidden = withLayer ? bareWindow : layerWindow;
    gtk_widget_hide(hidden);
    gtk_widget_show_all(shown);
    if (withLayer) {
      controller.load();
      if (!test::spinUntil([&] { return controller.loadState().kind == LoadState::Kind::ready; }, 30)) {
        std::fprintf(stderr, "the layer's page did not load\n");
        return 1;
      }
    } else {
      bool finished = false;
      const gulong handler = g_signal_connect(bareView, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                                if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                                              }),
                                              &finished);
      webkit_web_view_load_uri(bareView, (server.url() + "bench.html").c_str());
      const bool loaded = test::spinUntil([&] { return finished; }, 30);
      g_signal_handler_disconnect(bareView, handler);
      if (!loaded) {
        std::fprintf(stderr, "the bare page did not load\n");
        return 1;
      }
    }
    if (!pageReady(view) || !visible(view)) {
      std::fprintf(stderr, "the %s page did not get ready\n", armNames[arm]);
      return 1;
    }
    const PageAnswer present = inLayerWorld(view, "typeof window.__quvo === 'object'");
    if (present.kind != PageAnswer::Kind::boolean || present.boolean != withLayer) {
      std::fprintf(stderr, "the %s page %s the layer\n", armNames[arm], withLayer ? "lacks" : "has");
      return 1;
    }
    // Without the blur and reveal rules: the layer keeps its sheet's text and writes it
    // again only when the settings change, so emptying the element holds for the round.
    const std::string emptyRules = "(function(){var s=document.getElementById('quvo-live');if(s)s.textContent='';"
                                   "return !!s&&s.textContent==='';})()";
    if (arm == kScriptsOnly && inLayerWorld(view, emptyRules).boolean != true) {
      std::fprintf(stderr, "the layer's rules could not be taken out\n");
      return 1;
    }
    Round round;
    std::fprintf(stderr, "round %d of %d, %s page\n", i / kArms + 1, roundsEach, armNames[arm]);
    if (!runRound(view, round, resolution, isolated)) return 1;
    rounds[arm].push_back(round);

    if (arm == kScriptsOnly) {
      const PageAnswer rules = inLayerWorld(view, "document.getElementById('quvo-live').textContent");
      if (!rules.isText() || !rules.text.empty()) {
        std::fprintf(stderr, "the layer's rules came back during the round\n");
        return 1;
      }
    }
    if (arm == kLayer) {
      // The layer must still protect everything it was given: sampled names, previews,
      // messages and media are blurred and no pane is covered for want of a hook.
      json check = callInPage(view,
                              "var s = document.querySelectorAll('#pane-side span[title], [data-pre-plain-text], #main img, #main video');"
                              "var n = 0, b = 0; for (var i = 0; i < s.length; i += 37) { n++; "
                              "if (getComputedStyle(s[i]).filter.indexOf('blur(') === 0) b++; } return [n, b];");
      const PageAnswer cover = inLayerWorld(view, "document.getElementById('quvo-cover').textContent");
      if (!check.is_array() || check[0] != check[1] || !cover.isText() || !cover.text.empty()) {
        std::fprintf(stderr, "the layer left something unblurred: %s, cover '%s'\n", check.dump().c_str(), cover.text.c_str());
        return 1;
      }
    }
  }

  const double rows = kRowBursts * kRowsPerBurst;
  const double messages = kMessageBursts * kMessagesPerBurst;
  auto script = [](const Round& r) { return r.script(); };
  auto insert = [](const Round& r) { return r.insert(); };
  auto observers = [](const Round& r) { return r.observers(); };
  auto rowScript = [](const Round& r) { return r.rowScript; };
  auto messageScript = [](const Round& r) { return r.messageScript; };

  const auto& bare = rounds[kBare];
  const auto& layer = rounds[kLayer];
  const auto& scriptsOnly = rounds[kScriptsOnly];
  std::printf("%-40s %8s %8s %8s %7s %7s\n", "page scripting, ms (median of rounds)", "bare", "layer", "scripts", "layer", "scripts");
  std::printf("%-40s %8s %8s %8s %7s %7s\n", "", "", "", "only", "ratio", "ratio");
  auto line = [&](const char* label, auto field) {
    const double b = medianOf(bare, field), l = medianOf(layer, field), s = medianOf(scriptsOnly, field);
    std::printf("%-40s %8.1f %8.1f %8.1f %6.2fx %6.2fx\n", label, b, l, s, l / b, s / b);
  };
  line("50 bursts of 40 rows", rowScript);
  line("50 bursts of 100 messages", messageScript);
  line("all bursts", script);
  line("  of which the insertions", insert);
  std::printf("%-40s %8.1f %8.1f %8.1f\n", "  of which the observers after them", medianOf(bare, observers), medianOf(layer, observers),
              medianOf(scriptsOnly, observers));
  // Each round of the layer against the bare round of the same set: how far the runs scatter.
  std::vector<double> ratios;
  for (size_t k = 0; k < std::min(layer.size(), bare.size()); ++k) ratios.push_back(layer[k].script() / bare[k].script());
  std::sort(ratios.begin(), ratios.end());
  std::printf("%-40s %.2fx to %.2fx\n", "layer's ratio, set by set", ratios.front(), ratios.back());
  std::printf("\n%-40s %8.1f µs\n", "layer's cost per inserted message",
              (medianOf(layer, messageScript) - medianOf(bare, messageScript)) / messages * 1000);
  std::printf("%-40s %8.1f µs\n", "layer's cost per inserted row",
              (medianOf(layer, rowScript) - medianOf(bare, rowScript)) / rows * 1000);
  std::printf("(page timer resolution %.3f ms, cross-origin isolated: %s)\n", resolution, isolated ? "yes" : "no");

  gtk_widget_destroy(bareWindow);
  // The controller owns its view and takes it out of the window itself.
  gtk_container_remove(GTK_CONTAINER(layerWindow), GTK_WIDGET(layerView));
  gtk_widget_destroy(layerWindow);
  g_object_unref(bareContent);
  return 0;
}
