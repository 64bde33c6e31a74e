#pragma once

#include "web/PagePanels.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

typedef struct _GtkWindow GtkWindow;

namespace quvo {

// Turns an exported chat into a PDF the user keeps: asks where to save it (starting in
// the download folder, under `title`), renders the HTML and writes the file. The page-tools
// host hands "r7-pdf" requests to it; without one, those requests are answered
// "unavailable".
class PdfExporter {
 public:
  struct Result {
    std::optional<std::filesystem::path> path;  // the saved file
    bool cancelled = false;                     // the user closed the save panel
    std::string error;  // "render", "no-printer", "timeout" or a system text when nothing was saved
  };

  virtual ~PdfExporter() = default;
  // Answers once, on the main loop. `parent` is the page's window, or null. `answered`
  // hears the save panel's answer, before any rendering: whether the user chose a file
  // (the PDF is being made from then on). Gives the open save panel: dropping it before
  // the panel answered closes the panel, and then neither callback is ever called; none
  // when there is nothing to ask (no HTML), answered at once.
  virtual PagePanels::Handle exportChat(GtkWindow* parent, const std::string& html, const std::string& title,
                                        std::function<void(bool chosen)> answered,
                                        std::function<void(const Result&)> done) = 0;
};

}  // namespace quvo
