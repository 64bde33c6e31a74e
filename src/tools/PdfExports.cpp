/*
 * Carries a chat export from the request to a saved PDF. Both exportChat() overloads lead to
 * start(), which refuses or opens a save panel; the panel's answer goes to chosen(), which starts
 * a PdfMaker, and its result goes to rendered(), which writes the file and answers. Open panels
 * and running makers are owned by two maps, so removing an entry lets go of the work behind it.
 * The callbacks carry a lifetime token and check it before they touch this object, since they may
 * arrive after it is gone.
 */
#include "tools/PdfExports.h"

#include "model/AppState.h"
#include "model/FileNames.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "tools/PartFiles.h"

#include <glibmm/main.h>
#include <gtk/gtk.h>

#include <algorithm>

namespace quvo {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) {
  // The parameter is unsigned char because std::tolower() is undefined for negative values, which
  // the bytes of a UTF-8 name can be where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

GtkWindow* windowOf(GtkWidget* page) {
  if (!page) return nullptr;
  // For a widget that is in no window, GTK returns the topmost ancestor, possibly the widget
  // itself, so the result is checked before the cast.
  GtkWidget* top = gtk_widget_get_toplevel(page);
  return (top && gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top)) ? GTK_WINDOW(top) : nullptr;
}

nlohmann::json failure(const std::string& id, const std::string& error) {
  return {{"id", id}, {"ok", false}, {"error", error}};
}

}  // namespace

PdfExports::PdfExports(Preferences& prefs, AppState& state, Clock& clock, PagePanels& panels)
    : m_prefs(prefs), m_state(state), m_clock(clock), m_panels(panels) {}

PdfExports::~PdfExports() {
  // The tokens expire first, so a callback set off by clearing the maps returns before it uses
  // them.
  m_lifetime.end();
  m_open.clear();
  m_makers.clear();
}

std::string PdfExports::proposedName(const std::string& title) {
  // Room is kept for the extension added below.
  std::string name = FileNames::cleanName(title, L::t("WhatsApp chat"), FileNames::kMaxNameBytes - 4);
  // The comparison ignores case: "Notes.PDF" stays as it is, while "Notes.txt" becomes
  // "Notes.txt.pdf". The four bytes held back above are the length of ".pdf".
  if (lower(FileNames::extension(name)) != "pdf") name += ".pdf";
  return name;
}

void PdfExports::exportChat(const PdfRequest& request, GtkWidget* page, Answer answer) {
  start(request, windowOf(page), std::move(answer));
}

namespace {
// An open save panel handed to the page-tools host: dropping it closes the panel, unless
// it already answered.
struct HandedPanel final : PagePanels::Panel {
  std::function<void()> close;
  ~HandedPanel() override {
    if (close) close();
  }
};
}  // namespace

PagePanels::Handle PdfExports::exportChat(GtkWindow* parent, const std::string& html, const std::string& title,
                                          std::function<void(bool chosen)> answered,
                                          std::function<void(const Result&)> done) {
  // The request has an empty id because this caller is answered through `done`; the JSON answer is
  // turned back into a Result here, so both ways in share one path.
  const unsigned long key = start(
      PdfRequest{{}, title, html}, parent,
      [done = std::move(done)](const nlohmann::json& answer) {
        Result result;
        if (answer.value("ok", false)) {
          result.path = fs::path(answer.value("path", std::string()));
        } else if (answer.value("cancelled", false)) {
          result.cancelled = true;
        } else {
          // Refusals such as "empty" and "not-owner" pass through here as well; "render" stands in
          // only when the answer has no error text.
          result.error = answer.value("error", std::string("render"));
        }
        done(result);
      },
      std::move(answered));
  // With key 0, `done` has already been called from inside start(), and `answered` is not called
  // at all.
  if (key == 0) return nullptr;
  auto panel = std::make_unique<HandedPanel>();
  // The handle knows its panel only by key. Once the panel has answered, its entry is gone and the
  // erase does nothing; the token covers a handle that outlives this object.
  panel->close = [this, alive = m_lifetime.token(), key] {
    if (!alive.expired()) m_open.erase(key);
  };
  return panel;
}

unsigned long PdfExports::start(const PdfRequest& request, GtkWindow* parent, Answer answer,
                                std::function<void(bool chosen)> answered) {
  if (request.html.empty()) {
    answer(failure(request.id, "empty"));
    return 0;
  }
  // A second Quvo on the same home makes no print files or parts that a start of the one
  // that owns it would take for leftovers.
  if (m_prefs.defaults().heldElsewhere()) {
    m_state.showToast(L::t("Another Quvo is running for this user: export the chat from its window"),
                      "dialog-warning-symbolic");
    answer(failure(request.id, "not-owner"));
    return 0;
  }
  PagePanels::SaveFile panel;
  panel.title = L::t("Export Chat to PDF");
  panel.accept = L::t("Save");
  panel.cancel = L::t("Cancel");
  panel.folder = Paths::downloads();
  panel.name = proposedName(request.title);
  // Incremented before use, so the first key is 1 and 0 stays free to mean that no panel was
  // opened. A key is not handed out again, so an old handle cannot close a later panel.
  const unsigned long key = ++m_nextPanel;
  Lifetime::Token alive = m_lifetime.token();
  // The callback holds copies of the request and both functions, because start() returns before
  // the user has answered.
  m_open[key] = m_panels.saveFile(parent, panel,
                                  [this, alive, key, request, answer, answered](std::optional<fs::path> file) {
                                    if (alive.expired()) return;
                                    if (auto it = m_open.find(key); it != m_open.end()) {
                                      PagePanels::release(std::move(it->second));
                                      m_open.erase(it);
                                    }
                                    // Runs before chosen() so that the caller hears of the choice
                                    // ahead of any result, and before `file` is moved away. The
                                    // page's own way in passes no such function, hence the check.
                                    if (answered) answered(file && !file->empty());
                                    chosen(request, std::move(file), answer);
                                  });
  return key;
}

void PdfExports::chosen(const PdfRequest& request, std::optional<fs::path> file, const Answer& answer) {
  // No file and an empty path both count as cancelled; this is answered without a toast.
  if (!file || file->empty()) {
    answer({{"id", request.id}, {"ok", false}, {"cancelled", true}});
    return;
  }
  auto maker = std::make_unique<PdfMaker>(request.html, m_clock);
  // The plain pointer is taken before ownership moves into the map. It is the key by which
  // rendered() finds the maker again, so the entry is made before run() starts.
  PdfMaker* raw = maker.get();
  m_makers[raw] = std::move(maker);
  Lifetime::Token alive = m_lifetime.token();
  m_state.showToast(L::t("Making the chat PDF…"), "content-loading-symbolic");
  raw->run([this, alive, raw, request, target = *file, answer](std::optional<std::string> pdf) {
    if (!alive.expired()) rendered(raw, request, target, std::move(pdf), answer);
  });
}

void PdfExports::rendered(PdfMaker* maker, const PdfRequest& request, const fs::path& file,
                          std::optional<std::string> pdf, const Answer& answer) {
  // The maker is still on the stack that called this: it goes on the next turn.
  if (auto it = m_makers.find(maker); it != m_makers.end()) {
    // The idle slot must be copyable and a unique_ptr is not, so the maker travels inside a
    // shared_ptr. It leaves m_makers now, which lowers rendering(), but stays alive until the idle
    // call, so maker->failure() below is still valid.
    auto done = std::make_shared<std::unique_ptr<PdfMaker>>(std::move(it->second));
    m_makers.erase(it);
    Glib::signal_idle().connect_once([done] { done->reset(); });
  }
  // An empty document is treated like none at all, so no zero-byte PDF is saved. Failures other
  // than a missing printer or a timeout are reported as "render".
  if (!pdf || pdf->empty()) {
    // Said in words, here and on the page: the page turns the code into its own words.
    const PdfMaker::Failure why = maker->failure();
    const char* code = why == PdfMaker::Failure::noPrinter ? "no-printer"
                       : why == PdfMaker::Failure::timeout ? "timeout"
                                                           : "render";
    const std::string text = why == PdfMaker::Failure::noPrinter
                                 ? L::t("Couldn't make the PDF: printing to a file is missing on this computer")
                             : why == PdfMaker::Failure::timeout ? L::t("Couldn't make the PDF: the chat took too long to lay out")
                                                                 : L::t("Couldn't make the PDF");
    m_state.showToast(text, "dialog-warning-symbolic");
    answer(failure(request.id, code));
    return;
  }
  // Through a listed part in the chosen folder: a crash before the rename leaves nothing
  // there that the next start does not remove.
  const std::string error = PartFiles::writeWhole(file, *pdf, 0644);
  if (!error.empty()) {
    Log::line("Quvo R7: the chat PDF could not be written: " + error);
    // The system's words may name the file: not over a cover.
    m_state.showToast(L::fill(L::t("Couldn't save the PDF: {}"), {error}), "dialog-warning-symbolic", std::nullopt,
                      L::t("Couldn't save the PDF"));
    // Unlike the short codes above, the error sent here is the system's own text.
    answer(failure(request.id, error));
    return;
  }
  // Recorded only after the write has succeeded; saving over the same path again leaves a single
  // entry in the set.
  m_known.insert(file.string());
  m_state.showToast(L::fill(L::t("Saved to {}"), {Paths::displayName(file.parent_path())}), "x-office-document-symbolic",
                    Paths::fileURI(file));
  answer({{"id", request.id}, {"ok", true}, {"path", file.string()}});
}

}  // namespace quvo
