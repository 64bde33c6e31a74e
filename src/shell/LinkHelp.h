#pragma once

#include "web/PagePanels.h"

#include <string>

namespace quvo {

struct Account;
class MainWindowController;

// How to link a number just added to its phone: one alert, on the main window when it is
// shown, else for the whole application.
class LinkHelp {
 public:
  // The alert opens through `panels`, which must outlive this.
  LinkHelp(MainWindowController& mainWindow, PagePanels& panels);
  LinkHelp(const LinkHelp&) = delete;
  LinkHelp& operator=(const LinkHelp&) = delete;

  void show(const Account& account);
  // The alert's texts for a number of that name, in the interface language.
  static PagePanels::Message message(const std::string& name);

 private:
  MainWindowController& m_mainWindow;
  PagePanels& m_panels;
  PagePanels::Handle m_panel;
};

}  // namespace quvo
