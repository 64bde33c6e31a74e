#include "shell/AppDelegate.h"

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "platform/Log.h"
#include "settings/ToolbarItems.h"
#include "shell/EditCommands.h"
#include "shell/LiveLabels.h"
#include "shell/MainWindowController.h"
#include "shell/MenuActions.h"
#include "shell/MenuValidation.h"
#include "shell/PrivacyCommands.h"
#include "shell/StatusBarController.h"
#include "shield/MenuWatch.h"
#include "tools/R7Sounds.h"
#include "shield/GlobalHotKey.h"
#include "shield/Guardian.h"
#include "shield/Auth.h"
#include "web/DesktopNotifications.h"
#include "web/Notifier.h"
#include "web/PrivacyEngine.h"
#include "web/WebClient.h"
#include "web/WebController.h"

#include <climits>

namespace quvo {

namespace {
constexpr double kStaggerSeconds = 1.5;
constexpr double kDeletePendingSeconds = 5.0;
constexpr double kUnlockPromptSeconds = 0.5;
constexpr double kWarnMissingSeconds = 0.8;
constexpr double kFeatureTickSeconds = 20.0;
constexpr double kTenYears = 315'360'000.0;
constexpr double kRelaunchSeconds = 0.3;
// Where "WhatsApp Help Center" leads: the messaging service's own help site.
constexpr const char* kHelpAddress = "https://faq.whatsapp.com/";
}  // namespace

AppDelegate::AppDelegate(Glib::RefPtr<Gtk::Application> application, bool backgroundTest)
    : m_application(std::move(application)),
      m_backgroundTest(backgroundTest),
      m_prefs(Preferences::shared()),
      m_state(AppState::shared()),
      m_accounts(Accounts::shared()),
      m_clock(Clock::shared()),
      m_shownLanguage(Preferences::shared().language()) {
  s_shared = this;
  AppCommands::setShared(this);
  m_badge = std::make_unique<DesktopLauncherBadge>(std::string(QUVO_APP_ID) + ".desktop");
  m_unread = std::make_unique<UnreadBook>(m_state, m_accounts, m_prefs, *m_badge);
  m_privacy = std::make_unique<PrivacyCommands>(m_prefs, m_state, m_clock);
  m_unread->onAllRead = [this](const std::string& account) {
    if (m_notifier) m_notifier->removeMessages(account);
  };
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
  if (AppCommands::shared() == this) AppCommands::setShared(nullptr);
  if (s_shared == this) s_shared = nullptr;
}

bool AppDelegate::blocked() const { return m_state.locked() || m_state.panic(); }

// ---- Launch ---------------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching() {
  // Arabic lays the whole interface out from the right.
  Gtk::Widget::set_default_direction(m_prefs.language() == "ar" ? Gtk::TEXT_DIR_RTL : Gtk::TEXT_DIR_LTR);
  installMainMenu();
  L::start();
  MainWindowController::setToolbarItemFactory([](const std::string& id, MainWindowController& window) {
    return ToolbarItems::makeItem(id, [&window] { window.togglePopover(); });
  });
  MainWindowController::setPopoverContentFactory(
      [](std::function<void()> close) { return ToolbarItems::makePopoverContent(std::move(close)); });
  m_notificationSounds = std::make_unique<R7Sounds::NotificationHost>();
  m_notifier = std::make_unique<Notifier>(std::make_unique<DesktopNotifications>(QUVO_APP_ID), *m_notificationSounds);

  WebController& first = controller(m_accounts.active());
  m_mainWindow = std::make_unique<MainWindowController>(first);
  m_application->add_window(m_mainWindow->window());
  m_mainWindow->coverView().setHost(this);
  for (const auto& account : m_accounts.all()) controller(account);
  first.setActive(true);

  Lifetime::Token alive = m_lifetime.token();
  m_deletePending = m_clock.after(kDeletePendingSeconds, [this, alive] {
    if (!alive.expired()) m_accounts.deletePendingStores();
  });

  m_guardian = std::make_unique<Guardian>();
  m_guardian->setHost(this);
  m_statusBar = std::make_unique<StatusBarController>(
      [this, alive]() -> Glib::RefPtr<Gio::MenuModel> {
        if (alive.expired() || !m_menus) return {};
        return m_menus->render(Menus::statusMenu());
      },
      m_application);
  L::addMenuSource([this, alive]() -> Glib::RefPtr<Gio::MenuModel> {
    if (alive.expired() || !m_statusBar) return {};
    return m_statusBar->menuModel();
  });
  m_notifier->signalClick().connect(
      [this, alive](const std::string& messageID, const std::string& account, const std::string&) {
        if (!alive.expired()) openFromNotification(messageID, account);
      });
  m_notifier->signalScheduledClick().connect([this, alive](const std::string&) {
    // Opening a reminder's chat is the chat tools' command; the click brings Quvo forward.
    if (!alive.expired()) showMainWindow();
  });
  m_guardian->onUnlocked = [this, alive] {
    if (!alive.expired()) replayNotificationClick();
  };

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
    loadAll();
  }
  startFeatureTimer();
  m_guardian->start();

  if (m_prefs.notificationsEnabled() && !m_backgroundTest && !m_notifier->requested()) {
    m_notifier->requestAuthorization();
  }
  if (m_state.locked()) {
    m_unlockPrompt = m_clock.after(kUnlockPromptSeconds, [this, alive] {
      if (!alive.expired()) m_guardian->unlock();
    });
  }
  if (!first.engine().isHealthy()) {
    m_warnMissing = m_clock.after(kWarnMissingSeconds, [this, alive] {
      if (!alive.expired()) warnPrivacyLayerMissing();
    });
  }
}

void AppDelegate::showMainWindow() {
  if (!m_mainWindow) return;
  unhideApp();
  if (m_backgroundTest) {
    m_mainWindow->window().show();
  } else {
    m_mainWindow->window().present();
  }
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

// ---- What the guardian and the covers ask ---------------------------------------------

void AppDelegate::activateApp() {
  if (m_backgroundTest || !m_mainWindow) return;
  m_mainWindow->window().present();
}

void AppDelegate::hideApp() {
  m_appHidden = true;
  for (Gtk::Window* window : m_application->get_windows()) window->hide();
}

void AppDelegate::unhideApp() {
  if (!m_appHidden) return;
  m_appHidden = false;
  if (m_mainWindow) m_mainWindow->window().show();
}

bool AppDelegate::mainWindowShown() const {
  if (!m_mainWindow) return false;
  auto& window = m_mainWindow->window();
  if (!window.get_visible()) return false;
  auto gdk = window.get_window();
  return !(gdk && (gdk->get_state() & Gdk::WINDOW_STATE_ICONIFIED));
}

void AppDelegate::presentMainWindow() {
  unhideApp();
  if (m_mainWindow) m_mainWindow->window().present();
}

void AppDelegate::reveal() {
  if (m_guardian) m_guardian->reveal();
}

void AppDelegate::loadNumber(const std::string& id) {
  if (auto account = m_accounts.find(id)) controller(*account).load();
}

// ---- Numbers and pages ----------------------------------------------------------------

WebController* AppDelegate::existingController(const std::string& id) {
  auto it = m_webs.find(id);
  return it == m_webs.end() ? nullptr : it->second.get();
}

WebController& AppDelegate::controller(const Account& account) {
  if (WebController* existing = existingController(account.id)) return *existing;
  auto made = std::make_unique<WebController>(std::make_unique<PrivacyEngine>(), account);
  WebController& c = *made;
  wire(c, account.id);
  m_webs.emplace(account.id, std::move(made));
  if (m_mainWindow) m_mainWindow->add(c);
  return c;
}

void AppDelegate::wire(WebController& c, const std::string& id) {
  Lifetime::Token alive = m_lifetime.token();
  auto unread = [this, alive, id](int n) {
    if (!alive.expired()) unreadChanged(n, id);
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
    if (!alive.expired()) railTool(std::string(toString(tool)));
  });
}

void AppDelegate::switchNumber(const std::string& id, bool announce) {
  auto account = m_accounts.find(id);
  if (!account) return;
  WebController& web = controller(*account);
  WebController* before = m_mainWindow ? &m_mainWindow->web() : nullptr;
  m_accounts.setActive(id);
  for (auto& [key, c] : m_webs) c->setActive(c.get() == &web);
  if (m_mainWindow) m_mainWindow->show(web);
  if (&web == before) return;
  if (announce && m_accounts.all().size() > 1) m_state.showToast(account->name, "avatar-default-symbolic");
  refreshNumbersMenus();
  if (m_statusBar) m_statusBar->refresh();
  validateMenus();
}

void AppDelegate::loadAll() {
  controller(m_accounts.active()).load();
  int k = 0;
  for (const auto& account : m_accounts.all()) {
    if (account.id == m_accounts.activeID()) continue;
    ++k;
    if (WebController* c = existingController(account.id)) c->load(k * kStaggerSeconds);
  }
}

void AppDelegate::unreadChanged(int count, const std::string& account) { m_unread->unreadChanged(count, account); }
void AppDelegate::recomputeUnread() { m_unread->recomputeUnread(); }
void AppDelegate::updateDockBadge() { m_unread->updateDockBadge(); }

void AppDelegate::openFromNotification(const std::string& messageID, const std::string& account) {
  showMainWindow();
  if (!m_accounts.find(account)) return;
  if (!blocked()) {
    switchNumber(account, false);
    if (WebController* c = existingController(account)) c->clickNotification(messageID);
    return;
  }
  m_pendingNotificationClick = std::make_pair(messageID, account);
}

void AppDelegate::replayNotificationClick() {
  if (!m_pendingNotificationClick) return;
  const auto [messageID, account] = *m_pendingNotificationClick;
  m_pendingNotificationClick.reset();
  if (!m_accounts.find(account)) return;
  switchNumber(account, false);
  if (WebController* c = existingController(account)) c->clickNotification(messageID);
}

// ---- Do Not Disturb -------------------------------------------------------------------

void AppDelegate::startFeatureTimer() {
  Lifetime::Token alive = m_lifetime.token();
  m_featureTimer = m_clock.every(kFeatureTickSeconds, [this, alive] {
    if (!alive.expired()) featureTick();
  });
  featureTick();
}

void AppDelegate::setDND(std::optional<double> minutes) {
  double until = 0;
  if (minutes) until = *minutes >= static_cast<double>(INT_MAX) ? m_clock.now() + kTenYears : m_clock.now() + *minutes * 60.0;
  m_prefs.dndUntil = until;
  featureTick();
}

void AppDelegate::featureTick() {
  const double now = m_clock.now();
  if (m_prefs.dndUntil() > now && !m_state.dnd()) {
    m_state.dnd = true;
    for (auto& [id, c] : m_webs) c->unload();
    if (!m_state.unreadByAccount().empty()) m_state.unreadByAccount = {};
    if (m_state.unread() != 0) m_state.unread = 0;
  } else if (m_prefs.dndUntil() <= now && m_state.dnd()) {
    m_state.dnd = false;
    loadAll();
  }

  auto list = m_prefs.scheduledMessages();
  bool marked = false;
  for (auto& message : list) {
    if (message.notified || message.fireAt > m_clock.now()) continue;
    message.notified = true;
    marked = true;
    if (m_notifier) m_notifier->postScheduled(message);
    const std::string who = blocked() ? L::t("a chat") : message.label;
    m_state.showToast(L::fill(L::t("Scheduled message to {} is ready — Chat › Scheduled Messages"), {who}),
                      "alarm-symbolic");
  }
  if (marked) m_prefs.setScheduledMessages(list);
  // The pause and Do Not Disturb items follow the clock.
  validateMenus();
}

// ---- Applying changes -----------------------------------------------------------------

std::string AppDelegate::currentPanicSignature() const {
  return std::string(m_prefs.panicEnabled() ? "true" : "false") + "-" + std::to_string(m_prefs.panicKeyCode()) + "-" +
         std::to_string(m_prefs.panicModifiers());
}

void AppDelegate::registerPanicKeyIfChanged() {
  if (currentPanicSignature() != m_panicSignature) registerPanicKey();
}

void AppDelegate::registerPanicKey() {
  m_panicKey.reset();
  m_panicSignature = currentPanicSignature();
  if (!m_prefs.panicEnabled()) return;
  Lifetime::Token alive = m_lifetime.token();
  m_panicKey = GlobalHotKey::create(m_prefs.panicKeyCode(), m_prefs.panicModifiers(), [this, alive] {
    if (!alive.expired() && m_guardian) m_guardian->panic();
  });
  if (!m_panicKey) {
    // The same settings are not tried again until they change.
    Log::line("Quvo: panic key " + m_prefs.panicDisplay() + " is already taken by another app");
  }
}

void AppDelegate::applyPreferences() {
  if (m_prefs.language() != m_shownLanguage) {
    // Texts already built stay as they were built, so Quvo starts again in the new
    // language; until then the menus are rebuilt and relabelled at once.
    m_shownLanguage = m_prefs.language();
    Lifetime::Token alive = m_lifetime.token();
    m_relaunch = m_clock.after(kRelaunchSeconds, [alive] {
      if (!alive.expired()) L::relaunch();
    });
    installMainMenu();
    if (m_statusBar && m_menus) m_statusBar->setMenu(m_menus->render(Menus::statusMenu()));
    L::applyAll();
  }
  for (auto& [id, c] : m_webs) {
    c->engine().sync();
    c->setZoom(m_prefs.zoom());
    c->setDeveloperExtras(m_prefs.developerMode());
  }
  if (m_mainWindow) m_mainWindow->applyWindowPrefs();
  if (m_statusBar) {
    m_statusBar->setVisible(m_prefs.menuBarIcon());
    m_statusBar->refresh();
  }
  updateDockBadge();
  registerPanicKeyIfChanged();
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

void AppDelegate::applyState() {
  const Cover cover = m_state.cover();
  if (m_state.clear() && (cover.kind == Cover::Kind::soft || cover.kind == Cover::Kind::panic ||
                          cover.kind == Cover::Kind::locked)) {
    m_state.clear = false;
  }
  for (auto& [id, c] : m_webs) c->engine().sync();
  if (m_mainWindow) m_mainWindow->syncCover(true);
  if (m_statusBar) m_statusBar->refresh();
  updateDockBadge();
  validateMenus();
}

void AppDelegate::applyAccounts() {
  refreshNumbersMenus();
  if (m_mainWindow) m_mainWindow->numbersChanged();
  if (m_statusBar) m_statusBar->refresh();
  validateMenus();
}

// ---- Rail buttons and commands --------------------------------------------------------

void AppDelegate::railTool(const std::string& tool) {
  if (blocked()) return;
  if (tool == "quvo") {
    m_state.clear = !m_state.clear();
  } else if (tool == "quvo-hold") {
    if (m_mainWindow) m_mainWindow->togglePopover();
  } else if (tool == "lock") {
    lockNow();
  } else if (tool == "settings") {
    openSettings();
  } else if (tool == "lang") {
    m_prefs.language = m_prefs.language() == "ar" ? "en" : "ar";
  } else if (tool == "dnd") {
    popUpDoNotDisturb();
  }
  // "chat" and "schedule" are the chat commands' (opening a chat by number, preparing a
  // reminder), which are not in this build yet.
}

void AppDelegate::coverNow() {
  const Cover cover = m_state.cover();
  if (cover.kind == Cover::Kind::soft || cover.kind == Cover::Kind::panic || cover.kind == Cover::Kind::locked) {
    if (m_guardian) m_guardian->reveal();
  } else {
    m_state.addSoft(SoftReason::manual);
  }
}

void AppDelegate::lockNow() {
  if (m_prefs.lockEnabled()) {
    if (m_guardian) m_guardian->lock();
  } else {
    openSettings();
  }
}

void AppDelegate::openSettings() {
  if (blocked()) {
    if (m_guardian) m_guardian->unlock([this] { openSettings(); });
    return;
  }
  // The settings window is not part of this build yet; the toolbar and quick controls
  // change the settings meanwhile.
}

void AppDelegate::showChatTools() {}

void AppDelegate::manageNumbers() { openSettings(); }

void AppDelegate::reloadNumber(const std::string& id) {
  if (blocked()) return;
  if (WebController* c = existingController(id)) {
    c->load();
  } else if (id == m_accounts.activeID()) {
    controller(m_accounts.active()).load();
  }
}

void AppDelegate::startFresh(const std::string& id) {
  if (blocked()) return;
  auto account = m_accounts.find(id);
  if (!account) return;
  Gtk::Window* parent = m_mainWindow ? &m_mainWindow->window() : nullptr;
  auto* dialog = new Gtk::MessageDialog(L::fill(L::t("Start “{}” fresh?"), {account->name}), false,
                                        Gtk::MESSAGE_WARNING, Gtk::BUTTONS_NONE, true);
  if (parent) dialog->set_transient_for(*parent);
  dialog->add_button(L::t("Start Fresh"), Gtk::RESPONSE_OK);
  dialog->add_button(L::t("Cancel"), Gtk::RESPONSE_CANCEL);
  Lifetime::Token alive = m_lifetime.token();
  const std::string name = account->name;
  dialog->signal_response().connect([this, alive, dialog, id, name](int response) {
    delete dialog;
    if (alive.expired() || response != Gtk::RESPONSE_OK) return;
    WebController& c = controller(*m_accounts.find(id));
    c.eraseAllData({});
    if (m_notifier) m_notifier->removeMessages(id);
    m_state.showToast(L::fill(L::t("{}: sign in again with the QR code"), {name}), "qr-code-symbolic");
  });
  dialog->show();
}

// Adding, renaming and removing numbers, diagnostics and erasing all data are the number
// and support commands, which are not in this build yet.
void AppDelegate::addNumber() {}
void AppDelegate::renameNumber(const std::string&) {}
void AppDelegate::removeNumber(const std::string&) {}
void AppDelegate::copyDiagnostics() {}
void AppDelegate::eraseData() {}

void AppDelegate::revealHiddenChats() {
  Lifetime::Token alive = m_lifetime.token();
  Auth::authenticate("show your hidden chats", [this, alive](bool ok) {
    if (alive.expired() || !ok) return;
    m_state.hiddenChatsRevealed = true;
  });
}

void AppDelegate::rehideHiddenChats() {
  if (m_state.hiddenChatsRevealed()) m_state.hiddenChatsRevealed = false;
}


// ---- Menus ----------------------------------------------------------------------------

void AppDelegate::installMainMenu() {
  if (!m_menus) {
    m_menus = std::make_unique<MenuActions>(
        m_application, [this](const MenuEntry& item) { perform(item); },
        [this](const MenuEntry& item) { return validate(item); });
  }
  m_menus->forgetMenus();
  m_application->set_menubar(m_menus->render(Menus::mainMenu()));
}

bool AppDelegate::refreshNumbersMenus() {
  if (!m_menus) return false;
  MenuSpec numbers;
  Menus::populateNumbers(numbers, true, true);
  const bool primary = m_menus->refill(Menus::kNumbersMenu, numbers);
  MenuSpec plain;
  Menus::populateNumbers(plain, false, true);
  return m_menus->refill(Menus::kStatusNumbersMenu, plain) || primary;
}

void AppDelegate::validateMenus() {
  if (!m_menus) return;
  // The unread counts in the numbers' titles and the quick replies change without an
  // apply of their own.
  bool refilled = refreshNumbersMenus();
  refilled = m_menus->refill(Menus::kQuickRepliesMenu, Menus::quickReplies()) || refilled;
  m_menus->validateAll();
  // Refilled items are built in English; they show in the interface language at once.
  if (refilled) L::applyAll();
}

MenuCheck AppDelegate::validate(const MenuEntry& item) const {
  if (item.action == "toggleContinuousSpellChecking") {
    MenuCheck check;
    check.state = m_spellChecking ? MenuCheck::State::on : MenuCheck::State::off;
    return check;
  }
  return MenuValidation::validate(item, m_state, m_prefs, m_accounts, m_clock.now());
}

void AppDelegate::perform(const MenuEntry& item) {
  if (!item.toController) {
    performStandard(item.action);
    return;
  }
  const std::string& a = item.action;
  const int tag = item.tag.value_or(0);
  if (a == "showAbout") showAbout();
  else if (a == "openSettings") openSettings();
  else if (a == "showMainWindow") showMainWindow();
  else if (a == "togglePrivacy") togglePrivacy();
  else if (a == "toggleClear") toggleClear();
  else if (a == "toggleOpenChat") toggleOpenChat();
  else if (a == "applyPreset") applyPreset(item.represented);
  else if (a == "toggleCategory") toggleCategory(item.tag);
  else if (a == "toggleHover") toggleHover();
  else if (a == "toggleFloatingEye") toggleFloatingEye();
  else if (a == "toggleOnTop") toggleOnTop();
  else if (a == "toggleCaptureProtection") toggleCaptureProtection();
  else if (a == "coverNow") coverNow();
  else if (a == "lockNow") lockNow();
  else if (a == "reloadPage") reloadPage();
  else if (a == "zoomIn") zoomIn();
  else if (a == "zoomOut") zoomOut();
  else if (a == "actualSize") actualSize();
  else if (a == "pauseNotifications") pauseNotifications(tag);
  else if (a == "doNotDisturb") {
    // Until tomorrow morning counts from the moment it is chosen.
    doNotDisturb(item.variant == "tomorrow"
                     ? std::max(1, static_cast<int>(std::floor(Menus::minutesUntilTomorrowMorning())))
                     : tag);
  } else if (a == "selectNumber") selectNumber(item.represented);
  else if (a == "toggleHiddenChats") toggleHiddenChats();
  else if (a == "addNumber") addNumber();
  else if (a == "renameCurrentNumber") renameNumber(m_accounts.activeID());
  else if (a == "reloadCurrentNumber") reloadNumber(m_accounts.activeID());
  else if (a == "startCurrentFresh") startFresh(m_accounts.activeID());
  else if (a == "removeCurrentNumber") removeNumber(m_accounts.activeID());
  else if (a == "manageNumbers") manageNumbers();
  else if (a == "copyDiagnostics") copyDiagnostics();
  else if (a == "eraseData") eraseData();
  else if (a == "openWhatsAppHelp") openWhatsAppHelp();
  // "newChatWithNumber", "scheduleMessage", "insertQuickReply", "editQuickReplies" and
  // "hideThisChat" are the chat and hidden-chat commands, which are not in this build yet:
  // their items are there and validated, and do nothing.
}

void AppDelegate::performStandard(const std::string& action) {
  Gtk::Window* window = m_application->get_active_window();
  if (!window && m_mainWindow) window = &m_mainWindow->window();
  if (EditCommands::isEditCommand(action)) {
    EditCommands::perform(window, action);
  } else if (action == "hide") {
    hideApp();
  } else if (action == "terminate") {
    m_application->quit();
  } else if (action == "performMiniaturize") {
    if (window) window->iconify();
  } else if (action == "performZoom") {
    if (window) window->is_maximized() ? window->unmaximize() : window->maximize();
  } else if (action == "toggleFullScreen") {
    if (!window || !window->get_window()) return;
    if (window->get_window()->get_state() & Gdk::WINDOW_STATE_FULLSCREEN) {
      window->unfullscreen();
    } else {
      window->fullscreen();
    }
  } else if (action == "arrangeInFront") {
    for (Gtk::Window* w : m_application->get_windows()) {
      if (w->get_visible()) w->present();
    }
  } else if (action == "toggleContinuousSpellChecking") {
    setSpellChecking(!m_spellChecking);
  }
}

void AppDelegate::setSpellChecking(bool on) {
  m_spellChecking = on;
  const std::vector<std::string> languages =
      m_prefs.language() == "ar" ? std::vector<std::string>{"ar", "en_US"} : std::vector<std::string>{"en_US"};
  for (auto& [id, c] : m_webs) c->setSpellChecking(on, languages);
  validateMenus();
}

// ---- Privacy, view and page commands --------------------------------------------------

void AppDelegate::togglePrivacy() { m_privacy->togglePrivacy(); }
void AppDelegate::toggleClear() { m_privacy->toggleClear(); }
void AppDelegate::applyPreset(const std::optional<std::string>& name) { m_privacy->applyPreset(name); }
void AppDelegate::toggleCategory(std::optional<int> position) { m_privacy->toggleCategory(position); }
void AppDelegate::toggleHover() { m_privacy->toggleHover(); }
void AppDelegate::toggleFloatingEye() { m_privacy->toggleFloatingEye(); }
void AppDelegate::toggleOnTop() { m_privacy->toggleOnTop(); }
void AppDelegate::toggleCaptureProtection() { m_privacy->toggleCaptureProtection(); }
void AppDelegate::zoomIn() { m_privacy->zoomIn(); }
void AppDelegate::zoomOut() { m_privacy->zoomOut(); }
void AppDelegate::actualSize() { m_privacy->actualSize(); }
void AppDelegate::pauseNotifications(int minutes) { m_privacy->pauseNotifications(minutes); }

void AppDelegate::toggleOpenChat() {
  if (blocked()) return;
  // Hiding the open chat is the page tools' work; without them the eye stands in.
  toggleClear();
}

void AppDelegate::reloadPage() { controller(m_accounts.active()).reload(); }

void AppDelegate::doNotDisturb(int minutes) {
  if (minutes == 0) {
    setDND(std::nullopt);
  } else if (minutes < 0) {
    setDND(static_cast<double>(INT_MAX));
  } else {
    setDND(minutes);
  }
}

void AppDelegate::selectNumber(const std::optional<std::string>& id) {
  if (blocked() || !id) return;
  showMainWindow();
  switchNumber(*id, true);
}

void AppDelegate::toggleHiddenChats() {
  if (m_state.hiddenChatsRevealed()) {
    rehideHiddenChats();
  } else {
    revealHiddenChats();
  }
}

void AppDelegate::showAbout() {
  auto* about = new Gtk::AboutDialog();
  about->set_program_name(L::t("Quvo"));
  about->set_version(QUVO_VERSION);
  about->set_logo_icon_name(QUVO_APP_ID);
  const std::string host = WebClient::host();
  about->set_comments(L::t("A privacy-first computer app for WhatsApp Web.\nYour chats go only to " + host +
                           ", never to TOLMAR."));
  if (m_mainWindow && m_mainWindow->window().get_visible()) about->set_transient_for(m_mainWindow->window());
  about->signal_response().connect([about](int) { delete about; });
  about->show();
  if (!m_backgroundTest) about->present();
}

void AppDelegate::openWhatsAppHelp() {
  try {
    Gio::AppInfo::launch_default_for_uri(kHelpAddress);
  } catch (const Glib::Error& error) {
    Log::line("Quvo: the help pages could not be opened: " + std::string(error.what()));
  }
}

void AppDelegate::popUpDoNotDisturb() {
  if (!m_menus) return;
  const MenuEntry dnd = Menus::dndItem();
  if (!dnd.hasSubmenu) return;
  m_popup = std::make_unique<Gtk::Menu>(m_menus->render(dnd.submenu));
  m_popup->insert_action_group("app", m_application);
  m_menus->validateAll();
  // The page's button reaches Quvo as a script message, with no GTK event to place the
  // menu by: it opens where the pointer is over the window.
  Glib::RefPtr<Gdk::Window> window = m_mainWindow ? m_mainWindow->window().get_window() : Glib::RefPtr<Gdk::Window>();
  if (!window) {
    m_popup->popup_at_pointer(nullptr);
    return;
  }
  m_popup->attach_to_widget(m_mainWindow->window());
  int x = 0, y = 0;
  Gdk::ModifierType mask;
  if (auto seat = window->get_display()->get_default_seat()) {
    if (auto pointer = seat->get_pointer()) window->get_device_position(pointer, x, y, mask);
  }
  m_popup->popup_at_rect(window, Gdk::Rectangle(x, y, 1, 1), Gdk::GRAVITY_NORTH_WEST, Gdk::GRAVITY_NORTH_WEST,
                         nullptr);
}

}  // namespace quvo
