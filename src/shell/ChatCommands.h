#pragma once

#include "model/AppServices.h"
#include "model/CommandTable.h"
#include "platform/Lifetime.h"
#include "web/PagePanels.h"

#include <glib.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quvo {

struct Account;
class Accounts;
class AppState;
class Pages;
class PointerMenu;
class Preferences;

// The chat commands: a new chat by number, a reminder to send a message, the quick
// replies and the chat-tools pop-up. They act in the shown number's page. Every alert
// they open answers later: by then the number may be gone or Quvo locked, and the answer
// is dropped.
class ChatCommands {
 public:
  // The settings pane that edits the quick replies and the reminders.
  static constexpr int kChatToolsPane = 3;

  // The number to open is asked for through `panels`, which must outlive this.
  ChatCommands(const AppServices& services, PagePanels& panels, Pages& pages, PointerMenu& popup);
  ChatCommands(const ChatCommands&) = delete;
  ChatCommands& operator=(const ChatCommands&) = delete;

  // Asks for a phone number and opens its chat in the shown number's page.
  void newChatWithNumber();
  // Opens the chat of a number typed elsewhere in the shown number's page, without asking;
  // a text that is no phone number does nothing.
  void openChatWithNumber(const std::string& phone);
  // Opens the chat tools pane's schedule form with the open chat's number (when it has one)
  // and the shown number filled in.
  void scheduleMessage();
  // Types that quick reply into the open chat; a position outside the list does nothing.
  void insertQuickReply(int position);
  void editQuickReplies();
  // The chat menu's items, popped up at the pointer.
  void showChatTools();


 private:
  void registerCommands();
  // Asks for a text on behalf of one number; `next` runs only on the first button, while
  // Quvo is not locked or in panic and that number still exists.
  void ask(const std::string& account, PagePanels::AskText request,
           std::function<void(const Account&, std::string, int choice)> next);
  GtkWindow* parentWindow();
  // The new-chat alert; a text that is no phone number brings it back with that text in it.
  void askNumber(PagePanels::AskText request, std::vector<std::string> senders);
  // Leaves Do Not Disturb, shows `account` and opens the chat with `digits` in its page.
  void openChat(const Account& account, const std::string& digits);

  AppServices m_services;
  Preferences& m_prefs;
  AppState& m_state;
  Accounts& m_accounts;
  Clock& m_clock;
  CommandTable& m_commands;
  PagePanels& m_panels;
  Pages& m_pages;
  PointerMenu& m_popup;
  PagePanels::Handle m_panel;
  std::vector<CommandTable::Registration> m_registrations;
  Lifetime m_lifetime;
};

}  // namespace quvo
