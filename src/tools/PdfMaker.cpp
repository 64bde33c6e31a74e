#include "tools/PdfMaker.h"

#include "platform/Escaped.h"
#include "platform/Log.h"
#include "platform/MainContext.h"
#include "platform/Paths.h"
#include "platform/Resources.h"
#include "platform/Uuid.h"
#include "tools/PdfSearchText.h"
#include "tools/ViewPolicy.h"
#include "web/WebDownloads.h"

#include <glib/gstdio.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <webkit2/webkit2.h>

#include <cstring>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace quvo {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFilterID = "quvo-r7-pdf-data-only";

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Where `word` (ASCII, in lower case) first stands in `text`, in any case. A chat's HTML runs to tens
// of megabytes: looked through as it is, not copied in lower case first.
std::size_t findAnyCase(const std::string& text, std::string_view word) {
  const auto at = std::search(text.begin(), text.end(), word.begin(), word.end(),
                              [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a) == b; });
  return at == text.end() ? std::string::npos : static_cast<std::size_t>(at - text.begin());
}

// The content filter is compiled once per process; makers that start before it is ready
// wait for it. A failed compile leaves it null and those makers fail: rendering without
// the filter would let a message fetch from the network.
struct FilterCache {
  enum class State { idle, compiling, ready, failed };
  State state = State::idle;
  WebKitUserContentFilter* filter = nullptr;
  std::vector<std::pair<Lifetime::Token, std::function<void(WebKitUserContentFilter*)>>> waiting;
};

FilterCache& filterCache() {
  static FilterCache cache;
  return cache;
}

void filterReady(WebKitUserContentFilter* filter) {
  FilterCache& cache = filterCache();
  cache.filter = filter;
  cache.state = filter ? FilterCache::State::ready : FilterCache::State::failed;
  auto waiting = std::move(cache.waiting);
  cache.waiting.clear();
  for (auto& [alive, call] : waiting) {
    if (!alive.expired()) call(filter);
  }
}

// Hands the compiled rules (none when they did not compile) to every export waiting for them.
void answerFilter(WebKitUserContentFilter* filter, const GError* error) {
  if (filter) {
    filterReady(filter);
    return;
  }
  Log::line(std::string("Quvo R7: the PDF content rules did not compile: ") + (error ? error->message : "unknown error"));
  // The next export tries again.
  filterCache().state = FilterCache::State::idle;
  auto waiting = std::move(filterCache().waiting);
  filterCache().waiting.clear();
  for (auto& [alive, call] : waiting) {
    if (!alive.expired()) call(nullptr);
  }
}

void withFilter(Lifetime::Token alive, std::function<void(WebKitUserContentFilter*)> call) {
  FilterCache& cache = filterCache();
  if (cache.state == FilterCache::State::ready) {
    call(cache.filter);
    return;
  }
  cache.waiting.emplace_back(std::move(alive), std::move(call));
  if (cache.state == FilterCache::State::compiling) return;
  cache.state = FilterCache::State::compiling;
  const fs::path folder = Paths::cache() / "Quvo" / "content-rules";
  std::error_code ec;
  fs::create_directories(folder, ec);
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder.c_str());
  GBytes* rules = g_bytes_new_static(PdfMaker::blockingRules(), std::char_traits<char>::length(PdfMaker::blockingRules()));
  webkit_user_content_filter_store_save(
      store, kFilterID, rules, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        WebKitUserContentFilter* filter =
            webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
        try {
          answerFilter(filter, error);
        } catch (...) {
          logEscaped("PdfMaker's content rules");
        }
        g_clear_error(&error);
        g_object_unref(source);
      },
      nullptr);
  g_bytes_unref(rules);
}

}  // namespace

const char* PdfMaker::blockingRules() {
  // Everything is blocked first, then data: addresses are let through again. The rule
  // list is matched against every load the document makes, sub-frames included.
  return R"([
  {"trigger": {"url-filter": ".*"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^data:"}, "action": {"type": "ignore-previous-rules"}}
])";
}

WebKitWebContext* PdfMaker::context() {
  static WebKitWebContext* context = [] {
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    WebKitWebContext* c = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return c;
  }();
  return context;
}

void PdfMaker::findFilePrinter(std::function<void(std::optional<std::string>)> found) {
  struct Search {
    std::function<void(std::optional<std::string>)> found;
    std::optional<std::string> name;
  };
  auto* search = new Search{std::move(found), std::nullopt};
  // The toolkit may list its printers, and end the listing, before this call returns: the
  // answer always comes on a later turn of the main loop.
  gtk_enumerate_printers(
      [](GtkPrinter* printer, gpointer data) -> gboolean {
        auto* search = static_cast<Search*>(data);
        GtkPrintBackend* backend = gtk_printer_get_backend(printer);
        if (!backend || std::strcmp(G_OBJECT_TYPE_NAME(backend), "GtkPrintBackendFile") != 0) return FALSE;
        search->name = gtk_printer_get_name(printer);
        return TRUE;
      },
      search,
      [](gpointer data) {
        auto* search = static_cast<Search*>(data);
        Glib::signal_idle().connect_once([search] {
          std::unique_ptr<Search> owned(search);
          try {
            owned->found(owned->name);
          } catch (...) {
            logEscaped("PdfMaker::findFilePrinter");
          }
        });
      },
      FALSE);
}

bool PdfMaker::allowedNavigation(const char* uri) {
  if (!uri || !*uri) return true;
  gchar* scheme = g_uri_parse_scheme(uri);
  const std::string s = scheme ? lower(scheme) : "about";
  g_free(scheme);
  return s == "about" || s == "data";
}

std::optional<std::string> PdfMaker::resourceFonts(int weight) {
  return Resources::read("Fonts/MontserratArabic-" + std::to_string(weight) + ".otf");
}

std::string PdfMaker::withBrandFont(const std::string& html, const FontReader& fonts) {
  const bool marked = html.find(kFontMarker) != std::string::npos;
  if (!marked && findAnyCase(html, "montserrat") == std::string::npos) return html;
  std::string rules;
  for (int weight : {400, 500, 600, 700, 800}) {
    std::optional<std::string> file = fonts ? fonts(weight) : std::nullopt;
    if (!file) continue;
    gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(file->data()), file->size());
    const std::string source = std::string("url(data:font/otf;base64,") + base64 + ") format('opentype')";
    g_free(base64);
    for (const char* family : {"Montserrat Arabic", "Montserrat-Arabic"}) {
      rules += std::string("@font-face{font-family:'") + family + "';font-weight:" + std::to_string(weight) +
               ";font-style:normal;src:" + source + "}";
    }
  }
  if (rules.empty()) return html;
  std::string out = html;
  if (marked) {
    const std::string marker = kFontMarker;
    for (std::size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + rules.size())) {
      out.replace(at, marker.size(), rules);
    }
    return out;
  }
  const std::string style = "<style>" + rules + "</style>";
  const std::size_t head = findAnyCase(out, "<head>");
  if (head == std::string::npos) return style + out;
  out.insert(head + 6, style);
  return out;
}

PdfMaker::PdfMaker(std::string html, Clock& clock) : m_html(std::move(html)), m_clock(clock) {}

PdfMaker::~PdfMaker() {
  m_lifetime.end();
  m_done = nullptr;
  // Its answer finds the maker gone; the rewrite itself is waited for.
  if (m_searchText.joinable()) m_searchText.join();
  teardown();
}

void PdfMaker::run(Done done) {
  m_done = std::move(done);
  if (m_view) return;  // already on its way: the new completion replaces the old one
  Lifetime::Token alive = m_lifetime.token();
  m_limit = m_clock.after(kLimitSeconds, [this, alive] {
    if (!alive.expired() && !m_printing) fail(Failure::timeout);
  });
  withFilter(alive, [this, alive](WebKitUserContentFilter* filter) {
    if (alive.expired() || !m_done) return;
    if (!filter) {
      fail(Failure::load);
      return;
    }
    start(filter);
  });
}

void PdfMaker::start(WebKitUserContentFilter* filter) {
  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "enable-javascript", FALSE, "enable-javascript-markup", FALSE, "allow-file-access-from-file-urls",
               FALSE, "allow-universal-access-from-file-urls", FALSE, "allow-modal-dialogs", FALSE,
               "enable-html5-local-storage", FALSE, "enable-html5-database", FALSE, "enable-page-cache", FALSE,
               "enable-webgl", FALSE, "enable-media", FALSE, "enable-developer-extras", FALSE, "print-backgrounds",
               TRUE, "auto-load-images", TRUE, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_add_filter(content, filter);
  m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context(), "settings", settings,
                                        "user-content-manager", content, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_ref_sink(m_view);
  gtk_widget_set_size_request(GTK_WIDGET(m_view), kViewWidth, kViewHeight);

  m_host = gtk_offscreen_window_new();
  g_object_ref_sink(m_host);
  gtk_window_set_default_size(GTK_WINDOW(m_host), kViewWidth, kViewHeight);
  gtk_container_add(GTK_CONTAINER(m_host), GTK_WIDGET(m_view));
  gtk_widget_show_all(m_host);

  g_signal_connect(m_view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(m_view, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(m_view, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(onProcessTerminated), this);
  // No base address: relative addresses in the document resolve to nothing.
  webkit_web_view_load_html(m_view, withBrandFont(m_html).c_str(), nullptr);
}

int PdfMaker::onDecidePolicy(WebKitWebView*, void* decision, int type, void*) try {
  auto* policy = WEBKIT_POLICY_DECISION(decision);
  const auto asked = askedNavigation(policy, type);
  if (!asked) return TRUE;
  // A new window is never opened, whatever it would show.
  decide(policy, type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && allowedNavigation(asked->uri));
  return TRUE;
} catch (...) {
  logEscaped("PdfMaker::onDecidePolicy");
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

void PdfMaker::onLoadChanged(WebKitWebView*, int event, void* self) try {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<PdfMaker*>(self)->onLoaded();
} catch (...) {
  logEscaped("PdfMaker::onLoadChanged");
}

int PdfMaker::onLoadFailed(WebKitWebView*, int, char*, GError* error, void* self) try {
  // A navigation the policy refused ends as "cancelled": the document itself is still there.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return FALSE;
  }
  auto* maker = static_cast<PdfMaker*>(self);
  Log::line(std::string("Quvo R7: the chat document did not load: ") + (error ? error->message : ""));
  maker->fail(Failure::load);
  return FALSE;
} catch (...) {
  logEscaped("PdfMaker::onLoadFailed");
  return FALSE;
}

void PdfMaker::onProcessTerminated(WebKitWebView*, int reason, void* self) try {
  Log::line("Quvo R7: the PDF rendering process ended (" + std::to_string(reason) + ")");
  static_cast<PdfMaker*>(self)->fail(Failure::process);
} catch (...) {
  logEscaped("PdfMaker::onProcessTerminated");
}

void PdfMaker::onLoaded() {
  if (m_loaded) return;
  m_loaded = true;
  Lifetime::Token alive = m_lifetime.token();
  m_settle = m_clock.after(kSettleSeconds, [this, alive] {
    if (!alive.expired()) print();
  });
}

void PdfMaker::print() {
  if (!m_view || !m_host || !m_done || m_printing) return;
  m_printing = true;
  m_limit.cancel();
  Lifetime::Token alive = m_lifetime.token();
  findFilePrinter([this, alive](std::optional<std::string> printer) {
    if (alive.expired() || !m_done) return;
    if (!printer) {
      Log::line("Quvo R7: the toolkit offers no printer that writes files");
      fail(Failure::noPrinter);
      return;
    }
    printTo(*printer);
  });
}

void PdfMaker::printTo(const std::string& printer) {
  if (!m_view || !m_host) return;
  // A private folder of Quvo's own rather than the shared temporary one: what a crash leaves
  // there is cleared at the next start.
  auto folder = WebDownloads::newPrivateFolder(kPrintFolder);
  if (!folder) {
    fail(Failure::print);
    return;
  }
  m_tmpFolder = *folder;
  m_tmp = m_tmpFolder / ("quvo-r7-" + Uuid::random() + ".pdf");
  gchar* uri = g_filename_to_uri(m_tmp.c_str(), nullptr, nullptr);

  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, printer.c_str());
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set_orientation(settings, GTK_PAGE_ORIENTATION_PORTRAIT);
  g_free(uri);

  GtkPaperSize* paper = gtk_paper_size_new_custom("quvo-a4", "A4", kPaperWidth, kPaperHeight, GTK_UNIT_POINTS);
  GtkPageSetup* page = gtk_page_setup_new();
  gtk_page_setup_set_paper_size(page, paper);
  gtk_page_setup_set_orientation(page, GTK_PAGE_ORIENTATION_PORTRAIT);
  for (auto set : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin, gtk_page_setup_set_left_margin,
                   gtk_page_setup_set_right_margin}) {
    set(page, 0, GTK_UNIT_POINTS);
  }
  gtk_print_settings_set_paper_size(settings, paper);

  m_print = webkit_print_operation_new(m_view);
  webkit_print_operation_set_print_settings(m_print, settings);
  webkit_print_operation_set_page_setup(m_print, page);
  g_object_unref(settings);
  g_object_unref(page);
  gtk_paper_size_free(paper);
  g_signal_connect(m_print, "failed", G_CALLBACK(onPrintFailed), this);
  g_signal_connect(m_print, "finished", G_CALLBACK(onPrintFinished), this);
  webkit_print_operation_print(m_print);
}

void PdfMaker::onPrintFailed(WebKitPrintOperation*, GError* error, void* self) try {
  Log::line(std::string("Quvo R7: printing the chat failed: ") + (error ? error->message : ""));
  auto* maker = static_cast<PdfMaker*>(self);
  maker->m_printFailed = true;
  onPrintFinished(nullptr, self);
} catch (...) {
  logEscaped("PdfMaker::onPrintFailed");
}

void PdfMaker::onPrintFinished(WebKitPrintOperation*, void* self) try {
  auto* maker = static_cast<PdfMaker*>(self);
  const bool ok = !maker->m_printFailed;
  // Not from inside the operation's own signal: finishing drops the operation.
  maker->m_printedHop.disconnect();
  maker->m_printedHop = Glib::signal_idle().connect([maker, ok] {
    maker->printed(ok);
    return false;
  });
} catch (...) {
  logEscaped("PdfMaker::onPrintFinished");
}

void PdfMaker::printed(bool ok) {
  // A PDF already on its way to the answer is not taken twice.
  if (!m_done || m_searchText.joinable()) return;
  if (ok && !m_tmp.empty()) {
    std::ifstream in(m_tmp, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    if (in && data.str().size() >= kMinPdfBytes) {
      // Search and copy find the letters the chat was written in, not the shapes drawn.
      // Rewriting a long chat's PDF takes a while: off the main loop, answered on it.
      Lifetime::Token alive = m_lifetime.token();
      m_searchText = std::thread([this, alive, pdf = data.str()] {
        std::string searchable = PdfSearchText::withLetters(pdf);
        MainContext::post(
            [this, alive, searchable = std::move(searchable)]() mutable {
              if (!alive.expired()) finish(std::move(searchable));
            },
            "PdfMaker's searchable text");
      });
      return;
    }
  }
  // The engine here has no second way to make a PDF: a print that gave nothing usable is
  // a failed rendering.
  fail(Failure::print);
}

void PdfMaker::fail(Failure why) {
  if (!m_done) return;
  m_failure = why;
  finish(std::nullopt);
}

void PdfMaker::finish(std::optional<std::string> pdf) {
  if (!m_done) return;
  Done done = std::move(m_done);
  m_done = nullptr;
  teardown();
  done(std::move(pdf));
}

void PdfMaker::teardown() {
  m_limit.cancel();
  m_settle.cancel();
  m_printedHop.disconnect();
  if (!m_tmp.empty()) {
    g_unlink(m_tmp.c_str());
    m_tmp.clear();
  }
  if (!m_tmpFolder.empty()) {
    std::error_code ec;
    fs::remove_all(m_tmpFolder, ec);
    m_tmpFolder.clear();
  }
  if (m_print) g_signal_handlers_disconnect_by_data(m_print, this);
  if (m_view) g_signal_handlers_disconnect_by_data(m_view, this);
  // The view may be inside one of its own signals right now (a dying process is reported
  // from within the call that ended it): it is taken apart on the next turn.
  if (m_view || m_host || m_print) {
    struct Parts {
      WebKitWebView* view;
      GtkWidget* host;
      WebKitPrintOperation* print;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          auto* parts = static_cast<Parts*>(data);
          if (parts->print) g_object_unref(parts->print);
          if (parts->view) webkit_web_view_stop_loading(parts->view);
          if (parts->host) {
            gtk_widget_destroy(parts->host);
            g_object_unref(parts->host);
          }
          if (parts->view) g_object_unref(parts->view);
          return G_SOURCE_REMOVE;
        },
        new Parts{m_view, m_host, m_print}, [](gpointer data) { delete static_cast<Parts*>(data); });
    m_view = nullptr;
    m_host = nullptr;
    m_print = nullptr;
  }
}

}  // namespace quvo
