#pragma once

#include "model/BlurCategory.h"
#include "platform/Clock.h"
#include "platform/Lifetime.h"
#include "web/PdfCapture.h"

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quvo {

class AppState;
class FileManager;
class PdfLauncher;
class PdfViewer;
class Preferences;

// The main window's place for the in-window PDF viewer, over the shown number's page: the
// viewer waits there with its spinner for a PDF, shows it when it comes, keeps its blur and
// its title in step with the privacy settings and the peek, and goes when the user closes
// it (its close button, or Escape, waiting or not), when the wait is given up or when the
// PDF could not be made.
//
// A PDF comes one of two ways. A document the user opens in a chat: the page's desk script
// announces it and the page's download brings it ("captured": a file of Quvo's private
// folder, deleted when nothing shows it). Or the chat itself, which the user exports with the
// page tools after picking where to save it, and Quvo renders there ("exported": the user's
// own file, never deleted here).
//
// A document is media of the chat: its viewer is blurred while media is, and its bar names
// it only while messages (where the page shows its name) are not blurred. An exported chat
// holds names, messages and media: its viewer is blurred while any of them is, and its bar
// names it (after the chat) only while names are not blurred.
//
// The window says whether a request or a file comes from the shown number's page; the
// slot knows nothing of pages.
class PdfSlot {
 public:
  enum class Source { captured, exported };

  // How long a viewer waits for its PDF: as long as the page's downloads take a PDF as the
  // captured one.
  static constexpr double kGiveUpSeconds = PdfCapture::kWaitSeconds;

  // The viewer saves copies to `prefs`' download folder, says so through `state`'s toasts,
  // shows files through `files` and opens them outside through `launcher`; all must
  // outlive the slot.
  PdfSlot(Preferences& prefs, AppState& state, Clock& clock, FileManager& files, PdfLauncher& launcher);
  ~PdfSlot();
  PdfSlot(const PdfSlot&) = delete;
  PdfSlot& operator=(const PdfSlot&) = delete;

  // The layer the window lays over its pages.
  Gtk::Widget& widget() { return m_box; }
  PdfViewer* viewer() const { return m_viewer.get(); }
  // What a viewer without a file waits for; none with no viewer or one showing a file.
  std::optional<Source> waitingFor() const;

  // The shown page (`shown`) asked for a PDF: the viewer covers it with its spinner and
  // gives up after kGiveUpSeconds; a new request starts that time anew. A captured PDF is
  // waited for only while no cover is up; an export, whose panel the user just answered,
  // while the application is neither locked nor in panic (a soft cover keeps the viewer
  // under it). An export replaces a viewer that shows a file or waits for a captured PDF.
  void wait(Source source, bool shown);
  // The PDF came: shown when the viewer waits for it from this source, with no cover up (an
  // export: not locked nor in panic). Otherwise a captured file is deleted; an exported
  // one, the user's own, stays where it was saved. An export that comes while the lock or
  // the panic cover is up is shown once it lifts, or, when its viewer went meanwhile, a
  // toast then says where it was saved. A file the viewer cannot open closes the viewer.
  void arrived(const std::string& file, Source source, bool shown);
  // Making the PDF failed: a viewer waiting for it goes.
  void failed(Source source, bool shown);
  // Removes the viewer.
  void close();
  // Keeps the viewer in step with the privacy settings, the peek and the cover: its blur,
  // its title, and an export held back by the lock or the panic cover, shown once it lifts.
  void sync();
  // The viewer, waiting or showing, takes the keyboard (Escape closes it); gives whether
  // there was one.
  bool takeKeyboard();

  // The viewer went; `capture` when it still waited for a captured PDF (the page's capture
  // is then cancelled).
  using SignalClosed = sigc::signal<void(bool capture)>;
  SignalClosed& signalClosed() { return m_signalClosed; }
  // A captured PDF is shown (the page's own document viewer may close).
  using SignalCaptureShown = sigc::signal<void()>;
  SignalCaptureShown& signalCaptureShown() { return m_signalCaptureShown; }

 private:
  bool blurred() const;
  bool nameShown() const;
  bool coverAllows(Source source) const;
  bool hidden(BlurCategory category) const;
  void open(const std::string& file, Source source);

  Preferences& m_prefs;
  AppState& m_state;
  Clock& m_clock;
  FileManager& m_files;
  PdfLauncher& m_launcher;
  Gtk::Box m_box{Gtk::ORIENTATION_VERTICAL};
  std::unique_ptr<PdfViewer> m_viewer;
  Source m_source = Source::captured;
  // Exports saved while the lock or the panic cover was up: shown when it lifts, when their
  // viewer still waits, or else said where they are.
  struct Held {
    std::string file;
    bool forViewer = false;
  };
  std::vector<Held> m_held;
  Timer m_giveUp;
  sigc::connection m_closeHop;
  SignalClosed m_signalClosed;
  SignalCaptureShown m_signalCaptureShown;
  Lifetime m_lifetime;
};

}  // namespace quvo
