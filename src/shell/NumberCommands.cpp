#include "shell/NumberCommands.h"

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/L.h"
#include "settings/SettingsWindow.h"
#include "settings/ToolbarItems.h"
#include "shell/MainWindowController.h"
#include "shell/Pages.h"
#include "shell/WindowCommands.h"
#include "web/Notifier.h"
#include "web/WebController.h"

#include <gtkmm.h>
#include <webkit2/webkit2.h>

#include <algorithm>

namespace quvo {

namespace {

// Everything a number's website holds: sign-in, page storage and cached media. WebKit
// clears a data manager only through a web context on it; the number's own context may be
// gone (a removed number) or never made (a number not loaded yet), so a context is made for
// the clearing and let go when it is done.
void clearStore(WebKitWebsiteDataManager* store) {
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(store);
  webkit_website_data_manager_clear(
      store, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer context) {
        webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
        g_object_unref(context);
      },
      context);
}

}  // namespace

NumberCommands::NumberCommands(AppState& state, Accounts& accounts, Pages& pages, MainWindowController& mainWindow,
                               WindowCommands& windows, Notifier& notifier, Clock& clock, PagePanels& panels,
                               CommandTable& commands)
    : m_state(state),
      m_accounts(accounts),
      m_pages(pages),
      m_mainWindow(mainWindow),
      m_windows(windows),
      m_notifier(notifier),
      m_pagePanels(panels),
      m_clock(clock),
      m_commands(commands) {
  registerCommands(commands);
}

// Open questions close unanswered with their handles.
NumberCommands::~NumberCommands() = default;

void NumberCommands::registerCommands(CommandTable& commands) {
  auto add = [this, &commands](Command command, CommandTable::Run run, CommandTable::Check check) {
    m_registrations.push_back(commands.add(command, std::move(run), std::move(check)));
  };
  const CommandTable::Check unlessBlocked = [this](const CommandArgs&) {
    return CommandCheck{!m_state.blocked(), {}, {}};
  };
  // The named number's id, else the shown one's.
  auto id = [this](const CommandArgs& args) { return args.text.value_or(m_accounts.activeID()); };
  // A command on a number that is not listed would do nothing.
  const CommandTable::Check listed = [this, id](const CommandArgs& args) {
    return CommandCheck{!m_state.blocked() && m_accounts.find(id(args)).has_value(), {}, {}};
  };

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
    add(command, [this, id](const CommandArgs& args) { reloadNumber(id(args)); },
        [this, id](const CommandArgs& args) {
          // Only a number with a page, or the shown one (whose page is made), can reload.
          const std::string which = id(args);
          const bool page = m_pages.existing(which) != nullptr || which == m_accounts.activeID();
          return CommandCheck{!m_state.blocked() && page, {}, {}};
        });
  }
  for (Command command : {Command::startCurrentFresh, Command::startFresh}) {
    add(command, [this, id](const CommandArgs& args) { startFresh(id(args)); }, listed);
  }
  add(Command::manageNumbers,
      [this](const CommandArgs&) {
        m_commands.run(Command::openSettings, CommandArgs{static_cast<int>(SettingsWindow::Tab::numbers), {}, {}});
      },
      unlessBlocked);

  add(Command::addNumber, [this](const CommandArgs&) { addNumber(); }, [this](const CommandArgs&) {
    return CommandCheck{!m_state.blocked() && m_accounts.all().size() < kMaxNumbers, {}, {}};
  });
  for (Command command : {Command::renameCurrentNumber, Command::renameNumber}) {
    add(command, [this, id](const CommandArgs& args) { renameNumber(id(args)); }, listed);
  }
  for (Command command : {Command::removeCurrentNumber, Command::removeNumber}) {
    add(command, [this, id](const CommandArgs& args) { removeNumber(id(args)); },
        [this, id](const CommandArgs& args) {
          const std::string which = id(args);
          return CommandCheck{!m_state.blocked() && which != Account::kMainID && m_accounts.find(which).has_value(),
                              {}, {}};
        });
  }
}

// ---- Questions --------------------------------------------------------------------

GtkWindow* NumberCommands::parentWindow() { return GTK_WINDOW(m_mainWindow.window().gobj()); }

GtkWindow* NumberCommands::confirmationParent() { return m_windows.confirmationParent(); }

void NumberCommands::keep(unsigned key, PagePanels::Handle panel) {
  // Panels answer on a later turn of the main loop, so the handle is in place by then.
  m_panels[key] = std::move(panel);
}

void NumberCommands::done(unsigned key) {
  auto it = m_panels.find(key);
  if (it == m_panels.end()) return;
  PagePanels::release(std::move(it->second));
  m_panels.erase(it);
}

// ---- Commands ---------------------------------------------------------------------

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

void NumberCommands::addNumber() {
  if (m_state.blocked()) return;
  if (m_accounts.all().size() >= kMaxNumbers) {
    m_state.showToast(L::fill(L::t("Quvo supports up to {} WhatsApp numbers"), {std::to_string(kMaxNumbers)}),
                      ToolbarItems::symbolIcon("person.2.fill"));
    return;
  }
  PagePanels::AskText request;
  request.title = L::t(m_accounts.all().size() == 1 ? "Add a second WhatsApp number" : "Add another WhatsApp number");
  request.text = L::t(
      "Each number gets its own separate login in Quvo — its own linked device — and stays connected and notifying "
      "alongside the others. You'll link it next, the same way as the first one.");
  request.placeholder = L::t("Name, e.g. Work");
  request.buttons = {L::t("Add"), L::t("Cancel")};
  m_commands.run(Command::showMainWindow);
  const unsigned key = m_nextPanel++;
  keep(key, m_pagePanels.askText(parentWindow(), request, [this, key](int button, std::string name, int) {
    done(key);
    // A lock that came while the question was up keeps the number out.
    if (button != 0 || m_state.blocked()) return;
    auto account = m_accounts.add(name);
    if (!account) return;
    WebController& c = m_pages.controller(*account);
    if (!m_state.dnd()) c.load();
    switchNumber(account->id, false);
    m_added.emit(*account);
  }));
}

void NumberCommands::renameNumber(const std::string& id) {
  if (m_state.blocked()) return;
  auto account = m_accounts.find(id);
  if (!account) return;
  PagePanels::AskText request;
  request.title = L::fill(L::t("Rename “{}”"), {account->name});
  request.text = L::t("The name is only for you: Quvo shows it in its window, menus and notifications.");
  request.initial = account->name;
  request.buttons = {L::t("Rename"), L::t("Cancel")};
  const unsigned key = m_nextPanel++;
  keep(key, m_pagePanels.askText(parentWindow(), request, [this, key, id](int button, std::string name, int) {
    done(key);
    if (button != 0 || m_state.blocked()) return;
    // The registry trims the name and ignores a blank one or a number that has gone.
    m_accounts.rename(id, name);
  }));
}

void NumberCommands::removeNumber(const std::string& id) {
  if (m_state.blocked() || id == Account::kMainID) return;
  auto account = m_accounts.find(id);
  if (!account) return;
  PagePanels::Message request;
  request.title = L::fill(L::t("Remove “{}” from Quvo?"), {account->name});
  request.text = L::t(
      "Quvo deletes this number's login and data on this computer. Your WhatsApp account and chats aren't "
      "affected.\n\nTo unlink it from WhatsApp as well, log out first: show this number in Quvo and choose Log out "
      "in WhatsApp's ⋮ menu. (Or later, on that phone, remove its browser session from Linked devices.)");
  request.buttons = {L::t("Remove"), L::t("Cancel")};
  request.destructive = 0;
  const unsigned key = m_nextPanel++;
  keep(key, m_pagePanels.message(confirmationParent(), request, [this, key, id](int button) {
    done(key);
    if (button != 0 || m_state.blocked()) return;
    forgetNumber(id);
  }));
}

void NumberCommands::forgetNumber(const std::string& id) {
  auto account = m_accounts.find(id);
  if (!account || id == Account::kMainID) return;
  if (m_accounts.activeID() == id || &m_mainWindow.web() == m_pages.existing(id)) {
    switchNumber(Account::kMainID, false);
  }

  if (std::unique_ptr<WebController> c = m_pages.take(id)) {
    m_mainWindow.remove(*c);
    // Held across the controller's end, so that its data can still be cleared.
    WebKitWebsiteDataManager* store =
        webkit_web_context_get_website_data_manager(webkit_web_view_get_context(c->webView()));
    g_object_ref(store);
    c->discard();
    c.reset();
    clearStore(store);
    g_object_unref(store);
  }

  if (m_state.unreadByAccount().count(id)) {
    auto counts = m_state.unreadByAccount();
    counts.erase(id);
    m_state.unreadByAccount = counts;
  }
  m_notifier.removeMessages(id);
  m_accounts.remove(id);
  m_removed.emit(id);

  // The web process may still hold the data for a moment; the registry keeps it queued and
  // these tries (and the next launch's) delete it once nothing does.
  std::erase_if(m_deleteAgain, [](const Timer& t) { return !t.pending(); });
  for (double seconds : kDeleteAgainSeconds) {
    m_deleteAgain.push_back(m_clock.after(seconds, [this] { m_accounts.deletePendingStores(); }));
  }
  m_state.showToast(L::fill(L::t("{} removed"), {account->name}),
                    ToolbarItems::symbolIcon("person.crop.circle.badge.minus"));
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
  PagePanels::Message request;
  request.title = L::fill(L::t("Start “{}” fresh?"), {account->name});
  request.text = L::t(
      "Quvo signs this number out on this computer and shows WhatsApp's QR code, so you can sign in again with the "
      "same number or another. Your WhatsApp account and chats aren't affected.");
  request.buttons = {L::t("Start Fresh"), L::t("Cancel")};
  // It signs the number out: Enter must not do that.
  request.destructive = 0;
  const unsigned key = m_nextPanel++;
  keep(key, m_pagePanels.message(confirmationParent(), request, [this, key, id](int button) {
    done(key);
    if (button != 0 || m_state.blocked()) return;
    // The number may have gone while the question was up.
    auto still = m_accounts.find(id);
    if (!still) return;
    if (WebController* c = m_pages.existing(id)) {
      c->eraseAllData({});  // it loads its page again, which shows the QR code
    } else {
      // No page runs on its data, and WebKit clears a store only through a running one:
      // its files go directly.
      for (const auto& folder : {Accounts::dataFolder(*still), Accounts::cacheFolder(*still)}) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
          std::filesystem::remove_all(entry.path(), ec);
        }
      }
    }
    m_notifier.removeMessages(id);
    m_state.showToast(L::fill(L::t("{}: sign in again with the QR code"), {still->name}),
                      ToolbarItems::symbolIcon("qrcode"));
  }));
}

}  // namespace quvo
