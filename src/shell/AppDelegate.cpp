#include "shell/AppDelegate.h"

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/Bidi.h"
#include "model/CommandTable.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "model/SystemError.h"
#include "platform/FileManager.h"
#include "settings/SettingsWindow.h"
#include "settings/ShieldSettings.h"
#include "settings/ToolbarItems.h"
#include "shell/ApplyCoalescer.h"
#include "shell/ChatCommands.h"
#include "shell/DndPopup.h"
#include "shell/FeatureTimer.h"
#include "shell/HiddenChats.h"
#include "shell/LauncherBadge.h"
#include "shell/LinkHelp.h"
#include "shell/LiveLabels.h"
#include "shell/LockCommands.h"
#include "shell/MainWindowController.h"
#include "shell/MenuActions.h"
#include "shell/NumberCommands.h"
#include "shell/Pages.h"
#include "shell/PanicKeyRegistrar.h"
#include "shell/PointerMenu.h"
#include "shell/PrivacyCommands.h"
#include "shell/Quitting.h"
#include "shell/RailTools.h"
#include "shell/StatusBarController.h"
#include "shell/SupportCommands.h"
#include "shell/UnreadBook.h"
#include "shell/WindowCommands.h"
#include "shield/Guardian.h"
#include "shield/MenuWatch.h"
#include "tools/PdfExports.h"
#include "tools/R7Host.h"
#include "tools/R7Sounds.h"
#include "tools/Translations.h"
#include "web/DesktopNotifications.h"
#include "web/Notifier.h"
#include "web/WebController.h"

namespace quvo {

namespace {
constexpr double kDeletePendingSeconds = 5.0;
constexpr double kUnlockPromptSeconds = 0.5;
constexpr double kWarnMissingSeconds = 0.8;
constexpr double kRelaunchSeconds = 0.3;
}  // namespace

AppDelegate::AppDelegate(Glib::RefPtr<Gtk::Application> application, AppServices services, DesktopServices desktop,
                         bool backgroundTest)
    : m_application(std::move(application)),
      m_services(services),
      m_desktop(desktop),
      m_prefs(services.prefs),
      m_state(services.state),
      m_accounts(services.accounts),
      m_clock(services.clock),
      m_backgroundTest(backgroundTest),
      m_shownLanguage(services.prefs.language()) {
  // A file manager or a folder's window that comes late (after the lock or the panic key came
  // up) waits until the cover has lifted.
  m_desktop.files.setGate([&state = m_state](std::function<void()> open) { state.whenUncovered(std::move(open)); });
  // The page tools of every number: made with a number's page on its first use, by which
  // time the launch has made what they use.
  auto tools = [this, alive = m_lifetime.token()](const PageToolsSite& site) {
    auto host = std::make_unique<R7Host>(site, m_prefs, m_state, m_clock, m_desktop.panels, m_desktop.files,
                                         m_desktop.sounds, m_pdfExports.get(), m_translator.get());
    host->signalHideState().connect([this, alive] {
      if (!alive.expired() && m_mainWindow) m_mainWindow->syncEye();
    });
    // The chat export shows in the window's viewer while it is the shown number's.
    const PageChannel* channel = &site.channel;
    auto page = [this, channel]() -> WebController* {
      if (!m_mainWindow) return nullptr;
      for (WebController* c : m_mainWindow->webs()) {
        if (&c->channel() == channel) return c;
      }
      return nullptr;
    };
    host->signalExportWait().connect([this, alive, page] {
      if (alive.expired()) return;
      if (WebController* c = page()) m_mainWindow->exportWait(*c);
    });
    host->signalExportSaved().connect([this, alive, page](const std::string& file) {
      if (alive.expired()) return;
      if (WebController* c = page()) m_mainWindow->exportSaved(file, *c);
    });
    host->signalExportFailed().connect([this, alive, page] {
      if (alive.expired()) return;
      if (WebController* c = page()) m_mainWindow->exportFailed(*c);
    });
    return host;
  };
  m_pages = std::make_unique<Pages>(m_services, m_desktop, std::move(tools));
  m_pages->signalMade().connect([this](WebController& c) { wire(c); });
  m_badge = std::make_unique<DesktopLauncherBadge>(std::string(QUVO_APP_ID) + ".desktop");
  m_unread = std::make_unique<UnreadBook>(m_state, m_accounts, m_prefs, *m_badge);
  m_privacy = std::make_unique<PrivacyCommands>(m_prefs, m_state, m_clock, commands());
  m_hiddenChats = std::make_unique<HiddenChats>(m_prefs, m_state, m_clock, m_desktop.auth, *m_pages, commands());
  m_menus = std::make_unique<MenuActions>(m_application, commands());
  m_application->signal_activate().connect([this] {
    if (!m_launched) {
      m_launched = true;
      applicationDidFinishLaunching();
    } else {
      showMainWindow();  // a second launch: the running one comes forward
    }
  });
}

AppDelegate::~AppDelegate() {
  m_lifetime.end();
  m_desktop.files.setGate({});
  m_homeClaimed.disconnect();
}

// ---- Launch ---------------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching() {
  // Arabic lays the whole interface out from the right.
  Gtk::Widget::set_default_direction(m_prefs.language() == "ar" ? Gtk::TEXT_DIR_RTL : Gtk::TEXT_DIR_LTR);
  CommandTable& table = commands();
  m_notifier = std::make_unique<Notifier>(std::make_unique<DesktopNotifications>(QUVO_APP_ID), m_desktop.sounds,
                                          m_prefs, m_state, m_accounts, m_clock);
  m_unread->signalAllRead().connect([this](const std::string& account) { m_notifier->removeMessages(account); });

  // Only now, as the Quvo that runs, does this process take the home's settings (a second
  // Quvo started at the same moment hands its launch over and ends without ever holding
  // them). The one that holds them clears what the page tools of a run that ended without
  // tidying left: parts of files in the user's folders, captured PDFs and print files in Quvo's
  // private folders, unfinished model files. A Quvo of another session on the same home may
  // hold them: then nothing of its files is touched until it lets go. A settings folder that
  // cannot be written or locked is no such Quvo: this one is alone, and clears them.
  Defaults& home = m_prefs.defaults();
  home.claim();
  if (!home.heldElsewhere()) R7Host::clearLeftovers();
  m_pdfExports = std::make_unique<PdfExports>(m_prefs, m_state, m_clock, m_desktop.panels);
  m_translator = std::make_unique<Translations>(m_clock);
  m_privacy->setPageTools([this]() -> PageTools* { return m_pages->active().r7(); });
  WebController& first = m_pages->active();
  // The toolbar views, made on the stores this controller was given.
  const AppServices& services = m_services;
  MainWindowController::Toolbar toolbar;
  toolbar.items = [&services](const std::string& id, MainWindowController& window) {
    return ToolbarItems::makeItem(id, services, [&window] { window.togglePopover(); });
  };
  toolbar.popover = [&services](std::function<void()> close) {
    return ToolbarItems::makePopoverContent(services, std::move(close));
  };
  m_mainWindow = std::make_unique<MainWindowController>(m_prefs, m_state, m_accounts, m_clock, first, m_desktop,
                                                        std::move(toolbar));
  // Joined for good, hidden or shown: gtkmm's add_window() takes a window out of the
  // application as soon as it is hidden, and with it the menu bar's actions, their checks and
  // every shortcut, which a window brought back never gets again.
  m_mainWindow->window().set_application(m_application);
  m_mainWindow->coverView().setHost(this);
  showSettingsNotices();
  for (const auto& account : m_accounts.all()) m_pages->controller(account);
  first.setActive(true);

  Lifetime::Token alive = m_lifetime.token();
  m_deletePending = m_clock.after(kDeletePendingSeconds, [this, alive] {
    if (!alive.expired()) m_accounts.deletePendingStores();
  });

  m_guardian =
      std::make_unique<Guardian>(m_prefs, m_state, m_clock, m_desktop.auth, Guardian::Sources::desktop(m_clock));
  m_guardian->setHost(this);
  m_windows = std::make_unique<WindowCommands>(m_application, m_prefs, m_state, *m_pages, *m_mainWindow, *m_guardian,
                                               m_backgroundTest, table);
  m_quitting = std::make_unique<Quitting>(m_application, m_prefs.defaults(), *m_mainWindow, m_desktop.panels, table);
  m_mainWindow->signalQuitAsked().connect([this] { commands().run(Command::terminate); });
  m_windows->setSettingsFactory([this] {
    auto window = std::make_unique<SettingsWindow>(m_services, m_desktop);
    // The Shield & Lock pane asks the panic-key registrar to let go while it records.
    auto* shield = Gtk::make_managed<ShieldSettings>(m_prefs, m_clock, m_desktop.auth, *m_panicKeys);
    window->shieldSlot().pack_start(*shield, Gtk::PACK_EXPAND_WIDGET);
    shield->show_all();
    return window;
  });
  m_lock = std::make_unique<LockCommands>(m_prefs, m_state, *m_guardian, table);
  m_numbers = std::make_unique<NumberCommands>(m_state, m_accounts, *m_pages, *m_mainWindow, *m_windows, *m_notifier,
                                               m_clock, m_desktop.panels, table);
  m_numbers->signalRemoved().connect([this](const std::string&) { m_unread->recomputeUnread(); });
  m_numbers->signalAdded().connect([this](const Account& account) { showLinkHelp(account); });
  m_support = std::make_unique<SupportCommands>(
      m_state, m_accounts, *m_pages, m_desktop.panels, [this] { return m_windows->confirmationParent(); }, *m_notifier,
      table);
  m_numbers->signalSwitched().connect([this] {
    refreshNumbersMenus();
    if (m_statusBar) m_statusBar->refresh();
    validateMenus();
  });
  m_pointerMenu = std::make_unique<GtkPointerMenu>(m_application, *m_menus, *m_mainWindow);
  m_dndPopup = std::make_unique<DndPopup>(m_services, *m_pointerMenu);
  m_chats = std::make_unique<ChatCommands>(m_services, m_desktop.panels, *m_pages, *m_pointerMenu);
  m_mainWindow->eye().onClick = [this] { commands().run(Command::toggleOpenChat); };
  m_mainWindow->eye().onMenu = [this] { m_pointerMenu->popUp(Menus::floatingEyeMenu(m_services)); };
  m_linkHelp = std::make_unique<LinkHelp>(*m_mainWindow, m_desktop.panels);
  m_featureTimer = std::make_unique<FeatureTimer>(m_services, m_desktop.panels, *m_pages, *m_notifier, *m_guardian);
  m_featureTimer->signalTicked().connect([this] { validateMenus(); });
  m_panicKeys = std::make_unique<PanicKeyRegistrar>(m_prefs, [this] { m_guardian->panic(); });
  // Every command has its owner now: the menus read their checks as they are drawn.
  installMainMenu();
  // The interface texts follow the language of the settings this controller was given.
  L::start(m_prefs);

  m_statusBar = std::make_unique<StatusBarController>(
      m_state,
      [this, alive]() -> Glib::RefPtr<Gio::MenuModel> {
        if (alive.expired()) return {};
        return m_menus->render(Menus::statusMenu(m_services));
      },
      m_application);
  L::addMenuSource([this, alive]() -> Glib::RefPtr<Gio::MenuModel> {
    if (alive.expired() || !m_statusBar) return {};
    return m_statusBar->menuModel();
  });
  m_notifier->signalClick().connect(
      [this](const std::string& messageID, const std::string& account, const std::string&) {
        openFromNotification(messageID, account);
      });
  m_notifier->signalScheduledClick().connect([this](const std::string& reminder) {
    commands().run(Command::openScheduled, CommandArgs{std::nullopt, std::nullopt, reminder});
  });
  m_guardian->signalUnlocked().connect([this] { replayNotificationClick(); });

  m_prefsApply = std::make_unique<ApplyCoalescer>(m_prefs, m_clock, [this] { applyPreferences(); });
  m_stateApply = std::make_unique<ApplyCoalescer>(m_state, m_clock, [this] { applyState(); });
  m_accountsApply = std::make_unique<ApplyCoalescer>(m_accounts, m_clock, [this] { applyAccounts(); });

  // App Lock is switched on once, at the first launch; later launches leave it as the
  // user set it.
  Defaults& defaults = m_prefs.defaults();
  if (!readStored<bool>(defaults, "lockOnByDefault", false)) {
    defaults.set("lockOnByDefault", DefaultsValue(true));
    m_prefs.lockEnabled = true;
  }
  if (m_prefs.lockEnabled() && m_prefs.lockOnLaunch() && !m_backgroundTest) m_state.locked = true;

  applyPreferences();
  applyState();
  // Menus are validated again whenever one opens, so what they show is never stale.
  m_menuWatch = std::make_unique<GtkMenuWatch>();
  m_menuWatch->signalOpened().connect([this, alive] {
    if (!alive.expired()) validateMenus();
  });

  if (m_backgroundTest) {
    m_mainWindow->window().show();
    m_mainWindow->window().get_window()->lower();
  } else {
    showMainWindow();
  }

  if (m_prefs.dndUntil() > m_clock.now()) {
    m_state.dnd = true;
  } else {
    m_pages->loadAll();
  }
  m_featureTimer->start();
  m_guardian->start();

  if (m_prefs.notificationsEnabled() && !m_backgroundTest && !m_notifier->requested()) {
    m_notifier->requestAuthorization();
  }
  if (m_state.locked()) {
    // Only for the lock Quvo started with: once that is open, a later panic cover is lifted
    // when the user asks, never by a prompt that comes on its own.
    m_unlockPrompt = m_clock.after(kUnlockPromptSeconds, [this, alive] {
      if (!alive.expired() && m_state.locked()) m_guardian->unlock();
    });
  }
  if (!first.engine().isHealthy()) {
    m_warnMissing = m_clock.after(kWarnMissingSeconds, [this, alive] {
      if (!alive.expired()) warnPrivacyLayerMissing();
    });
  }
}

void AppDelegate::showMainWindow() {
  if (m_windows) m_windows->showMainWindow();
}

void AppDelegate::warnPrivacyLayerMissing() {
  Gtk::Window* parent = m_mainWindow && m_mainWindow->window().get_visible() ? &m_mainWindow->window() : nullptr;
  auto* dialog = new Gtk::MessageDialog(L::t("Quvo's privacy layer couldn't be loaded"), false, Gtk::MESSAGE_ERROR,
                                        Gtk::BUTTONS_NONE, true);
  if (parent) dialog->set_transient_for(*parent);
  dialog->set_secondary_text(
      L::t("Blurring and notifications won't work in this copy of Quvo because some of its files are missing or "
           "unreadable. Please reinstall Quvo with the latest installer."));
  dialog->add_button(L::t("OK"), Gtk::RESPONSE_OK);
  dialog->signal_response().connect([dialog](int) { delete dialog; });
  dialog->show();
}

void AppDelegate::showSettingsNotices() {
  const Defaults& defaults = m_prefs.defaults();
  // Paths read left to right in either language, with their slashes where they are written.
  std::string copies;
  for (const auto& recovered : defaults.recovered()) {
    copies += (copies.empty() ? "" : ", ") + Bidi::leftToRight(recovered.copy.string());
  }
  if (!copies.empty()) {
    m_mainWindow->showNotice(L::fill(
        L::t("Some settings couldn't be read and are back to their defaults. The old settings file was kept at {}."),
        {copies}));
  }
  if (defaults.notWriting() == Defaults::kHeldElsewhere) {
    const std::size_t notice = m_mainWindow->showNotice(
        L::t("Another Quvo is running with the same settings, in another session. It saves the changes you make "
             "here; save media and export chats from that one meanwhile."));
    m_homeClaimed = m_prefs.defaults().signalClaimed().connect([this, notice] {
      m_mainWindow->dismissNotice(notice);
      R7Host::clearLeftovers();
    });
  } else if (!defaults.notWriting().empty()) {
    // The reason in the interface's language; the system's own words are in the log.
    m_mainWindow->showNotice(L::fill(L::t("Quvo can't save its settings in {} ({}). It uses the settings it could "
                                          "read, and changes you make now last only until Quvo quits."),
                                     {Bidi::leftToRight(defaults.folder().string()),
                                      SystemError::said(defaults.notWritingErrno())}));
  }
}

// ---- What the guardian and the covers ask ---------------------------------------------

void AppDelegate::rehideHiddenChats() { m_hiddenChats->rehide(); }
void AppDelegate::activateApp() {
  if (m_windows) m_windows->activateApp();
}
bool AppDelegate::isAppHidden() const { return m_windows && m_windows->isAppHidden(); }
void AppDelegate::hideApp() {
  if (m_windows) m_windows->hideApp();
}
void AppDelegate::unhideApp() {
  if (m_windows) m_windows->unhideApp();
}
bool AppDelegate::mainWindowShown() const { return m_windows && m_windows->mainWindowShown(); }
void AppDelegate::presentMainWindow() {
  if (m_windows) m_windows->presentMainWindow();
}

void AppDelegate::reveal() {
  if (m_guardian) m_guardian->reveal();
}

void AppDelegate::featureTick() {
  if (m_featureTimer) m_featureTimer->tick();
}

void AppDelegate::reloadNumber(const std::string& id) {
  commands().run(Command::reloadNumber, CommandArgs{std::nullopt, id, {}});
}

void AppDelegate::startFresh(const std::string& id) {
  commands().run(Command::startFresh, CommandArgs{std::nullopt, id, {}});
}

void AppDelegate::showLinkHelp(const Account& account) {
  if (m_linkHelp) m_linkHelp->show(account);
}

void AppDelegate::loadNumber(const std::string& id) {
  if (auto account = m_accounts.find(id)) m_pages->controller(*account).load();
}

// ---- Pages ----------------------------------------------------------------------------

// The pages outlive the rest of this controller; once it is going, what they announce is
// dropped.
void AppDelegate::wire(WebController& c) {
  Lifetime::Token alive = m_lifetime.token();
  const std::string id = c.accountID();
  auto unread = [this, alive, id](int n) {
    if (!alive.expired()) m_unread->unreadChanged(n, id);
  };
  c.signalUnreadChange().connect(unread);
  c.signalBadge().connect(unread);
  c.signalRead().connect([this, alive, id](const std::set<std::string>& titles) {
    if (!alive.expired() && !titles.empty() && m_notifier) m_notifier->removeChats(titles, id);
  });
  c.signalNotification().connect([this, alive, id](const WebNotification& n) {
    if (!alive.expired() && m_notifier) m_notifier->post(n, id);
  });
  c.signalTool().connect([this, alive](RailTool tool) {
    if (!alive.expired()) railTool(tool);
  });
  c.signalHideChat().connect([this, alive](const std::string& fingerprint, bool unhide) {
    if (!alive.expired()) m_hiddenChats->hideFromMenu(fingerprint, unhide);
  });
  c.signalUnhideRow().connect([this, alive](const std::string& fingerprint) {
    if (!alive.expired()) m_hiddenChats->unhideRow(fingerprint);
  });
  WebController* page = &c;
  if (PdfCapture* capture = c.pdfCapture()) {
    capture->signalWait().connect([this, alive, page] {
      if (!alive.expired() && m_mainWindow) m_mainWindow->pdfWait(*page);
    });
    capture->signalArrived().connect([this, alive, page](const std::string& file) {
      if (!alive.expired() && m_mainWindow) m_mainWindow->pdfArrived(file, *page);
    });
    capture->signalFailed().connect([this, alive, page] {
      if (!alive.expired() && m_mainWindow) m_mainWindow->pdfFailed(*page);
    });
  }
  if (m_mainWindow) m_mainWindow->add(c);
}

void AppDelegate::railTool(RailTool tool) {
  // The rail is behind the cover while locked or in panic; a late click does nothing.
  if (m_state.blocked()) return;
  // The rail's buttons call their commands directly, as their own buttons: the menu items'
  // rules (the eye's item is off while privacy is off) are not theirs.
  commands().call(railCommand(tool));
}

void AppDelegate::openFromNotification(const std::string& messageID, const std::string& account) {
  showMainWindow();
  if (!m_accounts.find(account)) return;
  if (!m_state.blocked()) {
    m_numbers->switchNumber(account, false);
    if (WebController* c = m_pages->existing(account)) c->clickNotification(messageID);
    return;
  }
  // Kept until an unlock replays it, whichever prompt that unlock comes from.
  m_pendingNotificationClick = std::make_pair(messageID, account);
  Lifetime::Token alive = m_lifetime.token();
  m_guardian->uncoverThen([this, alive] {
    if (!alive.expired()) replayNotificationClick();
  });
}

void AppDelegate::replayNotificationClick() {
  if (!m_pendingNotificationClick || m_state.blocked()) return;
  const auto [messageID, account] = *m_pendingNotificationClick;
  m_pendingNotificationClick.reset();
  if (!m_accounts.find(account)) return;
  m_numbers->switchNumber(account, false);
  if (WebController* c = m_pages->existing(account)) c->clickNotification(messageID);
}

// ---- Applying changes -----------------------------------------------------------------

void AppDelegate::applyPreferences() {
  if (m_prefs.language() != m_shownLanguage) {
    // Texts already built stay as they were built, so Quvo starts again in the new
    // language; until then the menus are rebuilt and relabelled at once.
    m_shownLanguage = m_prefs.language();
    Lifetime::Token alive = m_lifetime.token();
    m_relaunch = m_clock.after(kRelaunchSeconds, [this, alive] {
      if (!alive.expired()) L::relaunch(m_prefs);
    });
    installMainMenu();
    if (m_statusBar) m_statusBar->setMenu(m_menus->render(Menus::statusMenu(m_services)));
    L::applyAll();
  }
  for (auto& [id, c] : m_pages->all()) {
    c->engine().sync();
    c->setZoom(m_prefs.zoomLevel());
    c->setDeveloperExtras(m_prefs.developerMode());
  }
  withdrawNewlyHidden();
  if (m_mainWindow) m_mainWindow->applyWindowPrefs();
  if (m_statusBar) {
    m_statusBar->setVisible(m_prefs.menuBarIcon());
    m_statusBar->refresh();
  }
  m_unread->updateDockBadge();
  if (m_panicKeys) m_panicKeys->update();
  // While Quvo keeps running with its window closed, the application holds itself.
  if (m_prefs.keepRunning() != m_holding) {
    m_holding = m_prefs.keepRunning();
    if (m_holding) {
      m_application->hold();
    } else {
      m_application->release();
    }
  }
  if (m_prefs.notificationsEnabled() && m_notifier && !m_notifier->requested() && !m_backgroundTest) {
    m_notifier->requestAuthorization();
  }
  validateMenus();
}

void AppDelegate::withdrawNewlyHidden() {
  const auto& list = m_prefs.hiddenChatHashes();
  std::set<std::string> hidden(list.begin(), list.end());
  const bool grew = m_hiddenApplied && !std::includes(m_hiddenApplied->begin(), m_hiddenApplied->end(),
                                                        hidden.begin(), hidden.end());
  m_hiddenApplied = std::move(hidden);
  if (!grew || !m_notifier) return;
  // A chat just hidden takes its notifications off the screen, whatever they show: the page,
  // which has just been told the new list, says which titles are its hidden chats'.
  Lifetime::Token alive = m_lifetime.token();
  for (auto& [id, c] : m_pages->all()) {
    std::set<std::string> titles = m_notifier->chatTitles(id);
    if (titles.empty()) continue;
    c->hiddenTitles(titles, [this, alive, id = id](std::set<std::string> chats) {
      if (!alive.expired() && m_notifier) m_notifier->removeChats(chats, id);
    });
  }
}

void AppDelegate::applyState() {
  // "Show everything" ends when something covers the chats.
  if (m_state.clear() && m_state.coverHidesContent()) m_state.clear = false;
  // What notifications showed of the chats does not stay on the screen once the lock or
  // panic came, or once shown hidden chats are hidden again.
  if (m_notifier) {
    if (m_state.blocked()) m_notifier->withdrawRevealing();
    if (!m_state.hiddenChatsRevealed()) m_notifier->withdrawHiddenChats();
  }
  for (auto& [id, c] : m_pages->all()) c->engine().sync();
  if (m_mainWindow) m_mainWindow->syncCover(true);
  if (m_statusBar) m_statusBar->refresh();
  m_unread->updateDockBadge();
  validateMenus();
}

void AppDelegate::applyAccounts() {
  refreshNumbersMenus();
  if (m_mainWindow) m_mainWindow->numbersChanged();
  if (m_statusBar) m_statusBar->refresh();
  validateMenus();
}

// ---- Menus ----------------------------------------------------------------------------

void AppDelegate::installMainMenu() {
  m_menus->forgetMenus();
  m_application->set_menubar(m_menus->render(Menus::mainMenu(m_services)));
}

bool AppDelegate::refreshNumbersMenus() {
  MenuSpec numbers;
  Menus::populateNumbers(m_services, numbers, true, true);
  const bool primary = m_menus->refill(Menus::kNumbersMenu, numbers);
  MenuSpec plain;
  Menus::populateNumbers(m_services, plain, false, true);
  return m_menus->refill(Menus::kStatusNumbersMenu, plain) || primary;
}

void AppDelegate::validateMenus() {
  // The unread counts in the numbers' titles and the quick replies change without an
  // apply of their own.
  bool refilled = refreshNumbersMenus();
  refilled = m_menus->refill(Menus::kQuickRepliesMenu, Menus::quickReplies(m_services)) || refilled;
  m_menus->validateAll();
  // Refilled items are built in English; they show in the interface language at once.
  if (refilled) L::applyAll();
}

}  // namespace quvo
