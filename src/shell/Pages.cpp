/*
 * Makes a number's controller on first request and keeps it by account id until it is taken out.
 * Loading and unloading reuse the controllers already made; only the active number's is made for
 * loading.
 */
#include "shell/Pages.h"

#include "model/Accounts.h"
#include "model/AppServices.h"
#include "settings/DesktopServices.h"
#include "web/PrivacyEngine.h"
#include "web/WebController.h"

namespace quvo {

Pages::Pages(const AppServices& services, const DesktopServices& desktop, PageToolsFactory tools)
    : m_prefs(services.prefs),
      m_state(services.state),
      m_accounts(services.accounts),
      m_clock(services.clock),
      m_panels(desktop.panels),
      m_opener(desktop.opener),
      m_tools(std::move(tools)) {}

Pages::~Pages() = default;

WebController* Pages::existing(const std::string& id) const {
  auto it = m_pages.find(id);
  return it == m_pages.end() ? nullptr : it->second.get();
}

std::unique_ptr<WebController> Pages::take(const std::string& id) {
  auto it = m_pages.find(id);
  if (it == m_pages.end()) return nullptr;
  // Moved out first, so the erase destroys an empty pointer and the controller lives on with the
  // caller.
  std::unique_ptr<WebController> out = std::move(it->second);
  m_pages.erase(it);
  return out;
}

WebController& Pages::controller(const Account& account) {
  if (WebController* made = existing(account.id)) return *made;
  auto made = std::make_unique<WebController>(std::make_unique<PrivacyEngine>(m_prefs, m_state), account, m_prefs,
                                              m_state, m_accounts, m_clock, m_panels, m_opener, m_tools);
  WebController& c = *made;
  // Stored before the signal, so a handler asking for this id finds this controller instead of
  // making a second.
  m_pages.emplace(account.id, std::move(made));
  m_made.emit(c);
  return c;
}

WebController& Pages::active() { return controller(m_accounts.active()); }

void Pages::loadAll() {
  active().load();
  int k = 0;
  for (const auto& account : m_accounts.all()) {
    if (account.id == m_accounts.activeID()) continue;
    // Numbers without a controller count too: if the second of three others has none, the first
    // waits 1 × kStaggerSeconds and the third 3 ×.
    ++k;
    if (WebController* c = existing(account.id)) c->load(k * kStaggerSeconds);
  }
}

void Pages::unloadAll() {
  for (auto& [id, c] : m_pages) c->unload();
}

}  // namespace quvo
