#pragma once

#include <gtkmm.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

typedef struct _PopplerDocument PopplerDocument;

namespace quvo {

class AppState;
class FileManager;
class Preferences;

// Opens a file in the desktop's application for PDFs. The program makes one and hands it
// to the viewer; tests pass a stand-in.
class PdfLauncher {
 public:
  virtual ~PdfLauncher() = default;
  // Gives whether an application took the file.
  virtual bool open(const std::filesystem::path& file) = 0;
};

// The desktop's default application for PDFs, chosen by the type, whatever the file's name.
class DesktopPdfLauncher final : public PdfLauncher {
 public:
  bool open(const std::filesystem::path& file) override;
};

// The in-window PDF viewer: a bar (close, the file's name, zoom, save a copy to the
// download folder, open in the desktop's PDF application, show in the file manager) over
// the pages, rendered with poppler, one under the other in a scrolled view. It waits with a
// spinner until `open` gives it a file; Escape closes it, waiting or not. While blurred, the
// pages are drawn from a small, blurred rendering, so nothing on them can be read; while
// its name is not to be shown, the bar says "PDF".
//
// It knows nothing of web views: the main window makes it, hands it the file, keeps its
// blur in step and removes it when `signalClose` is emitted. While it shows a file, the
// downloads side is told to keep that file, so a later captured PDF never deletes it.
class PdfViewer : public Gtk::Box {
 public:
  static constexpr double kMinZoom = 0.25;
  static constexpr double kMaxZoom = 4.0;
  static constexpr int kPageGap = 12;  // pixels between pages and around them

  // Saves go to `prefs`' download folder; toasts go to `state`. The file is shown in its
  // folder through `files` and opened outside through `launcher`; both must outlive the
  // viewer.
  PdfViewer(Preferences& prefs, AppState& state, FileManager& files, PdfLauncher& launcher);
  ~PdfViewer() override;

  // Shows the file: only a readable, unlocked PDF with at least one page is taken.
  // False changes nothing. A viewer opens one file in its life.
  bool open(const std::filesystem::path& file);
  const std::optional<std::filesystem::path>& file() const { return m_file; }
  int pageCount() const;
  // The text poppler reads on a page (0-based); "" past the end.
  std::string pageText(int page) const;

  void setBlurred(bool on);
  bool blurred() const { return m_blurred; }
  // Whether the bar names the file (else it says "PDF"); on at the start.
  void setNameShown(bool on);
  bool nameShown() const { return m_nameShown; }

  // Zoom 1 is the page's width fitted to the view.
  void setZoom(double zoom);
  double zoom() const { return m_zoom; }

  // The bar's actions, also for tests. Close clears the document and emits `signalClose`.
  void close();
  // Copies the file into the download folder (made for the copy when it is missing), and
  // says in a toast which name it took (when the bar names the file) in which folder, or why
  // it failed. The copy's path; none when there is no file or the copy failed.
  std::optional<std::filesystem::path> saveCopy();
  bool openExternally();
  void showInFiles();

  using SignalClose = sigc::signal<void()>;
  SignalClose& signalClose() { return m_signalClose; }

  // Where a copy of `name` goes in `folder`: the name itself, then "base n.ext" for
  // n = 2, 3 ... (".pdf" when the name has no extension), the first that is free.
  static std::filesystem::path copyTarget(const std::filesystem::path& folder, const std::string& name);

  // Parts, for tests.
  Gtk::Button& closeButton() { return m_close; }
  Gtk::Button& saveButton() { return m_save; }
  Gtk::Button& openButton() { return m_open; }
  Gtk::Button& revealButton() { return m_reveal; }
  Gtk::Spinner& spinner() { return m_spinner; }
  Gtk::Label& title() { return m_title; }
  Gtk::DrawingArea& pages() { return m_pages; }
  // The save button's tooltip as it shows now: it names the folder the copy goes to.
  std::string saveTip() const;

 protected:
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  Gtk::Button& tool(Gtk::Button& button, const char* icon, const char* tip);
  void showTitle();
  void layoutPages();
  bool drawPages(const Cairo::RefPtr<Cairo::Context>& cr);
  double scale() const;

  Preferences& m_prefs;
  AppState& m_state;
  FileManager& m_files;
  PdfLauncher& m_launcher;
  std::optional<std::filesystem::path> m_file;
  PopplerDocument* m_document = nullptr;
  bool m_blurred = false;
  bool m_nameShown = true;
  double m_zoom = 1.0;
  int m_fitWidth = 0;

  Gtk::Box m_bar{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Button m_close, m_zoomOut, m_zoomIn, m_save, m_open, m_reveal;
  Gtk::Label m_title;
  Gtk::Overlay m_body;
  Gtk::ScrolledWindow m_scroll;
  Gtk::DrawingArea m_pages;
  Gtk::Spinner m_spinner;
  SignalClose m_signalClose;
};

}  // namespace quvo
