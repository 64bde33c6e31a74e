#pragma once

#include "platform/Clock.h"
#include "platform/Lifetime.h"
#include "tools/MediaSaver.h"
#include "web/PagePanels.h"
#include "web/PageTools.h"
#include "web/WebDownloads.h"

#include <nlohmann/json.hpp>
#include <sigc++/connection.h>

#include <filesystem>
#include <functional>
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
  void documentChanged() override;

  // Sends an answer to the page.
  void reply(const nlohmann::json& answer);
  // Opens a folder the user chose (or reveals a file saved) since launch; anything else is
  // ignored.
  void openFolder(const std::string& path);

  // One piece of a chat's HTML for its PDF: the pieces come one at a time, each answered
  // before the next is sent; the last one starts the export with the whole.
  void pdfPiece(const PageProtocol::ExportPdf& piece);
  void savePDF(const std::string& id, const std::string& fileName, const std::string& html);
  void mediaBegin(const std::string& id, const std::string& chat, long long count);
  void mediaChunk(const PageProtocol::MediaChunk& chunk);
  void mediaEnd(const std::string& id);

  // The saving of a chat's media: the running job, its files and pieces.
  const MediaSaver& media() const { return m_media; }
  const std::set<std::string>& known() const { return m_known; }

  // The user's download folder (home when there is none): where the panels start.
  static std::filesystem::path downloads();
  // At the start of the Quvo that owns the home: clears what the page tools of a run that
  // ended without tidying left behind: the part files of unfinished files in the folders
  // they wrote into (listed in the cache folder while they write), the PDF maker's print
  // files, the PDF documents captured for the viewer and the translation models' unfinished
  // files. Only names the page tools make, only plain files of this user that no running
  // writer holds, never through a link.
  static void clearLeftovers();
  // The folder a chat's media go into when the user chose `chosen`: a folder named after
  // the chat in it, or `chosen` itself when that is already named so.
  static std::filesystem::path mediaFolder(const std::filesystem::path& chosen, const std::string& chat);

 private:
  void hideStateUpdate(const PageProtocol::HideReport& report);
  // Whether a request that would open a panel was answered instead: cancelled while the
  // application is locked or in panic, busy while another panel of this page is open.
  bool answeredInstead(const std::string& id);
  void blockedChanged();
  // Closes the open panel unanswered by the user and tells the page it was cancelled.
  void closePanel();
  void panelAnswered();
  void translate(const PageProtocol::Translate& request);
  // Opens a known folder, or shows a known file in its folder.
  void showSaved(const std::filesystem::path& key);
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
  MediaSaver m_media;
  // The chat's HTML for a PDF that is coming in pieces: its request, the next piece's
  // number, its length so far in UTF-16 units and its text.
  struct PdfPieces {
    std::string id;
    std::string fileName;
    long long next = 0;
    std::size_t units = 0;
    std::string html;
  };
  std::optional<PdfPieces> m_pdfPieces;
  std::set<std::string> m_known;
  // The one panel of the page tools that may be open at a time (a chat's save panel or a
  // media folder's), the request it answers, and what goes with it when it is closed
  // unanswered.
  PagePanels::Handle m_panel;
  std::string m_panelID;
  bool m_panelForMedia = false;  // the panel chooses a chat's media folder
  sigc::connection m_lockedChanged;
  sigc::connection m_panicChanged;
  sigc::connection m_homeClaimed;
  // Media saves refused while another Quvo held the home, answered again once this one does.
  std::vector<std::string> m_refusedNotOwner;
  Lifetime m_lifetime;
};

}  // namespace quvo
