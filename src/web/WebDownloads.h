#pragma once

#include "platform/Clock.h"
#include "web/PagePanels.h"
#include "web/PdfCapture.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <sigc++/connection.h>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitDownload WebKitDownload;
typedef struct _GError GError;

namespace quvo {

class AppState;
class Clock;
class Preferences;

// Every file a number's page downloads: decides where it goes and tells the right party
// when it ends. The PDF document the page announced goes to a private folder and on to the
// PDF viewer (through the PDF capture it owns, `capture()`); a PDF right after that wait was
// given up is refused, and one still on its way then is stopped; everything else goes to the
// download folder under a free name (or where the user picks) and ends with a
// toast. A download the program refuses is announced too. Files are always created
// exclusively: nothing existing is ever replaced. While Quvo is locked or in panic no save
// panel shows (its folders and the file's name would show over the cover): a download goes
// to the download folder, and a panel open when the lock or panic comes closes, its
// download saved there.
class WebDownloads {
 public:
  // The name of a download that brings none.
  static constexpr const char* kFallbackName = "WhatsApp Download";
  static constexpr const char* kCaptureFolderName = "quvo-r7-pdf";

  // What a running download is.
  enum class Kind { ordinary, pdf };
  struct Running {
    std::filesystem::path file;
    Kind kind = Kind::ordinary;
    bool operator==(const Running&) const = default;
  };

  // Takes every download of `view` (held until this goes). Where files go comes from
  // `prefs`; toasts go to `state`; save panels open through `panels`, which must outlive
  // this. A save of a chat's media takes no download: the page sends its files in pieces,
  // so a download while one runs is the user's own and goes where downloads go.
  WebDownloads(WebKitWebView* view, Preferences& prefs, AppState& state, Clock& clock, PagePanels& panels);
  ~WebDownloads();
  WebDownloads(const WebDownloads&) = delete;
  WebDownloads& operator=(const WebDownloads&) = delete;

  // The windows of time around the PDF document the page announced.
  PdfCapture& capture() { return m_capture; }

  // The file chosen for a download, from the moment it is chosen until it ends.
  std::optional<Running> running(WebKitDownload* download) const;
  std::size_t runningCount() const { return m_running.size(); }

  // A PDF by its extension (any case) or else its MIME type.
  static bool isPdf(const std::string& name, const std::string& mimeType);
  // The file an ordinary download lands in: the page's name made safe ("WhatsApp
  // Download" when nothing is left) and short enough for the engine's temporary name, in
  // `folder`, under the next free name, created empty and exclusively. None when the
  // folder takes no file.
  static std::optional<std::filesystem::path> claim(const std::filesystem::path& folder, const std::string& suggested);

  // ---- The private folder of the PDFs the viewer shows ----
  // "quvo-r7-pdf" in $XDG_RUNTIME_DIR when that is a private folder of this user,
  // otherwise in the cache folder. Made 0700, and used only when it is a real folder (no
  // link) of this user.
  static std::filesystem::path captureFolder();
  // Empties the folder (except what a viewer shows) and makes the new, empty file `name`
  // in a fresh folder of its own. None when the folder is not safe to use.
  static std::optional<std::filesystem::path> newCaptureFile(const std::string& name);
  // A fresh, empty folder of its own (0700) inside the private folder `name` beside the
  // captured PDFs' (the PDF maker prints into "quvo-r7-print"); none when that is not a
  // private folder of this user.
  static std::optional<std::filesystem::path> newPrivateFolder(const std::string& name);
  // Empties the private folder `name` beside the captured PDFs' (their own, too),
  // except what a viewer shows: at start, what a run that ended without tidying left there.
  static void emptyPrivateFolder(const std::string& name);
  // The PDF a viewer shows: emptying the folder leaves it (and its folder) alone until the
  // viewer lets go of it.
  static void keepShowing(const std::filesystem::path& file);
  static void stopShowing(const std::filesystem::path& file);
  static bool isShowing(const std::filesystem::path& file);

 private:
  static void onStarted(WebKitWebContext*, WebKitDownload* download, void* self);
  static int onDecideDestination(WebKitDownload* download, const char* suggested, void* self);
  static void onFailed(WebKitDownload* download, GError* error, void* self);
  static void onFinished(WebKitDownload* download, void* self);

  void decide(WebKitDownload* download, const std::string& suggested);
  void askWhereToSave(WebKitDownload* download, const std::string& name);
  // Into the download folder under a free name, without asking.
  void saveToDownloads(WebKitDownload* download, const std::string& name);
  void blockedChanged();
  void accept(WebKitDownload* download, const std::filesystem::path& file, Kind kind);
  void refuse(WebKitDownload* download);
  // The user gave the wait up: a captured PDF still on its way stops.
  void stopCapture();
  void forget(WebKitDownload* download);
  void failed(WebKitDownload* download, bool cancelled);
  // Asks again for a page's blob whose download failed before it had a file; false when
  // it is not one, or was asked for often enough.
  bool askAgain(WebKitDownload* download);
  struct Record;
  static void dropPlaceholder(const Record& record);
  void finished(WebKitDownload* download);
  void showFailure();

  Preferences& m_prefs;
  AppState& m_state;
  Clock& m_clock;
  PagePanels& m_pagePanels;
  WebKitWebContext* m_context;
  WebKitWebView* m_view;
  std::set<WebKitDownload*> m_tracked;             // referenced and connected
  // The chosen file of a running download, and which file it was when it was made.
  struct Record {
    Running running;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool dropped = false;  // a captured PDF whose wait the user gave up
  };
  std::map<WebKitDownload*, Record> m_running;
  // Save panels still open, with the name each download would take.
  struct Asking {
    PagePanels::Handle panel;
    std::string name;
  };
  std::map<WebKitDownload*, Asking> m_panels;
  PdfCapture m_capture;
  // A page's blobs asked for again, by address: how often, and the request to come (it
  // goes with this object).
  static constexpr int kBlobTries = 3;
  struct AskedAgain {
    int tries = 0;
    Timer request;
  };
  std::map<std::string, AskedAgain> m_askedAgain;
  sigc::connection m_lockedChanged;
  sigc::connection m_panicChanged;
};

}  // namespace quvo
