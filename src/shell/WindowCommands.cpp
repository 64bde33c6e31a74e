#include "shell/WindowCommands.h"

#include "model/AppState.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "platform/Log.h"
#include "shell/EditCommands.h"
#include "shell/MainWindowController.h"
#include "shell/Pages.h"
#include "shield/BrandFont.h"
#include "shield/Guardian.h"
#include "web/WebClient.h"
#include "web/WebController.h"

namespace quvo {

namespace {
// Where "WhatsApp Help Center" leads: the messaging service's own help site.
constexpr const char* kHelpAddress = "https://faq.whatsapp.com/";
constexpr double kCreditsSize = 11;

// The label inside `widget` that shows `text`, or null; the dialog's own parts included.
GtkLabel* findLabel(GtkWidget* widget, const std::string& text) {
  if (GTK_IS_LABEL(widget) && text == gtk_label_get_text(GTK_LABEL(widget))) return GTK_LABEL(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  struct Search {
    const std::string& text;
    GtkLabel* found = nullptr;
  } search{text};
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        auto* s = static_cast<Search*>(data);
        if (!s->found) s->found = findLabel(child, s->text);
      },
      &search);
  return search.found;
}
}  // namespace

WindowCommands::WindowCommands(Glib::RefPtr<Gtk::Application> application, const Preferences& prefs,
                               const AppState& state, Pages& pages, MainWindowController& mainWindow,
                               Guardian& guardian, bool backgroundTest, CommandTable& commands)
    : m_application(std::move(application)),
      m_prefs(prefs),
      m_state(state),
      m_pages(pages),
      m_mainWindow(mainWindow),
      m_guardian(guardian),
      m_backgroundTest(backgroundTest) {
  registerCommands(commands);
}

void WindowCommands::registerCommands(CommandTable& commands) {
  auto add = [this, &commands](Command command, CommandTable::Run run, CommandTable::Check check = {}) {
    m_registrations.push_back(commands.add(command, std::move(run), std::move(check)));
  };
  add(Command::showMainWindow, [this](const CommandArgs&) { showMainWindow(); });
  add(Command::openSettings, [this](const CommandArgs& args) {
    std::optional<SettingsWindow::Tab> tab;
    if (args.tag && *args.tag >= 0 && *args.tag < SettingsWindow::kTabCount) {
      tab = static_cast<SettingsWindow::Tab>(*args.tag);
    }
    openSettings(tab);
  });
  add(Command::showAbout, [this](const CommandArgs&) { showAbout(); });
  add(Command::openWhatsAppHelp, [this](const CommandArgs&) { openHelp(); });
  add(Command::hide, [this](const CommandArgs&) { hideApp(); });
  add(Command::toggleQuickControls, [this](const CommandArgs&) { m_mainWindow.togglePopover(); });
  for (Command command : {Command::performMiniaturize, Command::performZoom, Command::toggleFullScreen,
                          Command::arrangeInFront, Command::undo, Command::redo, Command::cut, Command::copy,
                          Command::paste, Command::pasteAsPlainText, Command::deleteSelection, Command::selectAll}) {
    add(command, [this, command](const CommandArgs&) { runStandard(command); });
  }
  add(Command::toggleContinuousSpellChecking, [this](const CommandArgs&) { setSpellChecking(!m_spellChecking); },
      [this](const CommandArgs&) {
        return CommandCheck{true, m_spellChecking ? CommandCheck::State::on : CommandCheck::State::off, {}};
      });
}

Gtk::Window* WindowCommands::target() {
  Gtk::Window* window = m_application->get_active_window();
  return window ? window : &m_mainWindow.window();
}

void WindowCommands::runStandard(Command command) {
  Gtk::Window* window = target();
  const std::string name = toString(command);
  if (EditCommands::isEditCommand(name)) {
    EditCommands::perform(window, name);
    return;
  }
  switch (command) {
    case Command::performMiniaturize:
      window->iconify();
      break;
    case Command::performZoom:
      window->is_maximized() ? window->unmaximize() : window->maximize();
      break;
    case Command::toggleFullScreen:
      if (!window->get_window()) return;
      if (window->get_window()->get_state() & Gdk::WINDOW_STATE_FULLSCREEN) {
        window->unfullscreen();
      } else {
        window->fullscreen();
      }
      break;
    case Command::arrangeInFront:
      for (Gtk::Window* w : m_application->get_windows()) {
        if (w->get_visible()) w->present();
      }
      break;
    default:
      break;
  }
}

void WindowCommands::showMainWindow() {
  unhideApp();
  if (m_backgroundTest) {
    m_mainWindow.window().show();
  } else {
    m_mainWindow.window().present();
  }
}

void WindowCommands::activateApp() {
  if (!m_backgroundTest) m_mainWindow.window().present();
}

void WindowCommands::hideApp() {
  m_appHidden = true;
  for (Gtk::Window* window : m_application->get_windows()) window->hide();
}

void WindowCommands::unhideApp() {
  if (!m_appHidden) return;
  m_appHidden = false;
  m_mainWindow.window().show();
}

bool WindowCommands::mainWindowShown() const {
  auto& window = const_cast<MainWindowController&>(m_mainWindow).window();
  if (!window.get_visible()) return false;
  auto gdk = window.get_window();
  return !(gdk && (gdk->get_state() & Gdk::WINDOW_STATE_ICONIFIED));
}

void WindowCommands::presentMainWindow() {
  unhideApp();
  m_mainWindow.window().present();
}

GtkWindow* WindowCommands::confirmationParent() {
  if (m_settings && m_settings->get_visible() && m_settings->is_active()) return GTK_WINDOW(m_settings->gobj());
  return GTK_WINDOW(m_mainWindow.window().gobj());
}

void WindowCommands::openSettings(std::optional<SettingsWindow::Tab> tab) {
  if (m_state.blocked()) {
    m_guardian.unlock([this, tab] { openSettings(tab); });
    return;
  }
  if (!m_settings) {
    if (!m_settingsFactory) return;
    m_settings = m_settingsFactory();
    if (!m_settings) return;
    // Joined for good, as the main window is: a window added with add_window() leaves the
    // application when it is hidden, and this one is hidden and shown again behind every lock.
    m_settings->set_application(m_application);
  }
  unhideApp();
  if (tab) m_settings->select(*tab);
  m_settings->open(!m_backgroundTest);
}

void WindowCommands::setSpellChecking(bool on) {
  m_spellChecking = on;
  const std::vector<std::string> languages =
      m_prefs.language() == "ar" ? std::vector<std::string>{"ar", "en_US"} : std::vector<std::string>{"en_US"};
  for (auto& [id, c] : m_pages.all()) c->setSpellChecking(on, languages);
}

void WindowCommands::showAbout() {
  auto* about = new Gtk::AboutDialog();
  about->set_program_name(L::t("Quvo"));
  about->set_version(QUVO_VERSION);
  about->set_logo_icon_name(QUVO_APP_ID);
  const std::string host = WebClient::host();
  const std::string credits =
      L::t("A privacy-first computer app for WhatsApp Web.\nYour chats go only to " + host + ", never to TOLMAR.");
  about->set_comments(credits);
  // The credits are small print: the brand type at 11, in the secondary text colour.
  if (GtkLabel* found = findLabel(GTK_WIDGET(about->gobj()), credits)) {
    Gtk::Label* label = Glib::wrap(found);
    BrandFont::apply(*label, BrandFont::brand(kCreditsSize, BrandFont::Weight::regular));
    label->get_style_context()->add_class("dim-label");
  }
  if (m_mainWindow.window().get_visible()) about->set_transient_for(m_mainWindow.window());
  about->signal_response().connect([about](int) { delete about; });
  about->show();
  if (!m_backgroundTest) about->present();
}

void WindowCommands::openHelp() {
  try {
    Gio::AppInfo::launch_default_for_uri(kHelpAddress);
  } catch (const Glib::Error& error) {
    Log::line("Quvo: the help pages could not be opened: " + std::string(error.what()));
  }
}

}  // namespace quvo
