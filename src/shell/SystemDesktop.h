#pragma once

#include "platform/FileManager.h"
#include "settings/DesktopServices.h"
#include "shield/Auth.h"
#include "shield/PamPrompter.h"
#include "tools/PdfViewer.h"
#include "tools/R7Sounds.h"
#include "web/ExternalOpener.h"
#include "web/PagePanels.h"

namespace quvo {

// The desktop's own services, the ones the program runs with: GTK's dialogs and choosers,
// the desktop's default applications and file manager, PAM behind Quvo's password dialog,
// libcanberra, the desktop's application for PDFs. Made once by the program's entry and
// kept until it returns; everything else gets them through `services()`.
class SystemDesktop {
 public:
  SystemDesktop() = default;
  SystemDesktop(const SystemDesktop&) = delete;
  SystemDesktop& operator=(const SystemDesktop&) = delete;

  DesktopServices services() { return {m_panels, m_opener, m_files, m_auth, m_sounds, m_pdf}; }

 private:
  GtkPagePanels m_panels;
  DesktopOpener m_opener;
  DesktopFileManager m_files;
  PamPrompter m_prompter;
  Auth::Gate m_auth{m_prompter};
  R7Sounds::CanberraDevice m_soundDevice;
  R7Sounds::Player m_sounds{m_soundDevice};
  DesktopPdfLauncher m_pdf;
};

}  // namespace quvo
