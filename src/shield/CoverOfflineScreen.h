#pragma once

#include "shield/CoverScreen.h"

namespace quvo {

// The page could not be reached: the failure as the engine reported it (plain text, never
// translated or read as markup) and a button to try again.
class CoverOfflineScreen : public CoverScreen {
 public:
  // The failure text wraps within this width.
  static constexpr int kMessageWidth = 380;

  CoverOfflineScreen(CoverContext& context, std::string message);

  const std::string& message() const { return m_message; }
  Gtk::Label& messageLabel() { return *m_messageLabel; }

 private:
  void tryAgain();

  std::string m_message;
  Gtk::Label* m_messageLabel = nullptr;
};

}  // namespace quvo
