// One large message from the page to the application: the longest stall of the
// application's main loop from the moment it is posted until the page has its answer (a
// timer that should come every 5 ms, at the highest priority). Each message is made in the
// program's own page world and posted twice: as the page scripts post it now (as JSON text,
// and only its type and id when it is over what a message may hold; a media piece as the
// object it is), and as an object through the engine's own post, as they posted it before:
// the engine rebuilds an object member by member on the main loop before the application
// sees it. Printed: each message, the way, the longest stall and the answer's error.
//
// Run under a display and a private session bus, with the rest of the test command's
// environment:
//   WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 NO_AT_BRIDGE=1 WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
//     xvfb-run -a dbus-run-session -- ./build/bench/page_message [rounds]
// It makes a scratch HOME of its own and removes it at the end.
#include "ToolsPage.h"
#include "platform/Clock.h"
#include "support/ui/FixtureServer.h"
#include "support/ui/MainLoop.h"
#include "support/ui/PageEval.h"
#include "tools/PdfMaker.h"
#include "web/PageProtocol.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace quvo;
namespace fs = std::filesystem;

struct Message {
  const char* what;
  std::string body;     // made in the page
  bool pieces = false;  // a chat's HTML, sent in pieces as the page tools send it for its PDF
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const fs::path home = bench::scratchHome("quvo-message-bench-XXXXXX");
  if (home.empty()) return 1;
  test::ensureGtk();
  test::FixtureServer server;
  setenv("QUVO_WEB_HOME", server.url().c_str(), 1);

  namespace Limit = PageProtocol::Limit;
  const std::vector<Message> messages = {
      {"1,000,000 values", "{type: 'r7-media-end', id: 'm', junk: new Array(1000000).fill(0)}"},
      {"100,000 values", "{type: 'r7-media-end', id: 'm', junk: new Array(100000).fill(0)}"},
      {"a translation of 5,000 texts",
       "{type: 'r7-translate', id: 'm', texts: new Array(" + std::to_string(Limit::texts) + ").fill('hello there')}"},
      {"1 MiB of Base64, a media piece", "{type: 'r7-media-chunk', id: 'm', name: 'a.bin', data: 'QUJD'.repeat(" +
                                             std::to_string((1 << 20) / 3) + "), last: true}"},
      {"a chat's HTML of 3 MB",
       "{type: 'r7-pdf', id: 'm', fileName: 'Chat', "
       "html: '<p>hello</p>'.repeat(250000)}"},
      {"a chat's HTML of 16 M units (Arabic, 31 MB)",
       "{type: 'r7-pdf', id: 'm', fileName: 'Chat', html: "
       "'\\u0645\\u0631\\u062d\\u0628\\u0627 '.repeat(" +
           std::to_string(Limit::html / 6) + ")}"},
      {"a chat's HTML of 3 MB in pieces", "'<p>hello</p>'.repeat(250000)", true},
      {"a chat's HTML of 16 M units (Arabic, 31 MB) in pieces",
       "'\\u0645\\u0631\\u062d\\u0628\\u0627 '.repeat(" + std::to_string(Limit::html / 6) + ")", true},
  };
  // As the page scripts post now, and through the engine's own post as they did before.
  const std::vector<std::pair<const char*, std::string>> ways = {
      {"now", "window.webkit.messageHandlers.quvo.postMessage"},
      {"before",
       "(function (m) { var h = window.webkit.messageHandlers.quvo;"
       " return Object.getPrototypeOf(h).postMessage.call(h, m); })"},
  };

  int status = 1;
  {
    bench::ToolsPage page(home, server);
    Clock& clock = page.clock;
    auto ask = [&](const std::string& code) { return page.ask(code, 120); };
    if (!test::spinUntil([&] { return ask("typeof window.__quvoR7 === 'object'").boolean; }, 120)) {
      std::printf("the page tools never loaded\n");
    } else {
      test::spinFor(3);
      struct Beat {
        gint64 last = 0;
        gint64 longest = 0;
      } beat;
      const guint ticker = g_timeout_add_full(
          G_PRIORITY_HIGH, 5,
          [](gpointer data) -> gboolean {
            auto* b = static_cast<Beat*>(data);
            const gint64 now = g_get_monotonic_time();
            if (b->last) b->longest = std::max(b->longest, now - b->last);
            b->last = now;
            return G_SOURCE_CONTINUE;
          },
          &beat, nullptr);
      status = 0;
      for (const Message& message : messages) {
        for (const auto& [way, post] : ways) {
          // The pieces go one after another, each once the one before was answered: the
          // longest stall over all of them counts, and the last piece's answer.
          if (message.pieces && std::string(way) != "now") continue;
          std::vector<double> stalls;
          std::string error;
          for (int round = 0; round < rounds; ++round) {
            // The message is made first, in the page's own process: only its way here counts.
            ask("window.__benchMessage = " + message.body + "; true");
            const double before = ask("window.__quvoR7.answers().length").number;
            test::spinFor(0.5);
            beat.last = g_get_monotonic_time();
            beat.longest = 0;
            bool answered = false;
            if (message.pieces) {
              ask("window.__benchDone = null; window.__quvoR7.sendPdf('m', 'Chat', window.__benchMessage)"
                  ".then(function (a) { window.__benchDone = a; }), true");
              answered = test::spinUntil([&] { return ask("window.__benchDone !== null").boolean; }, 300);
            } else {
              ask(post + "(window.__benchMessage), true");
              answered = test::spinUntil([&] { return ask("window.__quvoR7.answers().length").number > before; }, 300);
            }
            test::spinFor(0.2);
            stalls.push_back(static_cast<double>(beat.longest) / 1000.0);
            error = answered ? ask("String(window.__quvoR7.answers().slice(-1)["
                                   "0].error)")
                                   .text
                             : "no answer";
            if (!answered) status = 1;
          }
          ask("window.__benchMessage = null; true");
          std::sort(stalls.begin(), stalls.end());
          std::printf(
              "%-46s %-13s longest stall: median %7.0f ms (%.0f to "
              "%.0f), answered: %s\n",
              message.what, way, stalls[stalls.size() / 2], stalls.front(), stalls.back(), error.c_str());
          std::fflush(stdout);
        }
      }
      // The step after a long chat's HTML is in: handed whole to the PDF maker, which copies
      // it, looks for the brand font's marker and loads it into its own web view. The longest
      // stall over the 1.5 s that follow (before its printing would begin).
      {
        std::string html;
        for (std::size_t i = 0; i < Limit::html / 6; ++i) html += "\u0645\u0631\u062d\u0628\u0627 ";
        std::vector<double> stalls;
        for (int round = 0; round < rounds; ++round) {
          test::spinFor(0.5);
          beat.last = g_get_monotonic_time();
          beat.longest = 0;
          const gint64 start = g_get_monotonic_time();
          auto maker = std::make_unique<PdfMaker>(html, clock);
          maker->run([](std::optional<std::string>) {});
          const double call = static_cast<double>(g_get_monotonic_time() - start) / 1000.0;
          test::spinFor(1.5);
          stalls.push_back(static_cast<double>(beat.longest) / 1000.0);
          maker.reset();
          const gint64 fonts = g_get_monotonic_time();
          const std::size_t size = PdfMaker::withBrandFont(html).size();
          std::printf("%-46s the hand-over call itself: %.0f ms, of which the font check %.0f ms (%zu bytes)\n",
                      "  PDF maker, 31 MB", call, static_cast<double>(g_get_monotonic_time() - fonts) / 1000.0, size);
        }
        std::sort(stalls.begin(), stalls.end());
        std::printf("%-46s %-13s longest stall: median %7.0f ms (%.0f to %.0f)\n",
                    "a chat's HTML of 31 MB to the PDF maker's view", "now", stalls[stalls.size() / 2], stalls.front(),
                    stalls.back());
        std::fflush(stdout);
      }
      g_source_remove(ticker);
    }
  }
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return status;
}
