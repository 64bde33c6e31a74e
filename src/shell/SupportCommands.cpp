#include "shell/SupportCommands.h"

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/L.h"
#include "settings/ToolbarItems.h"
#include "shell/Pages.h"
#include "web/Notifier.h"
#include "web/PrivacyEngine.h"
#include "web/WebClient.h"
#include "web/WebController.h"

#include <gtkmm.h>

#include <sys/utsname.h>

namespace quvo {

SupportCommands::SupportCommands(AppState& state, Accounts& accounts, Pages& pages, PagePanels& panels,
                                 std::function<GtkWindow*()> parent, Notifier& notifier, CommandTable& commands)
    : m_state(state),
      m_accounts(accounts),
      m_pages(pages),
      m_panels(panels),
      m_parent(std::move(parent)),
      m_notifier(notifier) {
  const CommandTable::Check unlessBlocked = [this](const CommandArgs&) {
    return CommandCheck{!m_state.blocked(), {}, {}};
  };
  m_registrations.push_back(commands.add(Command::copyDiagnostics, [this](const CommandArgs&) { copyDiagnostics(); },
                                         unlessBlocked));
  m_registrations.push_back(
      commands.add(Command::eraseData, [this](const CommandArgs&) { eraseData(); }, unlessBlocked));
}

SupportCommands::~SupportCommands() { m_lifetime.end(); }

// ---- Diagnostics ------------------------------------------------------------------

std::string SupportCommands::numbersLine(const Accounts& accounts) {
  const std::size_t position = accounts.index(accounts.activeID()).value_or(0) + 1;
  return "Numbers: " + std::to_string(accounts.all().size()) + ", showing #" + std::to_string(position);
}

std::string SupportCommands::versionLine() {
  std::string system;
  if (gchar* name = g_get_os_info(G_OS_INFO_KEY_PRETTY_NAME)) {
    system = name;
    g_free(name);
  }
  struct utsname uts {};
  if (uname(&uts) == 0) {
    if (!system.empty()) system += ", ";
    system += std::string(uts.sysname) + " " + uts.release;
  }
  if (system.empty()) system = "?";
  return std::string("Quvo ") + QUVO_VERSION + " · " + system;
}

std::string SupportCommands::report(const std::string& versionLine, const std::string& userAgent,
                                    const std::string& numbersLine, const std::optional<std::string>& pageDiagnostics) {
  return versionLine + "\nUA: " + userAgent + "\n" + numbersLine + "\n" +
         pageDiagnostics.value_or("WhatsApp Web is not loaded yet.");
}

void SupportCommands::copyDiagnostics() {
  if (m_state.blocked()) return;
  const std::string numbers = numbersLine(m_accounts);
  Lifetime::Token alive = m_lifetime.token();
  m_pages.active().engine().diagnostics([this, alive, numbers](std::optional<std::string> page) {
    // The report goes on the clipboard even when this controller went meanwhile.
    const std::string text = report(versionLine(), WebClient::userAgent(), numbers, page);
    Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->set_text(text);
    if (alive.expired()) return;
    m_state.showToast(L::t("Diagnostics copied — contains no names or messages"),
                      ToolbarItems::symbolIcon("doc.on.clipboard.fill"));
  });
}

// ---- Erasing ----------------------------------------------------------------------

void SupportCommands::eraseData() {
  if (m_state.blocked()) return;
  const std::size_t count = m_accounts.all().size();
  PagePanels::Message request;
  if (count < 2) {
    request.title = L::t("Erase WhatsApp data on this computer?");
    request.text = L::t(
        "This removes the WhatsApp Web session, cached media and settings stored by the page. You'll need to scan the "
        "QR code again. Your phone and your chats are not affected.");
  } else {
    request.title = L::fill(L::t("Erase WhatsApp data for all {} numbers on this computer?"), {std::to_string(count)});
    request.text = L::t(
        "This removes the WhatsApp Web session of every number, cached media and settings stored by the pages. You'll "
        "need to link each number again. Your phones and your chats are not affected.");
  }
  request.buttons = {L::t("Erase"), L::t("Cancel")};
  // Enter keeps the data; erasing takes a deliberate click.
  request.destructive = 0;
  // A second question replaces the first, which then never answers.
  m_question = m_panels.message(m_parent(), request, [this](int button) {
    PagePanels::release(std::move(m_question));
    // A lock or panic that came while the question was up erases nothing.
    if (button != 0 || m_state.blocked()) return;
    // Once every number's data is gone, the user is told: each page then shows its code
    // to link again, which alone could read as a sign-out nobody asked for.
    auto left = std::make_shared<std::size_t>(m_pages.all().size());
    const bool several = m_accounts.all().size() >= 2;
    Lifetime::Token alive = m_lifetime.token();
    auto erased = [this, alive, left, several] {
      if (*left == 0 || --*left > 0 || alive.expired()) return;
      m_state.showToast(several ? L::t("WhatsApp data erased for every number. Link each number again.")
                                : L::t("WhatsApp data erased. Scan the QR code to link this computer again."),
                        "edit-clear-all-symbolic");
    };
    for (auto& [id, c] : m_pages.all()) c->eraseAllData(erased);
    m_notifier.removeAll();
  });
}

}  // namespace quvo
