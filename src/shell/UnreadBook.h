#pragma once

#include "shell/LauncherBadge.h"

#include <sigc++/sigc++.h>

#include <string>

namespace quvo {

class Accounts;
class AppState;
class Preferences;

// Turns the unread counts the pages report into one total and the launcher badge.
class UnreadBook {
 public:
  UnreadBook(AppState& state, const Accounts& accounts, const Preferences& prefs, LauncherBadge& badge);

  // With the account id when a number's delivered message notifications are to go (its
  // page went from unread to nothing unread).
  using AllReadSignal = sigc::signal<void(const std::string& account)>;
  AllReadSignal& signalAllRead() { return m_allRead; }

  void unreadChanged(int count, const std::string& account);
  void recomputeUnread();
  void updateDockBadge();

 private:
  AppState& m_state;
  const Accounts& m_accounts;
  const Preferences& m_prefs;
  LauncherBadge& m_badge;
  AllReadSignal m_allRead;
};

}  // namespace quvo
