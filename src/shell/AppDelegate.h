#pragma once

#include "model/Account.h"
#include "platform/Clock.h"
#include "platform/Lifetime.h"
#include "settings/AppCommands.h"
#include "shield/CoverHost.h"
#include "shield/GuardianHost.h"
#include "shell/ApplyCoalescer.h"
#include "shell/LauncherBadge.h"
#include "shell/Menus.h"
#include "shell/UnreadBook.h"

#include <gtkmm.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quvo {

class Accounts;
class AppState;
class Preferences;
class WebController;
class Notifier;
class NotificationSoundHost;
class MainWindowController;
class Guardian;
class GlobalHotKey;
class GtkMenuWatch;
class MenuActions;
class PrivacyCommands;
class StatusBarController;
struct MenuCheck;

// The application controller: starts Quvo, makes one web controller per number, owns the
// main window, the notifier and the panic key, and applies every change of the settings,
// the run state and the numbers once per main-loop turn. The bulk of its work lives in
// small collaborators; it is the one place that wires them.
class AppDelegate : public AppCommands, public GuardianHost, public CoverHost {
 public:
  AppDelegate(Glib::RefPtr<Gtk::Application> application, bool backgroundTest);
  ~AppDelegate() override;
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  static AppDelegate* shared() { return s_shared; }
  bool backgroundTest() const override { return m_backgroundTest; }

  // The launch sequence; runs at the application's first activation.
  void applicationDidFinishLaunching();
  // A second launch, or the launcher clicked: the window comes back.
  void showMainWindow();

  // Numbers and pages.
  WebController& controller(const Account& account);
  WebController* existingController(const std::string& id);
  void switchNumber(const std::string& id, bool announce) override;
  void loadAll();
  void unreadChanged(int count, const std::string& account);
  void recomputeUnread();
  void updateDockBadge();
  void railTool(const std::string& tool);
  void openFromNotification(const std::string& messageID, const std::string& account);

  // Applying changes.
  void applyPreferences();
  void applyState();
  void applyAccounts();
  void registerPanicKeyIfChanged();
  void registerPanicKey();
  std::string currentPanicSignature() const;
  const std::string& panicSignature() const { return m_panicSignature; }

  // Do Not Disturb and reminders.
  void startFeatureTimer();
  void featureTick() override;
  void setDND(std::optional<double> minutes) override;

  MainWindowController* mainWindow() { return m_mainWindow.get(); }
  Notifier* notifier() { return m_notifier.get(); }
  const std::map<std::string, std::unique_ptr<WebController>>& webs() const { return m_webs; }
  const std::optional<std::pair<std::string, std::string>>& pendingNotificationClick() const {
    return m_pendingNotificationClick;
  }

  // Operations of the settings interface and the toolbar.
  void addNumber() override;
  void renameNumber(const std::string& id) override;
  void reloadNumber(const std::string& id) override;
  void startFresh(const std::string& id) override;
  void removeNumber(const std::string& id) override;
  void manageNumbers() override;
  void coverNow() override;
  void lockNow() override;
  void openSettings() override;
  void showChatTools() override;
  void revealHiddenChats() override;
  void rehideHiddenChats() override;
  void copyDiagnostics() override;
  void eraseData() override;

  void warnPrivacyLayerMissing();

  // The menus: the menu bar's model and the actions every menu sends.
  void installMainMenu();
  // Validates every menu item and refills the numbers and quick-replies submenus.
  void validateMenus();
  // True when a numbers menu changed.
  bool refreshNumbersMenus();
  MenuActions* menuActions() { return m_menus.get(); }
  StatusBarController* statusBar() { return m_statusBar.get(); }
  // Runs the command of a menu item (after the item's validation let it through).
  void perform(const MenuEntry& item);
  MenuCheck validate(const MenuEntry& item) const;

  // Privacy, view and page commands.
  void togglePrivacy();
  void toggleClear();
  void toggleOpenChat();
  void applyPreset(const std::optional<std::string>& name);
  void toggleCategory(std::optional<int> position);
  void toggleHover();
  void toggleFloatingEye();
  void toggleOnTop();
  void toggleCaptureProtection();
  void reloadPage();
  void zoomIn();
  void zoomOut();
  void actualSize();
  void pauseNotifications(int minutes);
  // Minutes: 0 turns Do Not Disturb off, a negative value keeps it on until turned off.
  void doNotDisturb(int minutes);
  void selectNumber(const std::optional<std::string>& id);
  void toggleHiddenChats();
  void showAbout();
  void openWhatsAppHelp();
  void popUpDoNotDisturb();

  // What the guardian asks of the application.
  void activateApp() override;
  bool isAppHidden() const override { return m_appHidden; }
  void hideApp() override;
  void unhideApp() override;
  bool mainWindowShown() const override;
  void presentMainWindow() override;

  // What the cover screens ask of the application.
  void reveal() override;
  void loadNumber(const std::string& id) override;
  UnlockMethod unlockMethod() const override { return UnlockMethod::password; }

  Guardian* guardian() { return m_guardian.get(); }
  GlobalHotKey* panicKey() { return m_panicKey.get(); }

 private:
  void wire(WebController& controller, const std::string& accountID);
  void replayNotificationClick();
  bool blocked() const;
  void performStandard(const std::string& action);
  void setSpellChecking(bool on);

  static inline AppDelegate* s_shared = nullptr;

  Glib::RefPtr<Gtk::Application> m_application;
  bool m_backgroundTest;
  Preferences& m_prefs;
  AppState& m_state;
  Accounts& m_accounts;
  Clock& m_clock;
  std::map<std::string, std::unique_ptr<WebController>> m_webs;
  std::unique_ptr<NotificationSoundHost> m_notificationSounds;
  std::unique_ptr<Notifier> m_notifier;
  std::unique_ptr<MainWindowController> m_mainWindow;
  std::unique_ptr<Guardian> m_guardian;
  std::unique_ptr<GlobalHotKey> m_panicKey;
  std::string m_panicSignature;
  std::optional<std::pair<std::string, std::string>> m_pendingNotificationClick;
  std::unique_ptr<ApplyCoalescer> m_prefsApply;
  std::unique_ptr<ApplyCoalescer> m_stateApply;
  std::unique_ptr<ApplyCoalescer> m_accountsApply;
  std::unique_ptr<LauncherBadge> m_badge;
  std::unique_ptr<UnreadBook> m_unread;
  std::unique_ptr<PrivacyCommands> m_privacy;
  std::unique_ptr<MenuActions> m_menus;
  std::unique_ptr<StatusBarController> m_statusBar;
  std::unique_ptr<GtkMenuWatch> m_menuWatch;
  std::unique_ptr<Gtk::Menu> m_popup;
  bool m_spellChecking = false;
  Timer m_relaunch;
  Timer m_featureTimer;
  Timer m_deletePending;
  Timer m_unlockPrompt;
  Timer m_warnMissing;
  std::string m_shownLanguage;
  bool m_holding = false;
  bool m_appHidden = false;
  bool m_launched = false;
  Lifetime m_lifetime;
};

}  // namespace quvo
