#pragma once

#include "platform/FileManager.h"
#include "settings/DesktopServices.h"
#include "shield/Auth.h"
#include "shield/PamPrompter.h"
#include "tools/PdfViewer.h"
#include "tools/R7Sounds.h"
#include "web/ExternalOpener.h"
#include "web/PagePanels.h"

namespace quvo::test {

// The stand-ins a test hands in for the desktop's services; none keeps the desktop's own.
struct DesktopStandIns {
  PagePanels* panels = nullptr;
  ExternalOpener* opener = nullptr;
  FileManager* files = nullptr;
  Auth::Prompter* prompter = nullptr;
  R7Sounds::Device* soundDevice = nullptr;
  PdfLauncher* pdf = nullptr;
};

// The desktop's services for a test of the settings or the shell: the desktop's own, as the
// program's entry makes them, except where the test hands in its stand-in. The stand-ins
// must outlive this.
class TestDesktop {
 public:
  explicit TestDesktop(DesktopStandIns standIns = {})
      : auth(standIns.prompter ? *standIns.prompter : m_pam),
        sounds(standIns.soundDevice ? *standIns.soundDevice : m_canberra),
        services{standIns.panels ? *standIns.panels : m_gtkPanels,
                 standIns.opener ? *standIns.opener : m_desktopOpener,
                 standIns.files ? *standIns.files : m_desktopFiles,
                 auth,
                 sounds,
                 standIns.pdf ? *standIns.pdf : m_desktopPdf} {}
  TestDesktop(const TestDesktop&) = delete;
  TestDesktop& operator=(const TestDesktop&) = delete;

 private:
  // The desktop's own, made first: the gate, the player and the list below may use them.
  GtkPagePanels m_gtkPanels;
  DesktopOpener m_desktopOpener;
  DesktopFileManager m_desktopFiles;
  PamPrompter m_pam;
  R7Sounds::CanberraDevice m_canberra;
  DesktopPdfLauncher m_desktopPdf;

 public:
  // The gate over the test's prompter (or PAM's), and the player on its device (or
  // libcanberra): one of each, as in the program.
  Auth::Gate auth;
  R7Sounds::Player sounds;
  DesktopServices services;
};

// A sound device that plays nothing and finds nothing playing.
class SilentDevice final : public R7Sounds::Device {
 public:
  std::optional<std::uint32_t> start(const std::filesystem::path&, const std::string&) override { return ++m_last; }
  bool isPlaying(std::uint32_t) override { return false; }

 private:
  std::uint32_t m_last = 0;
};

}  // namespace quvo::test
