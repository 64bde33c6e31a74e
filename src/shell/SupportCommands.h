#pragma once

#include "model/CommandTable.h"
#include "platform/Lifetime.h"
#include "web/PagePanels.h"

#include <gtkmm/window.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quvo {

class Accounts;
class AppState;
class Notifier;
class Pages;

// The support commands: a privacy-safe diagnostics report on the clipboard, and erasing
// every number's website data. Both refuse while Quvo is locked or in panic, whoever calls
// them, and the erase question checks that again when it is answered.
class SupportCommands {
 public:
  // The question opens through `panels` (which must outlive this), modal on the window
  // `parent` gives when it is asked.
  SupportCommands(AppState& state, Accounts& accounts, Pages& pages, PagePanels& panels,
                  std::function<GtkWindow*()> parent, Notifier& notifier, CommandTable& commands);
  ~SupportCommands();
  SupportCommands(const SupportCommands&) = delete;
  SupportCommands& operator=(const SupportCommands&) = delete;

  // Asks the shown number's page for its own diagnostics, then puts the report on the
  // clipboard and says so. Nothing is copied when the page's view is gone.
  void copyDiagnostics();
  // Asks, then erases the sign-in, page storage and cache of every number and takes every
  // notification away; the pages load again, signed out. Numbers, settings, hidden chats
  // and reminders stay.
  void eraseData();

  // "Numbers: 3, showing #2"; an unlisted shown id counts as the first.
  static std::string numbersLine(const Accounts& accounts);
  // "Quvo 0.1.0 · " and the system's name and kernel.
  static std::string versionLine();
  // The report's lines joined by line feeds, none at the end. No line comes from a chat.
  static std::string report(const std::string& versionLine, const std::string& userAgent,
                            const std::string& numbersLine, const std::optional<std::string>& pageDiagnostics);

 private:
  AppState& m_state;
  Accounts& m_accounts;
  Pages& m_pages;
  PagePanels& m_panels;
  std::function<GtkWindow*()> m_parent;
  Notifier& m_notifier;
  std::vector<CommandTable::Registration> m_registrations;
  PagePanels::Handle m_question;
  Lifetime m_lifetime;
};

}  // namespace quvo
