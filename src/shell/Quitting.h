#pragma once

#include "model/CommandTable.h"
#include "web/PagePanels.h"

#include <glibmm/refptr.h>
#include <sigc++/connection.h>

#include <cstddef>
#include <optional>

namespace Gtk {
class Application;
}

namespace quvo {

class Defaults;
class MainWindowController;

// Quitting when the user asks (the Quit command; closing the window while Quvo does not
// keep running), and what the settings' writes tell the user meanwhile.
//
// A settings write that fails after the start is said once in the window while the store
// keeps trying; the notice goes once a write went through. Quitting writes the settings
// first; while they still cannot be written it asks instead: try again, quit without the
// changes, or stay. (A quit by signal cannot ask: the log says what was lost.)
class Quitting {
 public:
  Quitting(Glib::RefPtr<Gtk::Application> application, Defaults& defaults, MainWindowController& window,
           PagePanels& panels, CommandTable& commands);
  ~Quitting();
  Quitting(const Quitting&) = delete;
  Quitting& operator=(const Quitting&) = delete;

  // What the Quit command does.
  void quit();

 private:
  void writeFailed(const std::string& error);
  void written();
  void ask();

  Glib::RefPtr<Gtk::Application> m_application;
  Defaults& m_defaults;
  MainWindowController& m_window;
  PagePanels& m_panels;
  std::optional<std::size_t> m_notice;
  PagePanels::Handle m_question;
  sigc::connection m_failed;
  sigc::connection m_written;
  CommandTable::Registration m_command;
};

}  // namespace quvo
