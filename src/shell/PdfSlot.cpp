#include "shell/PdfSlot.h"

#include "model/AppState.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "platform/Paths.h"
#include "tools/PdfViewer.h"

#include <glibmm/main.h>

#include <filesystem>
#include <utility>

namespace quvo {

PdfSlot::PdfSlot(Preferences& prefs, AppState& state, Clock& clock, FileManager& files, PdfLauncher& launcher)
    : m_prefs(prefs), m_state(state), m_clock(clock), m_files(files), m_launcher(launcher) {
  m_box.set_no_show_all(true);
}

PdfSlot::~PdfSlot() {
  m_lifetime.end();
  m_giveUp.cancel();
  m_closeHop.disconnect();
  if (m_viewer) m_box.remove(*m_viewer);
  m_viewer.reset();
}

std::optional<PdfSlot::Source> PdfSlot::waitingFor() const {
  if (!m_viewer || m_viewer->file()) return std::nullopt;
  return m_source;
}

bool PdfSlot::hidden(BlurCategory category) const {
  return m_prefs.isBlurring(category) && m_state.blurring() && !m_state.peeking();
}

bool PdfSlot::blurred() const {
  if (m_source == Source::captured) return hidden(BlurCategory::media);
  return hidden(BlurCategory::names) || hidden(BlurCategory::messages) || hidden(BlurCategory::media);
}

bool PdfSlot::nameShown() const {
  return !hidden(m_source == Source::captured ? BlurCategory::messages : BlurCategory::names);
}

bool PdfSlot::coverAllows(Source source) const {
  return source == Source::captured ? m_state.cover().kind == Cover::Kind::none : !m_state.blocked();
}

void PdfSlot::sync() {
  if (!m_held.empty() && !m_state.blocked()) {
    for (const Held& held : std::exchange(m_held, {})) {
      if (held.forViewer && waitingFor() == Source::exported) {
        open(held.file, Source::exported);
      } else {
        // Its viewer went while the cover was up, or it had none: the file is where the
        // user saved it.
        const std::filesystem::path file = held.file;
        m_state.showToast(L::fill(L::t("Saved to {}"), {Paths::displayName(file.parent_path())}),
                          "x-office-document-symbolic", Paths::fileURI(file));
      }
    }
  }
  if (!m_viewer) return;
  m_viewer->setBlurred(blurred());
  m_viewer->setNameShown(nameShown());
}

bool PdfSlot::takeKeyboard() {
  if (!m_viewer) return false;
  m_viewer->grab_focus();
  return true;
}

void PdfSlot::wait(Source source, bool shown) {
  if (!shown || !coverAllows(source)) return;
  // Each export gets a viewer of its own: the one before it showed its file, or waited for
  // something the user no longer asks for.
  if (source == Source::exported && m_viewer && (m_viewer->file() || m_source != Source::exported)) close();
  if (!m_viewer) {
    m_viewer = std::make_unique<PdfViewer>(m_prefs, m_state, m_files, m_launcher);
    Lifetime::Token alive = m_lifetime.token();
    m_viewer->signalClose().connect([this, alive] {
      // Not from inside the viewer's own handler: closing drops the viewer.
      m_closeHop.disconnect();
      m_closeHop = Glib::signal_idle().connect([this, alive] {
        if (!alive.expired()) close();
        return false;
      });
    });
    m_box.pack_start(*m_viewer, Gtk::PACK_EXPAND_WIDGET);
    m_viewer->show();
    m_box.show();
  }
  if (!m_viewer->file()) m_source = source;
  sync();
  // The wait is the user's to end too: Escape closes it.
  if (m_state.cover().kind == Cover::Kind::none) takeKeyboard();
  Lifetime::Token alive = m_lifetime.token();
  m_giveUp = m_clock.after(kGiveUpSeconds, [this, alive] {
    if (!alive.expired() && m_viewer && !m_viewer->file()) close();
  });
}

void PdfSlot::open(const std::string& file, Source source) {
  if (m_viewer->open(file)) {
    m_giveUp.cancel();
    if (m_state.cover().kind == Cover::Kind::none) takeKeyboard();
    if (source == Source::captured) m_signalCaptureShown.emit();
  } else {
    close();
  }
}

void PdfSlot::arrived(const std::string& file, Source source, bool shown) {
  if (shown && waitingFor() == source && coverAllows(source)) {
    open(file, source);
    return;
  }
  if (source == Source::captured) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
  } else if (m_state.blocked()) {
    // Saved behind the lock or the panic cover: its viewer, when it still waits for it,
    // shows it once the cover lifts, and no longer gives up meanwhile.
    const bool forViewer = shown && waitingFor() == Source::exported;
    if (forViewer) m_giveUp.cancel();
    m_held.push_back({file, forViewer});
  }
}

void PdfSlot::failed(Source source, bool shown) {
  if (shown && waitingFor() == source) close();
}

void PdfSlot::close() {
  if (!m_viewer) return;
  // An export held back by a cover no longer has its viewer: once the cover lifts, a toast
  // says where it is.
  for (Held& held : m_held) held.forViewer = false;
  m_giveUp.cancel();
  m_closeHop.disconnect();
  const bool capture = !m_viewer->file() && m_source == Source::captured;
  std::unique_ptr<PdfViewer> viewer = std::move(m_viewer);
  m_box.remove(*viewer);
  m_box.hide();
  viewer.reset();
  m_signalClosed.emit(capture);
}

}  // namespace quvo
