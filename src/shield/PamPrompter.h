#pragma once

#include "shield/Auth.h"
#include "shield/PamSession.h"
#include "shield/PasswordDialog.h"

#include <functional>
#include <memory>
#include <string>

namespace quvo {

// Device-owner authentication on Linux: PAM with the service "quvo" for the account of
// the real user id, asked through Quvo's password dialog. A wrong password keeps the
// dialog open for another try; cancelling or closing it answers false at once.
class PamPrompter final : public Auth::Prompter {
 public:
  explicit PamPrompter(std::string service = Auth::kService);
  ~PamPrompter() override;

  bool available() override;
  void ask(const std::string& reason, std::function<void(bool)> done) override;

  // The dialog of the prompt now open, none between prompts.
  PasswordDialog* dialog() { return m_dialog.get(); }

 private:
  void end(bool ok);

  const std::string m_service;
  std::unique_ptr<PasswordDialog> m_dialog;
  std::shared_ptr<PamSession> m_session;
  std::function<void(bool)> m_done;
};

}  // namespace quvo
