#include "shell/UnreadBook.h"

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/Preferences.h"

#include <climits>

namespace quvo {

UnreadBook::UnreadBook(AppState& state, const Accounts& accounts, const Preferences& prefs, LauncherBadge& badge)
    : m_state(state), m_accounts(accounts), m_prefs(prefs), m_badge(badge) {}

void UnreadBook::unreadChanged(int count, const std::string& account) {
  if (!m_accounts.find(account)) return;
  const auto& byAccount = m_state.unreadByAccount();
  const auto it = byAccount.find(account);
  const int old = it == byAccount.end() ? 0 : it->second;
  if (count != old) {
    auto updated = byAccount;
    updated[account] = count;
    m_state.unreadByAccount = std::move(updated);
  }
  recomputeUnread();
  if (count == 0 && old >= 1) m_allRead.emit(account);
}

void UnreadBook::recomputeUnread() {
  // Page counts are untrusted: the sum saturates instead of wrapping around.
  long long total = 0;
  bool uncounted = false;
  for (const auto& account : m_accounts.all()) {
    const auto it = m_state.unreadByAccount().find(account.id);
    const int n = it == m_state.unreadByAccount().end() ? 0 : it->second;
    if (n > 0) total = std::min<long long>(total + n, INT_MAX);
    if (n < 0) uncounted = true;
  }
  const int next = total > 0 ? static_cast<int>(total) : (uncounted ? -1 : 0);
  if (next != m_state.unread()) m_state.unread = next;
}

void UnreadBook::updateDockBadge() {
  std::optional<std::string> label;
  if (m_prefs.dockBadge()) {
    const int unread = m_state.unread();
    if (unread > 0) label = std::to_string(unread);
    if (unread < 0) label = "•";
  }
  if (label != m_badge.label()) m_badge.setLabel(label);
}

}  // namespace quvo
