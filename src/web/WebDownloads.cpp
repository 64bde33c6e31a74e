#include "web/WebDownloads.h"

#include "model/AppState.h"
#include "model/FileNames.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "platform/Clock.h"
#include "platform/Escaped.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"

#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace quvo {

namespace fs = std::filesystem;

namespace {

// The engine writes a download into the file's name followed by ".wkdownload" first, so a
// download's name must leave room for that within the file system's 255 bytes.
constexpr std::size_t kNameBytes = FileNames::kMaxNameBytes - std::char_traits<char>::length(".wkdownload");

std::set<std::string>& shown() {
  static std::set<std::string> files;
  return files;
}

std::string key(const fs::path& file) { return file.lexically_normal().string(); }

bool heldInside(const fs::path& folder) {
  const std::string prefix = key(folder) + "/";
  for (const auto& file : shown()) {
    if (file.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

bool privateFolderOfOurs(const char* path) {
  struct stat info;
  return ::lstat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 077) == 0;
}

fs::path captureBase() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && g_path_is_absolute(runtime) && privateFolderOfOurs(runtime)) return runtime;
  return Paths::cache() / "Quvo";
}

std::vector<std::string> entries(int folder) {
  std::vector<std::string> names;
  const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return names;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return names;
  }
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// Removes a folder and everything in it, relative to an open parent, never following a
// link: a link inside is removed itself, not what it points to.
void removeTree(int parent, const std::string& name) {
  const int folder = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    ::unlinkat(parent, name.c_str(), 0);
    return;
  }
  for (const auto& child : entries(folder)) {
    struct stat info;
    if (::fstatat(folder, child.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
      removeTree(folder, child);
    } else {
      ::unlinkat(folder, child.c_str(), 0);
    }
  }
  ::close(folder);
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// Opens the capture folder, making it when missing. Refuses a link, a folder of someone
// else and anything that is no folder; tightens the mode of a folder of ours.
int openCaptureFolder(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return -1;
  struct stat info;
  if (::fstat(folder, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
      ((info.st_mode & 077) != 0 && ::fchmod(folder, 0700) != 0)) {
    ::close(folder);
    return -1;
  }
  return folder;
}

std::string lower(const std::string& text) {
  gchar* folded = g_ascii_strdown(text.c_str(), static_cast<gssize>(text.size()));
  std::string out = folded;
  g_free(folded);
  return out;
}

GtkWindow* windowOf(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return (top && gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top)) ? GTK_WINDOW(top) : nullptr;
}

// The file the user picked in the save panel. Replacing means removing what is there
// first, and only a file or a link: never a folder. The file is then made exclusively, so
// a name taken again meanwhile moves on to the next free one.
std::optional<fs::path> takeChosen(const fs::path& chosen) {
  struct stat info;
  if (::lstat(chosen.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) ::unlink(chosen.c_str());
  return FileNames::createUnique(chosen.parent_path(), chosen.filename().string(), 0666, kNameBytes);
}

}  // namespace

// ---- Names and folders ----------------------------------------------------------------

bool WebDownloads::isPdf(const std::string& name, const std::string& mimeType) {
  return lower(FileNames::extension(name)) == "pdf" || mimeType == "application/pdf";
}

std::optional<fs::path> WebDownloads::claim(const fs::path& folder, const std::string& suggested) {
  return FileNames::createUnique(folder, FileNames::cleanName(suggested, kFallbackName, kNameBytes), 0666, kNameBytes);
}

fs::path WebDownloads::captureFolder() { return captureBase() / kCaptureFolderName; }

namespace {
// Removes everything in an open private folder except what a viewer shows.
void emptyExceptShown(int folder, const fs::path& path) {
  for (const auto& entry : entries(folder)) {
    struct stat info;
    if (::fstatat(folder, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      if (!heldInside(path / entry)) removeTree(folder, entry);
    } else if (!WebDownloads::isShowing(path / entry)) {
      ::unlinkat(folder, entry.c_str(), 0);
    }
  }
}
}  // namespace

std::optional<fs::path> WebDownloads::newPrivateFolder(const std::string& name) {
  const fs::path path = captureBase() / name;
  const int folder = openCaptureFolder(path);
  if (folder < 0) return std::nullopt;
  std::optional<fs::path> made;
  const std::string sub = Uuid::random();
  if (::mkdirat(folder, sub.c_str(), 0700) == 0) made = path / sub;
  ::close(folder);
  return made;
}

void WebDownloads::emptyPrivateFolder(const std::string& name) {
  const fs::path path = captureBase() / name;
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return;  // nothing was ever left there
  const int folder = openCaptureFolder(path);
  if (folder < 0) return;
  emptyExceptShown(folder, path);
  ::close(folder);
}

std::optional<fs::path> WebDownloads::newCaptureFile(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos || name.size() > kNameBytes) {
    return std::nullopt;
  }
  const fs::path path = captureFolder();
  const int folder = openCaptureFolder(path);
  if (folder < 0) return std::nullopt;
  // Only the latest captured PDF stays, unless a viewer still shows an older one.
  emptyExceptShown(folder, path);
  const std::string sub = Uuid::random();
  std::optional<fs::path> made;
  if (::mkdirat(folder, sub.c_str(), 0700) == 0) {
    const int inner = ::openat(folder, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner >= 0) {
      const int file = ::openat(inner, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (file >= 0) {
        ::close(file);
        made = path / sub / name;
      }
      ::close(inner);
    }
  }
  ::close(folder);
  return made;
}

void WebDownloads::keepShowing(const fs::path& file) { shown().insert(key(file)); }
void WebDownloads::stopShowing(const fs::path& file) { shown().erase(key(file)); }
bool WebDownloads::isShowing(const fs::path& file) { return shown().count(key(file)) > 0; }

// ---- Downloads ------------------------------------------------------------------------

WebDownloads::WebDownloads(WebKitWebView* view, Preferences& prefs, AppState& state, Clock& clock, PagePanels& panels)
    : m_prefs(prefs),
      m_state(state),
      m_clock(clock),
      m_pagePanels(panels),
      m_context(WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_view_get_context(view)))),
      m_view(WEBKIT_WEB_VIEW(g_object_ref(view))),
      m_capture(clock) {
  g_signal_connect(m_context, "download-started", G_CALLBACK(onStarted), this);
  m_lockedChanged = m_state.locked.signalChanged().connect([this] { blockedChanged(); });
  m_panicChanged = m_state.panic.signalChanged().connect([this] { blockedChanged(); });
  m_capture.signalCancelled().connect([this] { stopCapture(); });
}

WebDownloads::~WebDownloads() {
  m_lockedChanged.disconnect();
  m_panicChanged.disconnect();
  g_signal_handlers_disconnect_by_data(m_context, this);
  m_panels.clear();
  for (WebKitDownload* download : m_tracked) {
    g_signal_handlers_disconnect_by_data(download, this);
    // A download without its file yet would wait forever for an answer, or fall back to
    // the engine's own naming: it stops here. One that has its file runs to its end.
    if (!m_running.count(download)) webkit_download_cancel(download);
    g_object_unref(download);
  }
  g_object_unref(m_view);
  g_object_unref(m_context);
}

std::optional<WebDownloads::Running> WebDownloads::running(WebKitDownload* download) const {
  auto it = m_running.find(download);
  if (it == m_running.end()) return std::nullopt;
  return it->second.running;
}

void WebDownloads::onStarted(WebKitWebContext*, WebKitDownload* download, void* self) try {
  auto* downloads = static_cast<WebDownloads*>(self);
  if (!downloads->m_tracked.insert(download).second) return;
  g_object_ref(download);
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), self);
  g_signal_connect(download, "failed", G_CALLBACK(onFailed), self);
  g_signal_connect(download, "finished", G_CALLBACK(onFinished), self);
} catch (...) {
  logEscaped("WebDownloads::onStarted");
}

int WebDownloads::onDecideDestination(WebKitDownload* download, const char* suggested, void* self) try {
  // Always answered by this object, at once or when the save panel closes.
  static_cast<WebDownloads*>(self)->decide(download, suggested ? suggested : "");
  return TRUE;
} catch (...) {
  logEscaped("WebDownloads::onDecideDestination");
  // Never left undecided: a download nobody answers would wait for ever.
  webkit_download_cancel(download);
  return TRUE;
}

void WebDownloads::onFailed(WebKitDownload* download, GError* error, void* self) try {
  const bool cancelled =
      error && error->domain == WEBKIT_DOWNLOAD_ERROR && error->code == WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER;
  static_cast<WebDownloads*>(self)->failed(download, cancelled);
} catch (...) {
  logEscaped("WebDownloads::onFailed");
}

void WebDownloads::onFinished(WebKitDownload* download, void* self) try {
  static_cast<WebDownloads*>(self)->finished(download);
} catch (...) {
  logEscaped("WebDownloads::onFinished");
}

void WebDownloads::decide(WebKitDownload* download, const std::string& suggested) {
  if (WebKitURIRequest* request = webkit_download_get_request(download)) {
    if (const char* address = webkit_uri_request_get_uri(request)) m_askedAgain.erase(address);
  }
  const std::string name = FileNames::cleanName(suggested, kFallbackName, kNameBytes);
  WebKitURIResponse* response = webkit_download_get_response(download);
  const char* mime = response ? webkit_uri_response_get_mime_type(response) : nullptr;

  if (isPdf(name, mime ? mime : "")) {
    switch (m_capture.take()) {
      case PdfCapture::Verdict::refuse:
        // The user gave this PDF's wait up: it is not kept, and the user hears so.
        refuse(download);
        m_state.showToast(L::t("The PDF you stopped waiting for was not saved"), "dialog-warning-symbolic");
        return;
      case PdfCapture::Verdict::capture: {
        const std::string file =
            FileNames::extension(name).empty() ? FileNames::cleanName(name + ".pdf", kFallbackName, kNameBytes) : name;
        // The private folder is the home owner's: a second Quvo on the same home would
        // empty it under the first one's viewer.
        const bool owner = !m_prefs.defaults().heldElsewhere();
        if (auto made = owner ? newCaptureFile(file) : std::nullopt) {
          accept(download, *made, Kind::pdf);
        } else {
          Log::line("Quvo: the folder of the PDFs the viewer shows, " + captureFolder().string() + ", is not a private folder of this user");
          refuse(download);
          showFailure();
          m_capture.failed();
        }
        return;
      }
      case PdfCapture::Verdict::ordinary:
        break;
    }
  }

  if (m_prefs.askWhereToSave() && !m_state.blocked()) {
    askWhereToSave(download, name);
    return;
  }
  saveToDownloads(download, name);
}

void WebDownloads::saveToDownloads(WebKitDownload* download, const std::string& name) {
  if (auto made = FileNames::createUnique(m_prefs.makeDownloadsFolder(), name, 0666, kNameBytes)) {
    accept(download, *made, Kind::ordinary);
  } else {
    refuse(download);
    showFailure();
  }
}

void WebDownloads::blockedChanged() {
  if (!m_state.blocked()) return;
  std::map<WebKitDownload*, Asking> open;
  open.swap(m_panels);
  for (auto& [download, asking] : open) {
    // Closed unanswered: its callback never comes.
    PagePanels::release(std::move(asking.panel));
    saveToDownloads(download, asking.name);
  }
}

void WebDownloads::askWhereToSave(WebKitDownload* download, const std::string& name) {
  PagePanels::SaveFile request{L::t("Save"), L::t("Save"), L::t("Cancel"), m_prefs.downloadsPanelFolder(), name};
  m_panels[download] = Asking{nullptr, name};
  auto panel = m_pagePanels.saveFile(
      windowOf(m_view), request, [this, download](std::optional<fs::path> chosen) {
        auto it = m_panels.find(download);
        if (it == m_panels.end()) return;
        PagePanels::release(std::move(it->second.panel));
        m_panels.erase(it);
        if (!chosen) {
          refuse(download);  // cancelled by the user: no failure to report
          return;
        }
        if (auto made = takeChosen(*chosen)) {
          accept(download, *made, Kind::ordinary);
        } else {
          refuse(download);
          showFailure();
        }
      });
  auto it = m_panels.find(download);
  if (it != m_panels.end()) it->second.panel = std::move(panel);
}

void WebDownloads::accept(WebKitDownload* download, const fs::path& file, Kind kind) {
  Record record{Running{file, kind}};
  struct stat info;
  if (::lstat(file.c_str(), &info) == 0) {
    record.device = info.st_dev;
    record.inode = info.st_ino;
  }
  m_running[download] = record;
  // The file is ours, made empty a moment ago to hold the name: the engine fills it.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, file.c_str());
}

void WebDownloads::stopCapture() {
  std::vector<WebKitDownload*> capturing;
  for (auto& [download, record] : m_running) {
    if (record.running.kind != Kind::pdf) continue;
    // Should it end all the same (the engine may be too far to stop it), it is dropped.
    record.dropped = true;
    capturing.push_back(download);
  }
  // Cancelling may end the download at once ("failed", which tidies its record and the
  // file's placeholder): the list is taken first.
  for (WebKitDownload* download : capturing) webkit_download_cancel(download);
}

void WebDownloads::refuse(WebKitDownload* download) {
  m_running.erase(download);
  webkit_download_cancel(download);
}

void WebDownloads::forget(WebKitDownload* download) {
  m_running.erase(download);
  if (auto panel = m_panels.find(download); panel != m_panels.end()) {
    PagePanels::release(std::move(panel->second.panel));
    m_panels.erase(panel);
  }
  if (m_tracked.erase(download)) {
    g_signal_handlers_disconnect_by_data(download, this);
    g_object_unref(download);
  }
}

void WebDownloads::failed(WebKitDownload* download, bool cancelled) {
  const auto record = running(download);
  bool dropped = false;
  if (auto it = m_running.find(download); it != m_running.end()) {
    dropped = it->second.dropped;
    dropPlaceholder(it->second);
  }
  forget(download);  // the engine's "finished" that follows finds nothing
  if (!record && !cancelled && askAgain(download)) return;
  if (dropped) {
    // The user gave its wait up: nothing to tell anyone.
  } else if (record && record->kind == Kind::pdf) {
    m_capture.failed();
  } else if (!cancelled) {
    // Refused downloads (a closed save panel, a dropped PDF) end as cancelled: no toast.
    showFailure();
  }
}

bool WebDownloads::askAgain(WebKitDownload* download) {
  // A page's blob reaches the engine's network side a moment after the page has its
  // address, so a download of it asked for at once (a window the page opened on it) can
  // find nothing there. Such a download, failed before it had a file, is asked for again a
  // little later each time; a blob the page has let go fails as before.
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* address = request ? webkit_uri_request_get_uri(request) : nullptr;
  const char* scheme = address ? g_uri_peek_scheme(address) : nullptr;  // GLib's own, interned
  const bool blob = scheme && std::string_view(scheme) == "blob";
  if (!blob) return false;
  AskedAgain& asked = m_askedAgain[address];
  if (asked.tries >= kBlobTries) {
    m_askedAgain.erase(address);
    return false;
  }
  ++asked.tries;
  asked.request = m_clock.after(0.2 * asked.tries, [this, again = std::string(address)] {
    g_object_unref(webkit_web_view_download_uri(m_view, again.c_str()));
  });
  return true;
}

void WebDownloads::dropPlaceholder(const Record& record) {
  // The empty file made to hold the name is ours; when the engine failed before writing
  // anything into it, it would stay behind as an empty file. Only that very file, still
  // empty, is removed: never one that took its place.
  struct stat info;
  const fs::path& file = record.running.file;
  if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0 &&
      info.st_dev == record.device && info.st_ino == record.inode) {
    ::unlink(file.c_str());
  }
}

void WebDownloads::showFailure() { m_state.showToast(L::t("Download failed"), "dialog-warning-symbolic"); }

void WebDownloads::finished(WebKitDownload* download) {
  const auto record = running(download);
  const auto it = m_running.find(download);
  const bool dropped = it != m_running.end() && it->second.dropped;
  forget(download);
  if (!record) return;
  if (dropped) {
    // Came all the same after the user gave its wait up: not kept.
    ::unlink(record->file.c_str());
    return;
  }
  switch (record->kind) {
    case Kind::pdf:
      m_capture.arrived(record->file.string());
      break;
    case Kind::ordinary:
      // No desktop-wide "download finished" notice exists to post on Linux.
      m_state.showToast(L::fill(L::t("Saved to {}"), {Paths::displayName(record->file.parent_path())}),
                        "folder-download-symbolic", Paths::fileURI(record->file));
      break;
  }
}

}  // namespace quvo
