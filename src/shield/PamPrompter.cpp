#include "shield/PamPrompter.h"

#include <glibmm/main.h>

namespace quvo {

PamPrompter::PamPrompter(std::string service) : m_service(std::move(service)) {}

PamPrompter::~PamPrompter() {
  if (m_session) m_session->cancel();
  m_session.reset();
  m_dialog.reset();
  // Whoever asked still hears the end of the prompt.
  if (auto done = std::move(m_done)) done(false);
}

bool PamPrompter::available() { return PamSession::currentUser().has_value(); }

void PamPrompter::ask(const std::string& reason, std::function<void(bool)> done) {
  const auto user = PamSession::currentUser();
  if (m_session || !user) {
    // One prompt at a time; and without an account there is nobody to ask for.
    Glib::signal_idle().connect_once([done = std::move(done)] { done(false); });
    return;
  }
  m_done = std::move(done);
  m_dialog = std::make_unique<PasswordDialog>(reason, PasswordDialog::defaultParent());
  PamSession::Events events;
  events.message = [this](const std::string& text, bool error) {
    if (m_dialog) m_dialog->showMessage(text, error);
  };
  events.ask = [this](const std::string& prompt, bool echo) {
    if (m_dialog) m_dialog->asking(prompt, echo);
  };
  events.refused = [this] {
    if (m_dialog) m_dialog->refused();
  };
  events.finished = [this](bool ok) { end(ok); };
  m_session = PamSession::start(m_service, *user, std::move(events));
  auto session = m_session;
  m_dialog->onAnswer = [session](SecretText secret) { session->answer(std::move(secret)); };
  m_dialog->onCancel = [this] {
    if (m_session) m_session->cancel();
    end(false);
  };
  m_dialog->present();
}

void PamPrompter::end(bool ok) {
  m_session.reset();
  if (m_dialog) {
    m_dialog->hide();
    // Not destroyed inside its own signal handler: let the handler return first.
    auto* dialog = m_dialog.release();
    Glib::signal_idle().connect_once([dialog] { delete dialog; });
  }
  if (auto done = std::move(m_done)) {
    m_done = nullptr;
    done(ok);
  }
}

}  // namespace quvo
