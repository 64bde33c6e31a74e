#pragma once

namespace quvo {

class ExternalOpener;
class FileManager;
class PagePanels;
class PdfLauncher;
namespace Auth {
class Gate;
}
namespace R7Sounds {
class Player;
}

// What the program asks of the desktop it runs on, made once by the program's entry with
// the desktop's own services and handed down beside the stores, so a test passes its
// stand-ins instead of replacing a global. The interfaces live in the lowest folder that
// uses each (platform, web, shield, tools); this list lives here, the lowest folder that
// may see all of them. The parts below the settings take only the service they use.
struct DesktopServices {
  PagePanels& panels;        // the dialogs, choosers and save panels
  ExternalOpener& opener;    // addresses that leave the pages
  FileManager& files;        // "Show in Folder" and opening folders
  Auth::Gate& auth;          // the owner's password, one prompt at a time
  R7Sounds::Player& sounds;  // page sounds and the sounds of notifications
  PdfLauncher& pdf;          // the desktop's application for PDFs
};

}  // namespace quvo
