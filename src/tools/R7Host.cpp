#include "tools/R7Host.h"

#include "model/AppState.h"
#include "model/Bidi.h"
#include "model/FileNames.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "model/ShowInFolder.h"
#include "platform/FileManager.h"
#include "platform/JsonText.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "tools/ModelStore.h"
#include "tools/PartFiles.h"
#include "tools/PdfExporter.h"
#include "tools/PdfMaker.h"
#include "tools/R7Sounds.h"
#include "tools/Translator.h"
#include "web/PageChannel.h"
#include "web/PageProtocol.h"

#include <gio/gio.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <sys/stat.h>
#include <utility>

namespace quvo {

using Json = nlohmann::json;
namespace fs = std::filesystem;
namespace Type = PageProtocol::MessageType;
namespace Field = PageProtocol::Field;

// ---- The host -------------------------------------------------------------------------

R7Host::R7Host(const PageToolsSite& site, Preferences& prefs, AppState& state, Clock& clock, PagePanels& panels,
               FileManager& files, R7Sounds::Player& sounds, PdfExporter* pdf, Translator* translator)
    : m_channel(site.channel),
      m_prefs(prefs),
      m_state(state),
      m_clock(clock),
      m_panels(panels),
      m_files(files),
      m_sounds(sounds),
      m_pdf(pdf),
      m_translator(translator),
      m_media(clock, [this](const Json& answer) { reply(answer); }) {
  m_lockedChanged = m_state.locked.signalChanged().connect(sigc::mem_fun(*this, &R7Host::blockedChanged));
  m_panicChanged = m_state.panic.signalChanged().connect(sigc::mem_fun(*this, &R7Host::blockedChanged));
  m_homeClaimed = m_prefs.defaults().signalClaimed().connect([this] {
    for (const std::string& id : std::exchange(m_refusedNotOwner, {}))
      reply({{Field::id, id}, {Field::ok, false}, {Field::error, "owner-now"}});
  });
}

R7Host::~R7Host() {
  m_lifetime.end();
  m_lockedChanged.disconnect();
  m_panicChanged.disconnect();
  m_homeClaimed.disconnect();
  m_panel.reset();
  m_media.close();
}

// ---- Panels ----------------------------------------------------------------------------

bool R7Host::answeredInstead(const std::string& id) {
  // Nothing of the page tools shows over the lock or the panic cover: not the chat's name
  // in a panel, not the user's folders.
  if (m_state.blocked()) {
    reply({{Field::id, id}, {Field::ok, false}, {Field::cancelled, true}});
    return true;
  }
  // One panel per page at a time; a page asking for fifty gets one.
  if (m_panel) {
    reply({{Field::id, id}, {Field::ok, false}, {Field::error, "busy"}});
    return true;
  }
  return false;
}

void R7Host::blockedChanged() {
  if (m_state.blocked()) closePanel();
}

void R7Host::closePanel() {
  if (!m_panel) return;
  m_panel.reset();
  m_panelForMedia = false;
  reply({{Field::id, m_panelID}, {Field::ok, false}, {Field::cancelled, true}});
}

void R7Host::panelAnswered() {
  PagePanels::release(std::move(m_panel));
  m_panelForMedia = false;
}

void R7Host::documentChanged() {
  // The page that ran a save of a chat's media is gone, and the new one knows of none: the
  // job ends (its unfinished files go) and a folder panel it opened closes, so that no job
  // starts for a page that cannot send it anything. An export's save panel stays: the chat's
  // PDF is in hand and is saved where the user chooses. The pieces of an HTML still coming
  // go: no page is left to send the rest.
  m_media.close();
  m_pdfPieces.reset();
  if (m_panelForMedia) {
    m_panel.reset();
    m_panelForMedia = false;
  }
}

void R7Host::handle(const ToolsRequest& request) {
  namespace P = PageProtocol;
  std::visit(Overloaded{
                 [this](const P::HideReport& r) { hideStateUpdate(r); },
                 [this](const P::ExportPdf& r) { pdfPiece(r); },
                 [this](const P::MediaBegin& r) { mediaBegin(r.id, r.chat, r.count); },
                 [this](const P::MediaChunk& r) { mediaChunk(r); },
                 [this](const P::MediaEnd& r) { mediaEnd(r.id); },
                 [this](const P::OpenFolder& r) { openFolder(r.path); },
                 [this](const P::Translate& r) { translate(r); },
                 [this](const P::PlaySound& r) { m_sounds.play(r.name); },
                 [this, &request](const P::Refused& r) {
                   // A piece that could not be read: its file's earlier pieces go, so no
                   // file is ever saved without it.
                   if (r.type == Type::r7MediaChunk && r.name) m_media.refused(r.id, *r.name);
                   // Nor is a chat's PDF made without one of its HTML's pieces.
                   if (r.type == Type::r7Pdf && m_pdfPieces && m_pdfPieces->id == r.id) m_pdfPieces.reset();
                   if (auto answer = P::failure(request, r.error)) reply(*answer);
                 },
             },
             request);
}

void R7Host::reply(const Json& answer) {
  // A file name from the disk may not be valid UTF-8: the channel's writer replaces such
  // bytes rather than losing the whole answer.
  m_channel.call(PageCall::toolsReply, answer);
}

GtkWindow* R7Host::window() const {
  WebKitWebView* view = m_channel.view();
  if (!view) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return top && gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// ---- Hiding the open chat ----------------------------------------------------------------

void R7Host::hideStateUpdate(const PageProtocol::HideReport& report) {
  const HideState next{report.list, report.chat};
  const std::optional<bool> onScreen = report.screen ? report.screen : m_chatOnScreen;
  if (m_hide && *m_hide == next && onScreen == m_chatOnScreen) return;
  m_hide = next;
  m_chatOnScreen = onScreen;
  m_signalHideState.emit();
}

void R7Host::toggleOpenChat(std::function<void(bool)> done) {
  if (!m_channel.view()) return;
  Lifetime::Token alive = m_lifetime.token();
  m_channel.call(PageCall::toggleOpenChat, nullptr, [this, alive, done = std::move(done)](const PageAnswer& answer) {
    if (alive.expired()) return;
    // No state: the page has no hide tools, or no chat is open and it did nothing.
    const std::optional<Json> state =
        answer.kind == PageAnswer::Kind::object ? JsonText::read(answer.text) : std::nullopt;
    if (!state || !state->is_object()) {
      done(false);
      return;
    }
    // The page's own answer; a value of another kind counts as absent.
    auto flag = [&](const char* key) -> std::optional<bool> {
      auto it = state->find(key);
      return it != state->end() && it->is_boolean() ? std::optional<bool>(it->get<bool>()) : std::nullopt;
    };
    if (!state->empty()) {
      hideStateUpdate({flag(Field::list).value_or(false), flag(Field::chat).value_or(false), flag(Field::screen)});
    }
    done(true);
  });
}

// ---- Opening a saved file's folder ---------------------------------------------------------

void R7Host::openFolder(const std::string& path) {
  if (path.empty()) return;
  const fs::path raw(path);
  // Only absolute paths: a relative one would be read against whatever folder the
  // program happens to run in.
  if (!raw.is_absolute()) return;
  const fs::path normal = raw.lexically_normal();
  fs::path key = normal;
  if (key.has_filename() == false && key != key.root_path()) key = key.parent_path();
  const bool allowed = m_known.count(key.string()) || m_known.count(key.parent_path().string());
  if (!allowed) return;
  // A file manager's window would show the folder over a cover: it opens once the cover has
  // lifted, as the page asked.
  Lifetime::Token alive = m_lifetime.token();
  m_state.whenUncovered([this, alive, key] {
    if (!alive.expired()) showSaved(key);
  });
}

void R7Host::showSaved(const fs::path& key) {
  // A link is never followed: it could lead anywhere.
  struct stat info {};
  if (::lstat(key.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    // A desktop without a file manager would otherwise leave the click without a word: the
    // user is told where the files are instead, the path reading left to right in either
    // language. The folder is named after a chat: a cover that comes while the notice shows
    // hides it.
    if (!m_files.openFolder(key.string())) {
      m_state.showToast(L::fill(L::t("No file manager could show the folder. The files are in {}"),
                                {Bidi::leftToRight(key.string())}),
                        "dialog-warning-symbolic", std::nullopt, L::t("No file manager could show the folder"));
    }
  } else if (S_ISREG(info.st_mode)) {
    // A file is shown in its folder, never opened.
    showInFolder(m_files, m_state, key.string());
  }
}

// ---- Chat export to PDF --------------------------------------------------------------------

void R7Host::pdfPiece(const PageProtocol::ExportPdf& piece) {
  const bool ours = m_pdfPieces && m_pdfPieces->id == piece.id;
  auto refuse = [&](const char* error) {
    // What came of this export so far goes with it; another export's pieces stay.
    if (ours) m_pdfPieces.reset();
    reply({{Field::id, piece.id}, {Field::ok, false}, {Field::error, error}});
  };
  if (piece.seq == 0 && !ours) {
    // One export's HTML at a time: a second one waits for the first to be whole.
    if (m_pdfPieces) return refuse("busy");
    if (piece.last) return savePDF(piece.id, piece.fileName, piece.html);
    m_pdfPieces = PdfPieces{piece.id, piece.fileName, 0, 0, {}};
    // Room for the most it may grow to, three bytes a unit, taken up only as it is written:
    // no piece pays for moving all the ones before it.
    m_pdfPieces->html.reserve(PageProtocol::Limit::html * 3);
  } else if (!ours) {
    return refuse("no-start");
  } else if (piece.seq != m_pdfPieces->next) {
    return refuse("order");
  }
  PdfPieces& pieces = *m_pdfPieces;
  pieces.units += PageProtocol::utf16Length(piece.html);
  if (pieces.units > PageProtocol::Limit::html) return refuse("too-large");
  pieces.html += piece.html;
  pieces.next += 1;
  if (!piece.last) {
    reply({{Field::id, piece.id}, {Field::ok, true}, {Field::seq, piece.seq}});
    return;
  }
  PdfPieces whole = std::move(pieces);
  m_pdfPieces.reset();
  savePDF(whole.id, whole.fileName, whole.html);
}

void R7Host::savePDF(const std::string& id, const std::string& fileName, const std::string& html) {
  if (!m_pdf) {
    reply({{Field::id, id}, {Field::ok, false}, {Field::error, "unavailable"}});
    return;
  }
  if (html.empty()) {
    reply({{Field::id, id}, {Field::ok, false}, {Field::error, "empty"}});
    return;
  }
  if (answeredInstead(id)) return;
  // The exporter makes the name safe and falls back to "WhatsApp chat" itself.
  Lifetime::Token alive = m_lifetime.token();
  auto answered = [this, alive](bool chosen) {
    if (alive.expired()) return;
    panelAnswered();
    if (chosen) m_signalExportWait.emit();
  };
  m_panelID = id;
  m_panel = m_pdf->exportChat(window(), html, fileName, answered, [this, alive, id](const PdfExporter::Result& result) {
    if (alive.expired()) return;
    if (result.path) {
      const std::string path = result.path->lexically_normal().string();
      m_known.insert(path);
      reply({{Field::id, id}, {Field::ok, true}, {Field::path, path}});
      m_signalExportSaved.emit(path);
    } else if (result.cancelled) {
      reply({{Field::id, id}, {Field::ok, false}, {Field::cancelled, true}});
    } else {
      reply({{Field::id, id}, {Field::ok, false}, {Field::error, result.error.empty() ? "render" : result.error}});
      m_signalExportFailed.emit();
    }
  });
}

// ---- Translation ---------------------------------------------------------------------------

void R7Host::translate(const PageProtocol::Translate& request) {
  if (!m_translator) {
    reply({{Field::id, request.id}, {Field::ok, false}, {Field::error, "unavailable"}});
    return;
  }
  const std::string to = request.to.value_or(m_prefs.language() == "ar" ? "ar" : "en");
  Lifetime::Token alive = m_lifetime.token();
  m_translator->translate(request.id, request.texts, to, request.from, [this, alive](const Json& answer) {
    if (!alive.expired()) reply(answer);
  });
}

// ---- Saving a chat's media -----------------------------------------------------------------

fs::path R7Host::downloads() { return Paths::downloads(); }

void R7Host::clearLeftovers() {
  PartFiles::clearLeftovers();
  WebDownloads::emptyPrivateFolder(PdfMaker::kPrintFolder);
  WebDownloads::emptyPrivateFolder(WebDownloads::kCaptureFolderName);
  ModelStore::clearLeftovers(ModelStore::folderInUse());
}

fs::path R7Host::mediaFolder(const fs::path& chosen, const std::string& chat) {
  const std::string name = FileNames::cleanName(chat, L::t("WhatsApp media"));
  return chosen.filename() == name ? chosen : chosen / name;
}

void R7Host::mediaBegin(const std::string& id, const std::string& chat, long long count) {
  // A second Quvo on the same home leaves the files of the one that owns it alone, and
  // makes none of its own that a start of that one could take for leftovers.
  if (m_prefs.defaults().heldElsewhere()) {
    reply({{Field::id, id}, {Field::ok, false}, {Field::error, "not-owner"}});
    // Answered again once this Quvo holds the home: the page's line about the other goes.
    m_refusedNotOwner.push_back(id);
    return;
  }
  if (answeredInstead(id)) return;
  m_media.close();
  const fs::path base = downloads();
  const std::string name = FileNames::cleanName(chat, L::t("WhatsApp media"));
  // Nothing is made before the user has chosen: the chat's folder comes with its first file.
  // Where one is there already, from an earlier save, the panel starts in it.
  std::error_code error;
  const fs::path earlier = base / name;
  PagePanels::ChooseFolder request;
  // The folder's name is the chat's: it is said inside the panel, never in its title.
  request.title = L::t("Save All Media");
  request.message =
      count < 1 ? L::fill(L::t("Choose where to save this chat's files. They go in a folder named “{}”."), {name})
                : L::fill(L::t("Choose where to save this chat's {} files. They go in a folder named “{}”."),
                          {std::to_string(count), name});
  request.accept = L::t("Save Here");
  request.cancel = L::t("Cancel");
  request.folder = fs::is_directory(earlier, error) ? earlier : base;

  Lifetime::Token alive = m_lifetime.token();
  auto done = [this, alive, id, chat](std::optional<fs::path> chosen) {
    if (alive.expired()) return;
    panelAnswered();
    if (!chosen) {
      reply({{Field::id, id}, {Field::ok, false}, {Field::cancelled, true}});
      return;
    }
    // Every completion ends whatever job is running, so none is left without its end.
    const fs::path folder = mediaFolder(*chosen, chat);
    const std::string failed = m_media.start(id, folder);
    if (!failed.empty()) {
      reply({{Field::id, id}, {Field::ok, false}, {Field::error, failed}});
      return;
    }
    m_known.insert(folder.lexically_normal().string());
    reply({{Field::id, id}, {Field::ok, true}, {Field::folder, folder.string()}});
  };
  m_panelID = id;
  m_panel = m_panels.chooseFolder(window(), request, std::move(done));
  m_panelForMedia = m_panel != nullptr;
}

void R7Host::mediaChunk(const PageProtocol::MediaChunk& chunk) { m_media.piece(chunk); }

void R7Host::mediaEnd(const std::string& id) {
  const auto ended = m_media.end(id);
  if (!ended) {
    reply({{Field::id, id}, {Field::ok, false}, {Field::error, "no-job"}});
    return;
  }
  if (ended->saved > 0) {
    m_state.showToast(
        L::fill(L::t("Saved {} files to {}"), {std::to_string(ended->saved), ended->folder.filename().string()}),
        "folder-download-symbolic", ended->folder.string());
  }
  reply({{Field::id, id}, {Field::ok, true}, {Field::folder, ended->folder.string()}, {Field::saved, ended->saved}});
}

}  // namespace quvo
