#pragma once

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/Preferences.h"
#include "platform/Defaults.h"
#include "platform/FileManager.h"
#include "support/RecordingPanels.h"
#include "support/ui/FixtureServer.h"
#include "support/ui/PageEval.h"
#include "tools/R7Sounds.h"
#include "web/ExternalOpener.h"
#include "web/WebController.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <string>

namespace quvo::bench {

// A scratch HOME of the benchmark's own, with its settings, data and cache folders below it:
// made and set in the environment; the caller removes it at the end. Empty when none could
// be made.
std::filesystem::path scratchHome(const char* pattern);

// The first number's page with its page tools, as the application makes it, in a window of
// its own, on the fixture server's page: what the benchmarks of the page tools measure.
// Folder panels answer with `panels.folder`; nothing is shown in a file manager or opened
// outside.
class ToolsPage {
 public:
  ToolsPage(const std::filesystem::path& home, test::FixtureServer& server);
  ~ToolsPage();
  ToolsPage(const ToolsPage&) = delete;
  ToolsPage& operator=(const ToolsPage&) = delete;

  // Evaluates `code` in the page tools' world and waits up to `seconds` for its answer. An
  // answer that comes after the wait gave up (a main loop that stalls for longer) goes where
  // the caller no longer looks.
  PageAnswer ask(const std::string& code, double seconds = 30);

  Clock& clock;
  test::RecordingPanels panels;

 private:
  struct NoFiles final : FileManager {
    bool openFolder(const std::string&) override { return true; }
    void reveal(const std::string&, Revealed) override {}
  };
  struct NoOpener final : ExternalOpener {
    bool open(const std::string&, GtkWindow*) override { return true; }
  };

  Defaults m_defaults;
  Preferences m_prefs;
  AppState m_state;
  Accounts m_accounts;
  NoFiles m_files;
  NoOpener m_opener;
  R7Sounds::CanberraDevice m_device;
  R7Sounds::Player m_sounds;
  std::unique_ptr<WebController> m_controller;
  GtkWidget* m_window = nullptr;
};

}  // namespace quvo::bench
