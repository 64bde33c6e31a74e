#include "shell/ChatCommands.h"

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/L.h"
#include "model/Phone.h"
#include "model/Preferences.h"
#include "model/ScheduledMessage.h"
#include "platform/Clock.h"
#include "shell/Menus.h"
#include "shell/Pages.h"
#include "shell/PointerMenu.h"
#include "web/PrivacyEngine.h"
#include "web/WebController.h"

#include <gtk/gtk.h>

#include <cmath>

namespace quvo {

namespace {

// Left as written: a number in any country's form, and digits read the same in Arabic.
constexpr const char* kPhonePlaceholder = "+971 50 123 4567";

}  // namespace

ChatCommands::ChatCommands(const AppServices& services, PagePanels& panels, Pages& pages, PointerMenu& popup)
    : m_services(services),
      m_prefs(services.prefs),
      m_state(services.state),
      m_accounts(services.accounts),
      m_clock(services.clock),
      m_commands(services.commands),
      m_panels(panels),
      m_pages(pages),
      m_popup(popup) {
  registerCommands();
}

void ChatCommands::registerCommands() {
  CommandTable& commands = m_commands;
  const CommandTable::Check unlessBlocked = [this](const CommandArgs&) {
    return CommandCheck{!m_state.blocked(), {}, {}};
  };
  m_registrations.push_back(
      commands.add(
          Command::newChatWithNumber,
          [this](const CommandArgs& args) {
            // A number given with the command (the settings pane's field) needs no question.
            if (args.text) {
              openChatWithNumber(*args.text);
            } else {
              newChatWithNumber();
            }
          },
          unlessBlocked));
  m_registrations.push_back(
      commands.add(Command::scheduleMessage, [this](const CommandArgs&) { scheduleMessage(); }, unlessBlocked));
  m_registrations.push_back(
      commands.add(Command::editQuickReplies, [this](const CommandArgs&) { editQuickReplies(); }, unlessBlocked));
  m_registrations.push_back(
      commands.add(Command::showChatTools, [this](const CommandArgs&) { showChatTools(); }, unlessBlocked));
  // A quick reply goes into the open chat, which Do Not Disturb has closed; a position
  // past the list names no reply.
  m_registrations.push_back(commands.add(
      Command::insertQuickReply, [this](const CommandArgs& args) { insertQuickReply(args.tag.value_or(-1)); },
      [this](const CommandArgs& args) {
        const int position = args.tag.value_or(-1);
        const bool listed = position >= 0 && static_cast<std::size_t>(position) < m_prefs.quickReplies().size();
        return CommandCheck{!m_state.blocked() && !m_state.dnd() && listed, {}, {}};
      }));
}

// ---- Alerts -------------------------------------------------------------------------

GtkWindow* ChatCommands::parentWindow() {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(m_pages.active().webView()));
  return top && GTK_IS_WINDOW(top) && gtk_widget_get_visible(top) ? GTK_WINDOW(top) : nullptr;
}

void ChatCommands::ask(const std::string& account, PagePanels::AskText request,
                       std::function<void(const Account&, std::string, int)> next) {
  Lifetime::Token alive = m_lifetime.token();
  m_panel = m_panels.askText(
      parentWindow(), request,
      [this, alive, account, next = std::move(next)](int button, std::string text, int choice) {
        if (alive.expired()) return;
        PagePanels::release(std::move(m_panel));
        // A lock that came, or the number removed, while the alert was up: the answer is
        // not acted on.
        if (button != 0 || m_state.blocked()) return;
        auto found = m_accounts.find(account);
        if (!found) return;
        next(*found, std::move(text), choice);
      });
}

// ---- New chat -----------------------------------------------------------------------

void ChatCommands::newChatWithNumber() {
  if (m_state.blocked()) return;
  m_commands.run(Command::showMainWindow);
  PagePanels::AskText request{
      L::t("New chat with a number"),
      L::t("Opens a chat with any WhatsApp number, without saving it to your contacts. Include the country code."),
      "",
      kPhonePlaceholder,
      {L::t("Open Chat"), L::t("Cancel")}};
  // With several numbers the user picks which one the chat opens from; the shown one first.
  std::vector<std::string> senders;
  if (m_accounts.all().size() > 1) {
    for (const Account& a : m_accounts.all()) {
      senders.push_back(a.id);
      request.choices.push_back("From " + a.name);
      if (a.id == m_accounts.activeID()) request.chosen = static_cast<int>(senders.size()) - 1;
    }
  }
  askNumber(std::move(request), senders);
}

void ChatCommands::askNumber(PagePanels::AskText request, std::vector<std::string> senders) {
  ask(m_accounts.activeID(), request,
      [this, request, senders](const Account& shown, std::string typed, int choice) mutable {
        auto digits = Phone::normalize(typed);
        if (!digits) {
          // Asked again with what was typed and the sender chosen, and the reason above
          // the field: nothing the user typed is lost to a slip.
          request.text = L::t("That doesn't look like a phone number. Include the country code, for example +49 151 23456789.");
          request.initial = typed;
          if (choice >= 0) request.chosen = choice;
          askNumber(std::move(request), std::move(senders));
          return;
        }
        // The sender chosen, found again: a number removed while the alert was up opens nothing.
        std::optional<Account> sender = shown;
        if (choice >= 0 && static_cast<std::size_t>(choice) < senders.size()) {
          sender = m_accounts.find(senders[static_cast<std::size_t>(choice)]);
          if (!sender) return;
        }
        openChat(*sender, *digits);
      });
}

void ChatCommands::openChatWithNumber(const std::string& phone) {
  if (m_state.blocked()) return;
  auto digits = Phone::normalize(phone);
  if (!digits) return;
  m_commands.run(Command::showMainWindow);
  openChat(m_accounts.active(), *digits);
}

void ChatCommands::openChat(const Account& account, const std::string& digits) {
  // The chat opens in the web client, which Do Not Disturb has left.
  if (m_state.dnd()) m_commands.run(Command::doNotDisturb, CommandArgs{0, std::nullopt, "0"});
  if (account.id != m_accounts.activeID()) {
    m_commands.run(Command::selectNumber, CommandArgs{std::nullopt, account.id, account.id});
  }
  m_pages.controller(account).openChat(digits, std::nullopt);
}

// ---- Reminders ----------------------------------------------------------------------

void ChatCommands::scheduleMessage() {
  if (m_state.blocked()) return;
  // The reminder belongs to the number shown now, even if another is shown by the time the
  // page answers.
  const std::string account = m_accounts.activeID();
  Lifetime::Token alive = m_lifetime.token();
  m_pages.active().engine().currentChat([this, alive, account](std::optional<PrivacyEngine::CurrentChat> chat) {
    if (alive.expired()) return;
    // The chat tools pane takes these over and shows its schedule form filled in.
    m_services.ui.prefillPhone = chat && chat->phone && !chat->isGroup ? "+" + *chat->phone : std::string();
    m_services.ui.prefillAccount = account;
    m_commands.run(Command::openSettings, CommandArgs{kChatToolsPane, std::nullopt, {}});
  });
}

// ---- Quick replies and the pop-up ---------------------------------------------------

void ChatCommands::insertQuickReply(int position) {
  const auto& replies = m_prefs.quickReplies();
  if (position < 0 || static_cast<std::size_t>(position) >= replies.size() || m_state.blocked()) return;
  Lifetime::Token alive = m_lifetime.token();
  // The user's own text, typed as it is stored.
  m_pages.active().engine().insertText(replies[static_cast<std::size_t>(position)], [this, alive](bool typed) {
    if (alive.expired() || typed) return;
    m_state.showToast(L::t("Open a chat to insert a quick reply"), "text.bubble");
  });
}

void ChatCommands::editQuickReplies() {
  m_commands.run(Command::openSettings, CommandArgs{kChatToolsPane, std::nullopt, {}});
}

void ChatCommands::showChatTools() {
  if (m_state.blocked()) return;
  MenuSpec menu;
  Menus::populateChat(m_services, menu, false);
  m_popup.popUp(menu);
}

}  // namespace quvo
