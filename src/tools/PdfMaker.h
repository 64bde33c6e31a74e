#pragma once

#include "platform/Clock.h"
#include "platform/Lifetime.h"

#include <sigc++/connection.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitPrintOperation WebKitPrintOperation;
typedef struct _WebKitUserContentFilter WebKitUserContentFilter;
typedef struct _GtkWidget GtkWidget;
typedef struct _GError GError;

namespace quvo {

// Renders one chat document (HTML the page tools built) to PDF in an off-screen web view
// and gives the PDF's bytes, or nothing on failure, exactly once.
//
// The document comes from a page and holds other people's messages, so the rendering is
// sealed off: no script runs (JavaScript is off, markup scripts too), no navigation leaves
// about: and data:, every sub-resource other than a data: address is blocked by a content
// filter before it is requested, the document has no base address, local files are out of
// reach, and the web data is a throw-away store. A rendering process that dies at any
// point ends the maker with nothing, so the page always gets its answer.
class PdfMaker {
 public:
  using Done = std::function<void(std::optional<std::string> pdf)>;
  // Reads the brand font file of one weight (400 ... 800); none when it is missing.
  using FontReader = std::function<std::optional<std::string>(int weight)>;

  static constexpr double kSettleSeconds = 0.4;    // after the load, before printing
  static constexpr double kLimitSeconds = 120.0;   // from the start until printing begins
  static constexpr std::size_t kMinPdfBytes = 401;  // a print result this small is empty
  // The page the document is laid out on: A4, in points.
  static constexpr double kPaperWidth = 595.28;
  static constexpr double kPaperHeight = 841.89;
  static constexpr int kViewWidth = 794;
  static constexpr int kViewHeight = 1123;
  // The marker a document may carry where the brand font rules go.
  static constexpr const char* kFontMarker = "/*QUVO_R7_FONTS*/";
  // The private folder the rendering prints into, beside the chat PDFs' (WebDownloads).
  static constexpr const char* kPrintFolder = "quvo-r7-print";

  // Why a rendering gave nothing.
  enum class Failure {
    none,
    load,       // the document did not load
    timeout,    // printing had not begun within the limit
    noPrinter,  // the toolkit offers no printing to a file
    print,      // printing failed or gave no PDF
    process,    // the rendering process ended
  };

  explicit PdfMaker(std::string html, Clock& clock = Clock::shared());
  ~PdfMaker();
  PdfMaker(const PdfMaker&) = delete;
  PdfMaker& operator=(const PdfMaker&) = delete;

  // Starts rendering; `done` gets the PDF or nothing. Dropping the maker first means
  // `done` is never called.
  void run(Done done);

  bool running() const { return static_cast<bool>(m_done); }
  // Why the rendering gave nothing; none while it runs and after a PDF.
  Failure failure() const { return m_failure; }
  bool printing() const { return m_printing; }
  // The document has loaded (the settle before printing runs from here).
  bool loaded() const { return m_loaded; }
  // The off-screen view while rendering (tests end its process through it).
  WebKitWebView* view() const { return m_view; }

  // The document with the brand fonts embedded as data: addresses: at every marker, or
  // else as a style element right after the first <head>, or else in front. Unchanged
  // when it neither carries the marker nor names "Montserrat", or when no font is found.
  static std::string withBrandFont(const std::string& html, const FontReader& fonts = resourceFonts);
  static std::optional<std::string> resourceFonts(int weight);

  // Whether a navigation to `uri` stays inside the document (about: and data: only).
  static bool allowedNavigation(const char* uri);
  // The web context every rendering runs in: its own throw-away data, shared by makers.
  static WebKitWebContext* context();
  // The content rules that let nothing but data: addresses load.
  static const char* blockingRules();
  // The toolkit's printer that writes files, found by what it is (its backend), never by
  // its name: the toolkit names it in the interface language. `found` gets its name as the
  // toolkit gives it now, or none; on the main loop, once.
  static void findFilePrinter(std::function<void(std::optional<std::string> name)> found);

 private:
  void start(WebKitUserContentFilter* filter);
  void onLoaded();
  void print();
  void printTo(const std::string& printer);
  void printed(bool ok);
  void finish(std::optional<std::string> pdf);
  void fail(Failure why);
  void teardown();

  static void onFilter(WebKitUserContentFilter* filter, void* self);
  static int onDecidePolicy(WebKitWebView*, void* decision, int type, void* self);
  static void onLoadChanged(WebKitWebView*, int event, void* self);
  static int onLoadFailed(WebKitWebView*, int event, char* uri, GError* error, void* self);
  static void onProcessTerminated(WebKitWebView*, int reason, void* self);
  static void onPrintFinished(WebKitPrintOperation*, void* self);
  static void onPrintFailed(WebKitPrintOperation*, GError* error, void* self);

  std::string m_html;
  Clock& m_clock;
  Done m_done;
  WebKitWebView* m_view = nullptr;
  GtkWidget* m_host = nullptr;  // the off-screen window that holds the view
  WebKitPrintOperation* m_print = nullptr;
  std::filesystem::path m_tmpFolder;  // private folder of the print-to-file target
  std::filesystem::path m_tmp;
  bool m_printing = false;
  bool m_printFailed = false;
  bool m_loaded = false;
  Failure m_failure = Failure::none;
  sigc::connection m_printedHop;
  std::thread m_searchText;  // rewrites the printed PDF's text maps (PdfSearchText)
  Timer m_limit;
  Timer m_settle;
  Lifetime m_lifetime;
};

}  // namespace quvo
