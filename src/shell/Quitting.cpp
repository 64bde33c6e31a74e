#include "shell/Quitting.h"

#include "model/L.h"
#include "model/SystemError.h"
#include "platform/Defaults.h"
#include "shell/MainWindowController.h"

#include <gtk/gtk.h>
#include <gtkmm/application.h>
#include <gtkmm/window.h>

namespace quvo {

Quitting::Quitting(Glib::RefPtr<Gtk::Application> application, Defaults& defaults, MainWindowController& window,
                   PagePanels& panels, CommandTable& commands)
    : m_application(std::move(application)), m_defaults(defaults), m_window(window), m_panels(panels) {
  m_failed = m_defaults.signalWriteFailed().connect(sigc::mem_fun(*this, &Quitting::writeFailed));
  m_written = m_defaults.signalWritten().connect(sigc::mem_fun(*this, &Quitting::written));
  // A write that failed before this was made is said now.
  if (!m_defaults.writeError().empty()) writeFailed(m_defaults.writeError());
  m_command = commands.add(Command::terminate, [this](const CommandArgs&) { quit(); });
}

Quitting::~Quitting() {
  m_failed.disconnect();
  m_written.disconnect();
}

void Quitting::writeFailed(const std::string&) {
  if (m_notice) return;
  m_notice = m_window.showNotice(
      L::fill(L::t("Quvo couldn't save its settings ({}). It keeps your changes and tries again."),
              {SystemError::said(m_defaults.writeErrno())}));
}

void Quitting::written() {
  if (m_notice) m_window.dismissNotice(*m_notice);
  m_notice.reset();
}

void Quitting::quit() {
  if (m_question) return;  // already asking
  m_defaults.flush();
  if (m_defaults.writeError().empty()) {
    m_application->quit();
    return;
  }
  ask();
}

void Quitting::ask() {
  PagePanels::Message question;
  question.title = L::t("Your settings couldn't be saved");
  question.text = L::fill(L::t("Quvo couldn't save its settings ({}). If you quit now, your latest changes are lost."),
                          {SystemError::said(m_defaults.writeErrno())});
  question.buttons = {L::t("Try Again"), L::t("Quit Anyway"), L::t("Cancel")};
  question.destructive = 1;
  GtkWindow* parent = GTK_WINDOW(m_window.window().gobj());
  m_question = m_panels.message(parent, question, [this](int button) {
    PagePanels::release(std::move(m_question));
    if (button == 0) {
      quit();
    } else if (button == 1) {
      m_application->quit();
    }
  });
}

}  // namespace quvo
