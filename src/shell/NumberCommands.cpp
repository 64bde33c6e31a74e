#include "shell/NumberCommands.h"

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/L.h"
#include "settings/SettingsWindow.h"
#include "shell/MainWindowController.h"
#include "shell/Pages.h"
#include "web/Notifier.h"
#include "web/WebController.h"

#include <gtkmm.h>

namespace quvo {

NumberCommands::NumberCommands(AppState& state, Accounts& accounts, Pages& pages, MainWindowController& mainWindow,
                               Notifier& notifier, CommandTable& commands)
    : m_state(state),
      m_accounts(accounts),
      m_pages(pages),
      m_mainWindow(mainWindow),
      m_notifier(notifier),
      m_commands(commands) {
  registerCommands(commands);
}

void NumberCommands::registerCommands(CommandTable& commands) {
  auto add = [this, &commands](Command command, CommandTable::Run run, CommandTable::Check check) {
    m_registrations.push_back(commands.add(command, std::move(run), std::move(check)));
  };
  const CommandTable::Check unlessBlocked = [this](const CommandArgs&) {
    return CommandCheck{!m_state.blocked(), {}, {}};
  };
  // The named number's id, else the shown one's.
  auto id = [this](const CommandArgs& args) { return args.text.value_or(m_accounts.activeID()); };

  add(Command::selectNumber,
      [this](const CommandArgs& args) {
        if (!args.text) return;
        m_commands.run(Command::showMainWindow);
        switchNumber(*args.text, true);
      },
      [this](const CommandArgs& args) {
        const bool shown = args.text && *args.text == m_accounts.activeID();
        return CommandCheck{!m_state.blocked(), shown ? CommandCheck::State::on : CommandCheck::State::off, {}};
      });
  add(Command::reloadPage, [this](const CommandArgs&) { m_pages.active().reload(); }, {});
  for (Command command : {Command::reloadCurrentNumber, Command::reloadNumber}) {
    add(command, [this, id](const CommandArgs& args) { reloadNumber(id(args)); }, unlessBlocked);
  }
  for (Command command : {Command::startCurrentFresh, Command::startFresh}) {
    add(command, [this, id](const CommandArgs& args) { startFresh(id(args)); }, unlessBlocked);
  }
  add(Command::manageNumbers,
      [this](const CommandArgs&) {
        m_commands.run(Command::openSettings, CommandArgs{static_cast<int>(SettingsWindow::Tab::numbers), {}, {}});
      },
      unlessBlocked);

  // Adding, renaming and removing numbers are the number commands still to come: they are
  // there and checked, and do nothing yet.
  const CommandTable::Run notBuilt = [](const CommandArgs&) {};
  add(Command::addNumber, notBuilt, [this](const CommandArgs&) {
    return CommandCheck{!m_state.blocked() && m_accounts.all().size() < kMaxNumbers, {}, {}};
  });
  for (Command command : {Command::renameCurrentNumber, Command::renameNumber}) add(command, notBuilt, unlessBlocked);
  add(Command::removeCurrentNumber, notBuilt, [this](const CommandArgs&) {
    return CommandCheck{!m_state.blocked() && m_accounts.activeID() != Account::kMainID, {}, {}};
  });
  add(Command::removeNumber, notBuilt, [this, id](const CommandArgs& args) {
    return CommandCheck{!m_state.blocked() && id(args) != Account::kMainID, {}, {}};
  });
}

void NumberCommands::switchNumber(const std::string& id, bool announce) {
  auto account = m_accounts.find(id);
  if (!account) return;
  WebController& web = m_pages.controller(*account);
  WebController* before = &m_mainWindow.web();
  m_accounts.setActive(id);
  for (auto& [key, c] : m_pages.all()) c->setActive(c.get() == &web);
  m_mainWindow.show(web);
  if (&web == before) return;
  if (announce && m_accounts.all().size() > 1) m_state.showToast(account->name, "avatar-default-symbolic");
  m_switched.emit();
}

void NumberCommands::reloadNumber(const std::string& id) {
  if (m_state.blocked()) return;
  if (WebController* c = m_pages.existing(id)) {
    c->load();
  } else if (id == m_accounts.activeID()) {
    m_pages.active().load();
  }
}

void NumberCommands::startFresh(const std::string& id) {
  if (m_state.blocked()) return;
  auto account = m_accounts.find(id);
  if (!account) return;
  auto* dialog = new Gtk::MessageDialog(L::fill(L::t("Start “{}” fresh?"), {account->name}), false,
                                        Gtk::MESSAGE_WARNING, Gtk::BUTTONS_NONE, true);
  dialog->set_transient_for(m_mainWindow.window());
  dialog->add_button(L::t("Start Fresh"), Gtk::RESPONSE_OK);
  dialog->add_button(L::t("Cancel"), Gtk::RESPONSE_CANCEL);
  Lifetime::Token alive = m_lifetime.token();
  const std::string name = account->name;
  dialog->signal_response().connect([this, alive, dialog, id, name](int response) {
    delete dialog;
    if (alive.expired() || response != Gtk::RESPONSE_OK) return;
    // The number may have gone while the question was up.
    auto still = m_accounts.find(id);
    if (!still) return;
    m_pages.controller(*still).eraseAllData({});
    m_notifier.removeMessages(id);
    m_state.showToast(L::fill(L::t("{}: sign in again with the QR code"), {name}), "qr-code-symbolic");
  });
  dialog->show();
}

}  // namespace quvo
