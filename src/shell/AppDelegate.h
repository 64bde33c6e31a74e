#pragma once

#include "platform/Clock.h"
#include "platform/Lifetime.h"
#include "model/AppServices.h"
#include "settings/DesktopServices.h"
#include "shield/CoverHost.h"
#include "shield/GuardianHost.h"
#include "web/PageProtocol.h"

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace quvo {

struct Account;
class ApplyCoalescer;
class ChatCommands;
class DndPopup;
class FeatureTimer;
class Guardian;
class GlobalHotKey;
class GtkMenuWatch;
class HiddenChats;
class LauncherBadge;
class LinkHelp;
class LockCommands;
class MainWindowController;
class MenuActions;
class Notifier;
class NumberCommands;
class Pages;
class PanicKeyRegistrar;
class PdfExports;
class PointerMenu;
class PrivacyCommands;
class Quitting;
class StatusBarController;
class Translator;
class SupportCommands;
class UnreadBook;
class WebController;
class WindowCommands;

// The application controller: launches Quvo, makes its collaborators and wires them to
// each other, and applies every change of the settings, the run state and the numbers
// once per main-loop turn. The work itself is the collaborators'; every command they own
// is in the command table.
class AppDelegate : public GuardianHost, public CoverHost {
 public:
  // Everything is made on the stores of `services` and the desktop of `desktop`, which
  // must outlive the controller.
  AppDelegate(Glib::RefPtr<Gtk::Application> application, AppServices services, DesktopServices desktop,
              bool backgroundTest);
  ~AppDelegate() override;
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  bool backgroundTest() const override { return m_backgroundTest; }

  // The launch sequence; runs at the application's first activation.
  void applicationDidFinishLaunching();
  // A second launch, or the launcher clicked: the window comes back.
  void showMainWindow();

  // Applying changes.
  void applyPreferences();
  void applyState();
  void applyAccounts();
  // Validates every menu item and refills the numbers and quick-replies submenus.
  void validateMenus();

  // A button of the page's rail; nothing while locked or in panic.
  void railTool(RailTool tool);
  // A message notification clicked: its chat opens, after the unlock when locked.
  void openFromNotification(const std::string& messageID, const std::string& account);
  const std::optional<std::pair<std::string, std::string>>& pendingNotificationClick() const {
    return m_pendingNotificationClick;
  }

  const AppServices& services() const { return m_services; }
  const DesktopServices& desktop() const { return m_desktop; }
  CommandTable& commands() { return m_services.commands; }
  Pages& pages() { return *m_pages; }
  MainWindowController* mainWindow() { return m_mainWindow.get(); }
  Notifier* notifier() { return m_notifier.get(); }
  MenuActions* menuActions() { return m_menus.get(); }
  StatusBarController* statusBar() { return m_statusBar.get(); }
  Guardian* guardian() { return m_guardian.get(); }
  FeatureTimer* featureTimer() { return m_featureTimer.get(); }
  PanicKeyRegistrar* panicKeys() { return m_panicKeys.get(); }
  NumberCommands* numbers() { return m_numbers.get(); }
  WindowCommands* windows() { return m_windows.get(); }
  SupportCommands* support() { return m_support.get(); }
  ChatCommands* chats() { return m_chats.get(); }

  // How to link a number just added to its phone; the add-number command shows it once
  // the new number is on screen.
  void showLinkHelp(const Account& account);

  // What the guardian asks of the application.
  void rehideHiddenChats() override;
  void activateApp() override;
  bool isAppHidden() const override;
  void hideApp() override;
  void unhideApp() override;
  bool mainWindowShown() const override;
  void presentMainWindow() override;

  // What the cover screens ask of the application.
  void reveal() override;
  void featureTick() override;
  void reloadNumber(const std::string& id) override;
  void startFresh(const std::string& id) override;
  void loadNumber(const std::string& id) override;
  UnlockMethod unlockMethod() const override { return UnlockMethod::password; }

 private:
  void installMainMenu();
  bool refreshNumbersMenus();
  void wire(WebController& controller);
  void replayNotificationClick();
  // Takes away the notifications of chats hidden since the last apply.
  void withdrawNewlyHidden();
  void warnPrivacyLayerMissing();
  // Tells the user, once, what the settings store found when it read its files.
  void showSettingsNotices();

  Glib::RefPtr<Gtk::Application> m_application;
  AppServices m_services;
  DesktopServices m_desktop;
  Preferences& m_prefs;
  AppState& m_state;
  Accounts& m_accounts;
  Clock& m_clock;
  bool m_backgroundTest;

  // Before the pages: their page-tools hosts hand chat exports to it until they go.
  std::unique_ptr<PdfExports> m_pdfExports;
  // Shared by every number's page tools.
  std::unique_ptr<Translator> m_translator;
  std::unique_ptr<Pages> m_pages;
  std::unique_ptr<LauncherBadge> m_badge;
  std::unique_ptr<UnreadBook> m_unread;
  std::unique_ptr<PrivacyCommands> m_privacy;
  std::unique_ptr<HiddenChats> m_hiddenChats;
  std::unique_ptr<ChatCommands> m_chats;
  std::unique_ptr<LinkHelp> m_linkHelp;
  std::unique_ptr<MenuActions> m_menus;
  std::unique_ptr<Notifier> m_notifier;
  std::unique_ptr<MainWindowController> m_mainWindow;
  std::unique_ptr<Guardian> m_guardian;
  std::unique_ptr<WindowCommands> m_windows;
  std::unique_ptr<Quitting> m_quitting;
  std::unique_ptr<LockCommands> m_lock;
  std::unique_ptr<NumberCommands> m_numbers;
  std::unique_ptr<SupportCommands> m_support;
  std::unique_ptr<PointerMenu> m_pointerMenu;  // the chat tools, the eye's menu, Do Not Disturb
  std::unique_ptr<DndPopup> m_dndPopup;
  std::unique_ptr<FeatureTimer> m_featureTimer;
  std::unique_ptr<PanicKeyRegistrar> m_panicKeys;
  std::unique_ptr<StatusBarController> m_statusBar;
  std::unique_ptr<GtkMenuWatch> m_menuWatch;
  std::unique_ptr<ApplyCoalescer> m_prefsApply;
  std::unique_ptr<ApplyCoalescer> m_stateApply;
  std::unique_ptr<ApplyCoalescer> m_accountsApply;
  std::optional<std::pair<std::string, std::string>> m_pendingNotificationClick;
  Timer m_relaunch;
  Timer m_deletePending;
  Timer m_unlockPrompt;
  Timer m_warnMissing;
  std::string m_shownLanguage;
  // The hidden chats' fingerprints as last applied; none before the first apply.
  std::optional<std::set<std::string>> m_hiddenApplied;
  bool m_holding = false;
  bool m_launched = false;
  // The home's settings came to this process later than the launch (another Quvo held them).
  sigc::connection m_homeClaimed;
  Lifetime m_lifetime;
};

}  // namespace quvo
