#pragma once

#include "platform/Clock.h"
#include "platform/Lifetime.h"
#include "web/PagePanels.h"
#include "web/PageTools.h"
#include "web/WebDownloads.h"

#include <nlohmann/json.hpp>
#include <sigc++/connection.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quvo {

class AppState;
class FileManager;
class PdfExporter;
class Preferences;
class Translator;
namespace R7Sounds {
class Player;
}

// The page-tools host of one number's page: carries out the requests of the page's chat
// tools (export to PDF, saving a chat's media, hiding the open chat, sounds, translation)
// and answers them through the page's channel. Made by its web controller on first use and
// kept as long as the controller. Main thread only.
class R7Host final : public PageTools {
 public:
  // A media job that has had no activity for this long is ended; the watchdog looks every
  // tick.
  static constexpr double kJobIdleSeconds = 600;
  static constexpr double kJobTickSeconds = 30;

  // The folder panels open through `panels`, folders and saved files are shown through
  // `files`, the page's sounds play on `sounds`. `pdf` and `translator` are optional:
  // without them their requests are answered "unavailable". All must outlive the host.
  R7Host(const PageToolsSite& site, Preferences& prefs, AppState& state, Clock& clock, PagePanels& panels,
         FileManager& files, R7Sounds::Player& sounds, PdfExporter* pdf = nullptr, Translator* translator = nullptr);
  ~R7Host() override;
  R7Host(const R7Host&) = delete;
  R7Host& operator=(const R7Host&) = delete;

  void handle(const ToolsRequest& request) override;
  std::optional<HideState> hideState() const override { return m_hide; }
  std::optional<bool> chatOnScreen() const override { return m_chatOnScreen; }
  void toggleOpenChat(std::function<void(bool)> done) override;

  // Sends an answer to the page.
  void reply(const nlohmann::json& answer);
  // Opens a folder the user chose (or reveals a file saved) since launch; anything else is
  // ignored.
  void openFolder(const std::string& path);

  void savePDF(const std::string& id, const std::string& fileName, const std::string& html);
  void mediaBegin(const std::string& id, const std::string& chat, long long count);
  void mediaChunk(const PageProtocol::MediaChunk& chunk);
  void mediaEnd(const std::string& id);

  // The running media job as the downloads see it (folder, count, last activity); null
  // when none runs.
  MediaJob* job() { return m_job ? &m_job->shared : nullptr; }
  const std::string* jobID() const { return m_job ? &m_job->id : nullptr; }
  std::size_t openParts() const { return m_job ? m_job->parts.size() : 0; }
  const std::set<std::string>& known() const { return m_known; }
  bool watchdogRunning() const { return m_jobTimer.pending(); }

  // The user's download folder (home when there is none): where the panels start.
  static std::filesystem::path downloads();
  // At start: clears what the page tools of a run that ended without tidying left behind:
  // the part files of unfinished media files in the folders the jobs wrote into (they are
  // listed in the cache folder while a job runs), the PDF maker's print files and the chat
  // PDFs captured for the viewer. Only names the page tools make, only plain files of this
  // user, never through a link.
  static void clearLeftovers();
  // The list of folders that may hold parts, as it is kept while jobs run.
  static std::filesystem::path partFoldersFile();
  // A time as "yyyy-MM-dd HH.mm.ss" in local time, Western digits, 24 hours.
  static std::string stamp(double secondsSince1970);
  // "." and the preferred extension the system's MIME database gives the type (parameters
  // such as "; codecs=…" are ignored); "" for none, an unknown type or one without any.
  static std::string ext(const std::optional<std::string>& mime);

 private:
  struct Part {
    std::string file;  // the part's name in the folder
    int fd = -1;
    long long next = 0;  // the number of the piece that comes next
  };
  struct Job {
    std::string id;
    MediaJob shared;
    int folderFD = -1;  // the chosen folder, held open so every write lands in it
    std::map<std::string, Part> parts;
  };

  void hideStateUpdate(const PageProtocol::HideReport& report);
  // Whether a request that would open a panel was answered instead: cancelled while the
  // application is locked or in panic, busy while another panel of this page is open.
  bool answeredInstead(const std::string& id);
  void blockedChanged();
  // Closes the open panel unanswered by the user and tells the page it was cancelled.
  void closePanel();
  void panelAnswered();
  void closeJob();
  void watchJob();
  void dropPart(const std::string& name);
  void chunkFailed(const std::string& id, const std::string& name, const std::string& error);
  void translate(const PageProtocol::Translate& request);
  GtkWindow* window() const;

  const PageChannel& m_channel;
  Preferences& m_prefs;
  AppState& m_state;
  Clock& m_clock;
  PagePanels& m_panels;
  FileManager& m_files;
  R7Sounds::Player& m_sounds;
  PdfExporter* m_pdf;
  Translator* m_translator;
  std::optional<HideState> m_hide;
  std::optional<bool> m_chatOnScreen;
  std::unique_ptr<Job> m_job;
  Timer m_jobTimer;
  std::set<std::string> m_known;
  // The one panel of the page tools that may be open at a time (a chat's save panel or a
  // media folder's), the request it answers, and what goes with it when it is closed
  // unanswered.
  PagePanels::Handle m_panel;
  std::string m_panelID;
  std::function<void()> m_panelDropped;
  sigc::connection m_lockedChanged;
  sigc::connection m_panicChanged;
  Lifetime m_lifetime;
};

}  // namespace quvo
