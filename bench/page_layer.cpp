// The cost of the page privacy layer on a large page, printed as a table.
//
// The big stand-in page (tests/fixtures/webclient/bench.html) gets 2,000 chat-list rows
// and 5,000 messages in bursts, in three web views at once: a number's web view with
// Quvo's page layer installed by the real engine (the settings' defaults: blur on, default
// categories), a bare web view on the same page, and a second number's view with the
// layer's scripts but none of its blur and reveal rules (to tell the scripts' share from
// the style engine's). The three take turns burst by burst, in rotating order, so a change
// in the machine's load or clock speed falls on all three alike; timing each page for a
// whole round in turn let that drift swamp the difference being measured. The page times
// each burst itself: from just before its own code inserts the nodes until every mutation
// observer of both script worlds has run (see bench.js); layout and painting fall between
// bursts and are not counted. Each burst is also split into the insertion itself and the
// observers. The figures are summed over all rounds, with the spread of the rounds' ratios;
// after each round, a sample of the layer page's private elements must be blurred and no
// pane covered, or the run fails.
//
// Run under a display (xvfb-run -a dbus-run-session) with
// WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1, with a scratch HOME: the engine's settings
// and the numbers' website data are those of the user it runs as. The first argument is
// the number of rounds (default 5; a round takes about a minute and a half).
#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/Preferences.h"
#include "support/ui/FixtureServer.h"
#include "support/ui/MainLoop.h"
#include "support/ui/PageEval.h"
#include "web/ExternalOpener.h"
#include "web/PagePanels.h"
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
  test::evaluateScript(view, code, [&](const PageAnswer& answer) {
    result = answer;
    done = true;
  });
  test::spinUntil([&] { return done; }, 10);
  return result;
}

bool pageReady(WebKitWebView* view) {
  return test::spinUntil([&] { return callInPage(view, "return !!(window.bench && window.bench.ready);", 5) == true; }, 30);
}

// Summed over bursts, in ms: the whole bursts, and their insertions alone.
struct Totals {
  double rowScript = 0, rowInsert = 0, messageScript = 0, messageInsert = 0;
  double script() const { return rowScript + messageScript; }
  double insert() const { return rowInsert + messageInsert; }
  double observers() const { return script() - insert(); }
  Totals& operator+=(const Totals& other) {
    rowScript += other.rowScript;
    rowInsert += other.rowInsert;
    messageScript += other.messageScript;
    messageInsert += other.messageInsert;
    return *this;
  }
};

// One page of the comparison, in a window of its own.
struct Page {
  const char* name = "";
  WebController* controller = nullptr;  // none for the bare page
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
  bool rules = true;  // whether the layer keeps its blur and reveal rules
};

GtkWidget* windowFor(WebKitWebView* view) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 820);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  return window;
}

bool load(Page& page, const std::string& url) {
  if (page.controller) {
    page.controller->load();
    if (!test::spinUntil([&] { return page.controller->loadState().kind == LoadState::Kind::ready; }, 30)) return false;
  } else {
    bool finished = false;
    const gulong handler = g_signal_connect(page.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                              if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                                            }),
                                            &finished);
    webkit_web_view_load_uri(page.view, url.c_str());
    const bool loaded = test::spinUntil([&] { return finished; }, 30);
    g_signal_handler_disconnect(page.view, handler);
    if (!loaded) return false;
  }
  if (!pageReady(page.view)) return false;
  // Every page must draw frames: the bursts start on them.
  if (!test::spinUntil([&] { return callInPage(page.view, "return document.visibilityState;", 5) == "visible"; }, 10)) return false;
  const PageAnswer present = inLayerWorld(page.view, "typeof window.__quvo === 'object'");
  if (present.kind != PageAnswer::Kind::boolean || present.boolean != (page.controller != nullptr)) {
    std::fprintf(stderr, "the %s page %s the layer\n", page.name, page.controller ? "lacks" : "has");
    return false;
  }
  // Without the blur and reveal rules: the layer keeps its sheet's text and writes it again
  // only when the settings change, so emptying the element holds for the round.
  if (page.controller && !page.rules &&
      inLayerWorld(page.view, "(function(){var s=document.getElementById('quvo-live');if(s)s.textContent='';"
                              "return !!s&&s.textContent==='';})()")
              .boolean != true) {
    std::fprintf(stderr, "the layer's rules could not be taken out\n");
    return false;
  }
  return true;
}

bool burst(Page& page, bool rows, Totals& totals) {
  const json out = callInPage(page.view, std::string("return await window.bench.burst('") + (rows ? "rows" : "messages") + "', " +
                                             std::to_string(rows ? kRowsPerBurst : kMessagesPerBurst) + ");",
                              60);
  if (!out.is_object() || !out["script"].is_number() || !out["insert"].is_number()) {
    std::fprintf(stderr, "a burst in the %s page failed: %s\n", page.name, out.dump().c_str());
    return false;
  }
  (rows ? totals.rowScript : totals.messageScript) += out["script"].get<double>();
  (rows ? totals.rowInsert : totals.messageInsert) += out["insert"].get<double>();
  return true;
}

// After a round: every page holds what it was given, the layer's page still protects it
// (sampled names, previews, messages and media blurred, no pane covered for want of a
// hook), and the rules of the scripts-only page stayed out.
bool roundHeld(const Page& page) {
  const json counts = callInPage(page.view, "return [window.bench.rows(), window.bench.messages()];");
  if (!counts.is_array() || counts[0] < kRowBursts * kRowsPerBurst || counts[1] < kMessageBursts * kMessagesPerBurst) {
    std::fprintf(stderr, "the %s page lost bursts: %s\n", page.name, counts.dump().c_str());
    return false;
  }
  if (!page.controller) return true;
  if (!page.rules) {
    const PageAnswer rules = inLayerWorld(page.view, "document.getElementById('quvo-live').textContent");
    if (!rules.isText() || !rules.text.empty()) {
      std::fprintf(stderr, "the layer's rules came back during the round\n");
      return false;
    }
    return true;
  }
  const json check = callInPage(page.view,
                                "var s = document.querySelectorAll('#pane-side span[title], [data-pre-plain-text], #main img, #main video');"
                                "var n = 0, b = 0; for (var i = 0; i < s.length; i += 37) { n++; "
                                "if (getComputedStyle(s[i]).filter.indexOf('blur(') === 0) b++; } return [n, b];");
  const PageAnswer cover = inLayerWorld(page.view, "document.getElementById('quvo-cover').textContent");
  if (!check.is_array() || check[0] != check[1] || !cover.isText() || !cover.text.empty()) {
    std::fprintf(stderr, "the layer left something unblurred: %s, cover '%s'\n", check.dump().c_str(), cover.text.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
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
  const std::string url = server.url() + "bench.html";
  setenv("QUVO_WEB_HOME", url.c_str(), 1);
  // The program's own stores, made the way its entry makes them.
  Preferences& prefs = Preferences::shared();
  Clock& clock = Clock::shared();
  AppState& state = AppState::shared();
  Accounts& accounts = Accounts::shared();
  while (accounts.all().size() < 2) accounts.add("Number " + std::to_string(accounts.all().size() + 1));
  for (const Account& account : accounts.all())
    webkit_website_data_manager_set_tls_errors_policy(accounts.dataStore(account), WEBKIT_TLS_ERRORS_POLICY_IGNORE);

  // The layer, as the application installs it, in two numbers' views.
  GtkPagePanels panels;
  DesktopOpener opener;
  WebController layer(std::make_unique<PrivacyEngine>(prefs, state), accounts.all()[0], prefs, state, accounts, clock,
                      panels, opener);
  WebController scriptsOnly(std::make_unique<PrivacyEngine>(prefs, state), accounts.all()[1], prefs, state, accounts,
                            clock, panels, opener);
  test::trustFixtureCertificate(server, webkit_web_view_get_context(layer.webView()));
  test::trustFixtureCertificate(server, webkit_web_view_get_context(scriptsOnly.webView()));
  // The same page without it: the layer's web context and settings, no scripts of ours.
  WebKitUserContentManager* bareContent = webkit_user_content_manager_new();
  auto* bareView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_view_get_context(layer.webView()),
                                                "settings", webkit_web_view_get_settings(layer.webView()),
                                                "user-content-manager", bareContent, nullptr));

  enum Arm { kLayer, kBare, kScriptsOnly, kArms };
  Page pages[kArms];
  pages[kLayer] = {"layer's", &layer, layer.webView(), windowFor(layer.webView()), true};
  pages[kBare] = {"bare", nullptr, bareView, windowFor(bareView), true};
  pages[kScriptsOnly] = {"scripts-only", &scriptsOnly, scriptsOnly.webView(), windowFor(scriptsOnly.webView()), false};

  const json live = layer.engine().liveConfig();
  std::printf("page layer settings: on %s, shield %s, categories %s, blur %s px, transition %s ms\n",
              live["on"].dump().c_str(), live["shield"].dump().c_str(), live["cats"].dump().c_str(),
              live["blur"].dump().c_str(), live["dur"].dump().c_str());
  std::printf("plan: %d bursts of %d rows and %d bursts of %d messages, alternating, in each of three pages taking turns "
              "burst by burst; %d rounds\n\n",
              kRowBursts, kRowsPerBurst, kMessageBursts, kMessagesPerBurst, rounds);

  Totals sums[kArms];
  std::vector<double> ratios, scriptRatios;
  for (int round = 0; round < rounds; ++round) {
    std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
    for (Page& page : pages) {
      if (!load(page, url)) {
        std::fprintf(stderr, "the %s page did not get ready\n", page.name);
        return 1;
      }
    }
    Totals totals[kArms];
    const int bursts = std::max(kRowBursts, kMessageBursts);
    int turn = round;
    for (int b = 0; b < bursts; ++b) {
      for (const bool rows : {true, false}) {
        if (b >= (rows ? kRowBursts : kMessageBursts)) continue;
        // Each page goes first, second and third in turn.
        for (int k = 0; k < kArms; ++k) {
          const int arm = (turn + k) % kArms;
          if (!burst(pages[arm], rows, totals[arm])) return 1;
        }
        ++turn;
      }
    }
    for (const Page& page : pages)
      if (!roundHeld(page)) return 1;
    for (int arm = 0; arm < kArms; ++arm) sums[arm] += totals[arm];
    ratios.push_back(totals[kLayer].script() / totals[kBare].script());
    scriptRatios.push_back(totals[kScriptsOnly].script() / totals[kBare].script());
  }

  const double rows = kRowBursts * kRowsPerBurst;
  const double messages = kMessageBursts * kMessagesPerBurst;
  const Totals& bare = sums[kBare];
  const Totals& withLayer = sums[kLayer];
  const Totals& scripts = sums[kScriptsOnly];
  std::printf("%-40s %8s %8s %8s %7s %7s\n", "page scripting, ms (mean of rounds)", "bare", "layer", "scripts", "layer", "scripts");
  std::printf("%-40s %8s %8s %8s %7s %7s\n", "", "", "", "only", "ratio", "ratio");
  auto line = [&](const char* label, auto field) {
    const double b = field(bare), l = field(withLayer), s = field(scripts);
    std::printf("%-40s %8.1f %8.1f %8.1f %6.2fx %6.2fx\n", label, b / rounds, l / rounds, s / rounds, l / b, s / b);
  };
  line("50 bursts of 40 rows", [](const Totals& t) { return t.rowScript; });
  line("50 bursts of 100 messages", [](const Totals& t) { return t.messageScript; });
  line("all bursts", [](const Totals& t) { return t.script(); });
  line("  of which the insertions", [](const Totals& t) { return t.insert(); });
  std::printf("%-40s %8.1f %8.1f %8.1f\n", "  of which the observers after them", bare.observers() / rounds,
              withLayer.observers() / rounds, scripts.observers() / rounds);
  std::sort(ratios.begin(), ratios.end());
  std::sort(scriptRatios.begin(), scriptRatios.end());
  std::printf("%-40s %.2fx to %.2fx (scripts only: %.2fx to %.2fx)\n", "ratios, round by round", ratios.front(), ratios.back(),
              scriptRatios.front(), scriptRatios.back());
  std::printf("\n%-40s %8.1f µs\n", "layer's cost per inserted message",
              (withLayer.messageScript - bare.messageScript) / rounds / messages * 1000);
  std::printf("%-40s %8.1f µs\n", "layer's cost per inserted row", (withLayer.rowScript - bare.rowScript) / rounds / rows * 1000);
  const json resolution = callInPage(bareView, "return window.bench.resolution();");
  const json isolated = callInPage(bareView, "return window.bench.isolated();");
  std::printf("(page timer resolution %.3f ms, cross-origin isolated: %s)\n", resolution.is_number() ? resolution.get<double>() : -1.0,
              isolated == true ? "yes" : "no");

  gtk_widget_destroy(pages[kBare].window);
  // The controllers own their views and take them out of the windows themselves.
  for (const Arm arm : {kLayer, kScriptsOnly}) {
    gtk_container_remove(GTK_CONTAINER(pages[arm].window), GTK_WIDGET(pages[arm].view));
    gtk_widget_destroy(pages[arm].window);
  }
  g_object_unref(bareContent);
  return 0;
}
