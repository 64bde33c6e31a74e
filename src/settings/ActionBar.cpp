/*
 * Builds a strip of three icon-only buttons that hand commands to the command table instead of
 * acting themselves. A click goes through IconButton::on_clicked to the stored action and on to
 * ActionBar::run, which drops the command while the app state disables the bar. The refresher
 * watches the preferences and the state, and refresh works out the lock button's face and the
 * bar's sensitivity anew from both.
 */
#include "settings/ActionBar.h"

#include "model/AppState.h"
#include "model/L.h"
#include "model/Preferences.h"

namespace quvo {

using namespace ToolbarItems;

// ---- IconButton -------------------------------------------------------------------------

IconButton::IconButton(std::string symbol, std::string help, std::function<void()> action)
    : m_action(std::move(action)) {
  get_style_context()->add_class("quvo-icon");
  set_relief(Gtk::RELIEF_NONE);
  keepKeyboardOff(*this);
  set_valign(Gtk::ALIGN_CENTER);
  add(m_symbol);
  m_symbol.show();
  set(symbol, help);
}

void IconButton::set(const std::string& symbol, const std::string& help) {
  m_symbolName = symbol;
  m_help = help;
  setSymbol(m_symbol, symbol, 14);
  setTooltip(*this, help);
  setAccessible(*this, help, "");
}

void IconButton::on_clicked() {
  // "clicked" can also be emitted from code on an insensitive button, so the state is checked here
  // as well.
  if (!is_sensitive()) return;
  if (m_action) m_action();
}

// ---- ActionBar --------------------------------------------------------------------------

ActionBar::ActionBar(AppState& state, Preferences& prefs, CommandTable& commands)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 2), m_state(state), m_prefs(prefs), m_commands(commands) {
  ensureStyle();
  get_style_context()->add_class("quvo-bar");
  set_valign(Gtk::ALIGN_CENTER);
  set_halign(Gtk::ALIGN_CENTER);

  m_chatTools = Gtk::make_managed<IconButton>(
      "ellipsis.bubble", L::t("Chat tools: hide this chat, quick replies, schedule, Do Not Disturb…"),
      [this] { run(Command::showChatTools); });
  // The controller lifts a soft cover (or panic or lock) and otherwise covers the window.
  m_cover = Gtk::make_managed<IconButton>("eye.slash", L::t("Cover the whole window now (Shift+Ctrl+H)"),
                                          [this] { run(Command::coverNow); });
  // With App Lock off the controller opens the Shield & Lock settings instead of locking.
  m_lock = Gtk::make_managed<IconButton>("lock.fill", "", [this] { run(Command::lockNow); });
  for (IconButton* button : {m_chatTools, m_cover, m_lock}) {
    pack_start(*button, Gtk::PACK_SHRINK);
    button->show();
  }
  m_chatTools->set_name("chatTools");
  m_cover->set_name("cover");
  m_lock->set_name("lock");

  // The lock button was made with an empty help text; this first refresh gives it its tooltip and
  // the symbol that fits the setting.
  refresh();
  applyDirection(*this, interfaceDirection(m_prefs));
  m_refresher.watch(m_prefs);
  m_refresher.watch(m_state);
}

void ActionBar::refresh() {
  if (m_prefs.lockEnabled()) {
    m_lock->set("lock.fill", L::t("Lock Quvo (Ctrl+L)"));
  } else {
    m_lock->set("lock.open", L::t("Set up App Lock…"));
  }
  const bool enabled = !disabledBy(m_state);
  // get_sensitive is the bar's own flag, without its parents' state, so an insensitive parent does
  // not upset the comparison.
  if (get_sensitive() != enabled) set_sensitive(enabled);
}

void ActionBar::run(Command command) {
  // Asks the state itself, because the bar's sensitivity is only as fresh as the last refresh.
  if (disabledBy(m_state)) return;
  m_commands.run(command);
}

}  // namespace quvo
