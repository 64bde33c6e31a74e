#pragma once

#include "platform/Clock.h"
#include "platform/Lifetime.h"
#include "tools/PdfExporter.h"
#include "tools/PdfMaker.h"
#include "web/PagePanels.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace quvo {

class AppState;
class Preferences;

// A chat export the page asked for ("r7-pdf"): its request id, the chat's title (the
// proposed file name) and the self-contained HTML of the conversation.
struct PdfRequest {
  std::string id;
  std::string title;
  std::string html;

  bool operator==(const PdfRequest&) const = default;
};

// One number's chat exports: asks where to save in the save panel, renders each with its
// own `PdfMaker`, writes the file atomically, tells the user (a toast while it works and
// when it is saved) and answers the page through the callback, once per request:
//   {"id", "ok": true, "path"}
//   {"id", "ok": false, "error": "empty" | "render" | "no-printer" | "timeout" | <the write error's text>}
//   {"id", "ok": false, "cancelled": true}
// Exports run side by side. Dropping this object closes its panels and stops its
// renderings; nothing more is answered then.
class PdfExports final : public PdfExporter {
 public:
  using Answer = std::function<void(const nlohmann::json& answer)>;

  // The save panels open through `panels`, which must outlive this.
  PdfExports(Preferences& prefs, AppState& state, Clock& clock, PagePanels& panels);
  ~PdfExports();
  PdfExports(const PdfExports&) = delete;
  PdfExports& operator=(const PdfExports&) = delete;

  // `page` is the number's web view: the save panel is modal on its window when it is in
  // one, otherwise on the application. It is read only while the panel opens.
  void exportChat(const PdfRequest& request, GtkWidget* page, Answer answer);
  // The page-tools host's way in: the same export, answered as a result rather than the
  // page's message, with its save panel handed to the caller.
  PagePanels::Handle exportChat(GtkWindow* parent, const std::string& html, const std::string& title,
                                std::function<void(bool chosen)> answered,
                                std::function<void(const Result&)> done) override;

  // The file name proposed in the panel: the title made safe ("WhatsApp chat" translated
  // when nothing is left), with ".pdf" unless it already ends so (any case).
  static std::string proposedName(const std::string& title);

  // Exports between the panel's answer and their own answer.
  std::size_t rendering() const { return m_makers.size(); }
  // The files written so far.
  const std::set<std::string>& known() const { return m_known; }

 private:
  // Opens the save panel for the request, or answers at once; gives the panel's key, 0 for
  // none. `answered` hears the panel's answer.
  unsigned long start(const PdfRequest& request, GtkWindow* parent, Answer answer,
                      std::function<void(bool chosen)> answered = {});
  void chosen(const PdfRequest& request, std::optional<std::filesystem::path> file, const Answer& answer);
  void rendered(PdfMaker* maker, const PdfRequest& request, const std::filesystem::path& file,
                std::optional<std::string> pdf, const Answer& answer);

  Preferences& m_prefs;
  AppState& m_state;
  Clock& m_clock;
  PagePanels& m_panels;
  unsigned long m_nextPanel = 0;
  std::map<unsigned long, PagePanels::Handle> m_open;
  std::map<PdfMaker*, std::unique_ptr<PdfMaker>> m_makers;
  std::set<std::string> m_known;
  Lifetime m_lifetime;
};

}  // namespace quvo
