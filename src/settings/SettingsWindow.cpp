/*
 * Builds the tabbed settings window and decides when it may be seen. A tab button, a keyboard
 * shortcut or the constructor ends up in select(), which keeps the remembered tab, the active
 * button, the visible pane and the window title in step. Opening, closing and changes of the lock
 * or panic state work on one shared wish, m_wanted, which followBlocked() weighs against the
 * blocked state before it shows or hides anything. A language change reruns relabel() on the tabs
 * and the title, while the panes stay as built.
 */
#include "settings/SettingsWindow.h"

#include "model/AppState.h"
#include "settings/AppearanceSettings.h"
#include "settings/ChatToolsSettings.h"
#include "settings/GeneralSettings.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "platform/SelfTranslating.h"
#include "settings/NotificationSettings.h"
#include "settings/NumbersSettings.h"
#include "settings/PaneForm.h"
#include "settings/PrivacySettings.h"
#include "settings/ToolbarItems.h"
#include "tools/R7Sounds.h"

namespace quvo {

namespace {

// Holds the untranslated title, which is passed through L::t at each use, so a language change
// needs no new table.
struct TabLook {
  const char* title;
  const char* icon;
};

// Quvo's own eye for Privacy (the symbol the toolbar shows), the icon theme's elsewhere.
constexpr std::array<TabLook, SettingsWindow::kTabCount> kTabLooks = {{
    {"Privacy", "quvo-eye-slash-symbolic"},
    {"Shield & Lock", "security-high-symbolic"},
    {"Appearance", "applications-graphics-symbolic"},
    {"Chat Tools", "applications-utilities-symbolic"},
    {"Numbers", "system-users-symbolic"},
    {"Notifications", "preferences-system-notifications-symbolic"},
    {"General", "emblem-system-symbolic"},
}};

// The key as typed, or as it lies on the first keyboard layout: with an Arabic layout Ctrl+W
// and Alt+1 still work from the same keys.
bool isKey(const GdkEventKey& event, std::initializer_list<guint> wanted) {
  // Compares in lower case, so Caps Lock does not matter; the wanted keys must therefore be given
  // in lower case.
  auto matches = [&](guint keyval) {
    const guint lower = gdk_keyval_to_lower(keyval);
    for (guint w : wanted) {
      if (lower == w) return true;
    }
    return false;
  };
  if (matches(event.keyval)) return true;
  guint base = 0;
  // Second try: the same physical key and modifiers are translated again with layout group 0. With
  // an Arabic layout active, the W key yields an Arabic letter first and w here, if the first
  // layout is Latin.
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
  if (gdk_keymap_translate_keyboard_state(keymap, event.hardware_keycode, static_cast<GdkModifierType>(event.state),
                                          0, &base, nullptr, nullptr, nullptr)) {
    return matches(base);
  }
  return false;
}

}  // namespace

// The tab's value is the index into kTabLooks, so both must keep the same order; at() throws for a
// value outside the table.
const char* SettingsWindow::title(Tab tab) { return kTabLooks.at(static_cast<size_t>(tab)).title; }
const char* SettingsWindow::icon(Tab tab) { return kTabLooks.at(static_cast<size_t>(tab)).icon; }

SettingsWindow::SettingsWindow(const AppServices& services, const DesktopServices& desktop) : m_services(services) {
  PaneForm::ensureStyle();
  get_style_context()->add_class("quvo-settings");
  set_resizable(false);
  set_position(Gtk::WIN_POS_CENTER);
  // Centred once; later openings keep the place the user left it at.
  signal_map().connect_notify([this] { set_position(Gtk::WIN_POS_NONE); });
  set_type_hint(Gdk::WINDOW_TYPE_HINT_DIALOG);
  // The window and everything in it set their own texts through L::t.
  markSelfTranslating(G_OBJECT(gobj()));

  m_header.set_show_close_button(true);
  m_switcher.set_halign(Gtk::ALIGN_CENTER);
  m_header.set_custom_title(m_switcher);
  set_titlebar(m_header);

  m_stack.set_size_request(kWidth, kHeight);
  m_stack.set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);
  // Both directions homogeneous: the stack asks for the size of its largest pane, so the window
  // does not change size from tab to tab.
  m_stack.set_hhomogeneous(true);
  m_stack.set_vhomogeneous(true);
  Gtk::Window::add(m_stack);

  // The panes are managed: the container each is packed into destroys it, and the pointers kept
  // here own nothing.
  m_privacy = Gtk::make_managed<PrivacySettings>(services.prefs);
  m_notifications = Gtk::make_managed<NotificationSettings>(services.prefs, services.clock, desktop.sounds);
  m_appearance = Gtk::make_managed<AppearanceSettings>(services.prefs, services.clock, desktop.panels);
  m_appearanceSlot.pack_start(*m_appearance, Gtk::PACK_EXPAND_WIDGET);
  m_general = Gtk::make_managed<GeneralSettings>(services.prefs, services.commands,
                                                 LoginItem::forThisProgram(QUVO_APP_ID), desktop.panels);
  m_generalSlot.pack_start(*m_general, Gtk::PACK_EXPAND_WIDGET);
  // The order of these calls is the order of the buttons on screen. It has to follow the Tab
  // values, because Ctrl+Page Down and Alt+number step through those.
  addPane(Tab::privacy, *m_privacy);
  addPane(Tab::shieldAndLock, m_shieldSlot);
  addPane(Tab::appearance, m_appearanceSlot);
  m_chatTools = Gtk::make_managed<ChatToolsSettings>(services.prefs, services.ui, services.state, services.accounts,
                                                     services.clock, services.commands, desktop.auth);
  m_chatToolsSlot.pack_start(*m_chatTools, Gtk::PACK_EXPAND_WIDGET);
  addPane(Tab::chatTools, m_chatToolsSlot);
  m_numbers = Gtk::make_managed<NumbersSettings>(services.prefs, services.accounts, services.state, services.commands);
  m_numbersSlot.pack_start(*m_numbers, Gtk::PACK_EXPAND_WIDGET);
  addPane(Tab::numbers, m_numbersSlot);
  addPane(Tab::notifications, *m_notifications);
  addPane(Tab::general, m_generalSlot);

  // Must come before select(): a GtkStack ignores a request to show a child that is not itself
  // visible. The window stays hidden, as only its contents are shown here.
  m_stack.show_all();
  m_switcher.show_all();
  m_header.show_all();
  select(Tab::privacy);
  relabel();
  // The direction of the language the window was made in, for its whole life.
  ToolbarItems::applyDirection(*this, PaneForm::directionFor(services.prefs.language()));

  m_languageWatch = services.prefs.language.signalChanged().connect([this] {
    // After L::t follows the new language, which happens on the same change.
    Glib::signal_idle().connect_once(sigc::mem_fun(*this, &SettingsWindow::relabel), Glib::PRIORITY_HIGH_IDLE);
  });
  m_lockWatch = services.state.locked.signalChanged().connect([this] { followBlocked(); });
  m_panicWatch = services.state.panic.signalChanged().connect([this] { followBlocked(); });
  // A window made while the state is already blocked gets no change signal for it, so the
  // sensitivity is brought in line once here.
  followBlocked();
}

// The watches are lambdas holding a plain this, which sigc cannot drop by itself; left connected,
// a later change would call into a destroyed window.
SettingsWindow::~SettingsWindow() {
  m_lockWatch.disconnect();
  m_panicWatch.disconnect();
  m_languageWatch.disconnect();
}

void SettingsWindow::addPane(Tab tab, Gtk::Widget& pane) {
  const size_t index = static_cast<size_t>(tab);
  TabParts& parts = m_tabs.at(index);
  parts.button.set_group(m_group);
  parts.button.set_mode(false);  // a tab, not a round radio mark
  parts.button.set_relief(Gtk::RELIEF_NONE);
  parts.button.set_focus_on_click(false);
  parts.button.get_style_context()->add_class("quvo-settings-tab");
  parts.image.set_from_icon_name(kTabLooks[index].icon, Gtk::ICON_SIZE_LARGE_TOOLBAR);
  parts.image.set_pixel_size(20);
  parts.column.pack_start(parts.image, Gtk::PACK_SHRINK);
  parts.column.pack_start(parts.label, Gtk::PACK_SHRINK);
  parts.button.add(parts.column);
  // Toggled fires for the button being left as well as for the one being chosen; only the active
  // one may select.
  parts.button.signal_toggled().connect([this, tab] {
    if (m_tabs.at(static_cast<size_t>(tab)).button.get_active()) select(tab);
  });
  m_switcher.pack_start(parts.button, Gtk::PACK_SHRINK);
  m_stack.add(pane, std::string("tab") + std::to_string(index));
}

// The name must be built as in addPane. A tab that was never added gives a null child, which is
// dereferenced here.
Gtk::Widget& SettingsWindow::pane(Tab tab) {
  return *m_stack.get_child_by_name(std::string("tab") + std::to_string(static_cast<int>(tab)));
}

// Activating the button fires its toggled handler, which calls select() again for the same tab.
// That inner call finds the button active, so the recursion ends after one step.
void SettingsWindow::select(Tab tab) {
  m_selected = tab;
  Gtk::RadioButton& button = tabButton(tab);
  if (!button.get_active()) button.set_active(true);
  m_stack.set_visible_child(pane(tab));
  set_title(L::t(title(tab)));
}

void SettingsWindow::relabel() {
  for (size_t i = 0; i < m_tabs.size(); ++i) {
    const std::string text = L::t(kTabLooks[i].title);
    ToolbarItems::setText(m_tabs[i].label, text);
    ToolbarItems::setAccessible(m_tabs[i].button, text, "");
    ToolbarItems::setTooltip(m_tabs[i].button, text);
  }
  set_title(L::t(title(m_selected)));
}

// The wish is stored even while blocked: the window then appears once the block ends, raised or
// not as asked here.
void SettingsWindow::open(bool raise) {
  m_wanted = true;
  m_raise = raise;
  followBlocked();
}

bool SettingsWindow::on_delete_event(GdkEventAny*) {
  // Closing keeps the window, its pane and every pane's state for the next opening.
  m_wanted = false;
  hide();
  // True stops GTK's default handling, which would destroy the window.
  return true;
}

bool SettingsWindow::windowKey(const GdkEventKey& event) {
  // Drops Caps Lock, Num Lock and the like, so the comparisons below are exact: Ctrl+Shift+W does
  // not count as Ctrl+W.
  const guint mods = event.state & gtk_accelerator_get_default_mod_mask();
  if (mods == GDK_CONTROL_MASK && isKey(event, {GDK_KEY_w})) {
    close();
    return true;
  }
  if (mods == GDK_CONTROL_MASK && isKey(event, {GDK_KEY_Page_Down, GDK_KEY_KP_Page_Down, GDK_KEY_Page_Up,
                                                GDK_KEY_KP_Page_Up})) {
    const bool next = isKey(event, {GDK_KEY_Page_Down, GDK_KEY_KP_Page_Down});
    // Going back adds kTabCount - 1 because a negative left side would give a negative remainder.
    // With seven tabs, back from 0 is (0 + 6) % 7 = 6, and forward from 6 is 7 % 7 = 0.
    const int index = (static_cast<int>(m_selected) + (next ? 1 : kTabCount - 1)) % kTabCount;
    select(static_cast<Tab>(index));
    return true;
  }
  if (mods == GDK_MOD1_MASK) {
    for (int i = 0; i < kTabCount; ++i) {
      // Tab 0 answers to 1, on the main row or the keypad. The key values run on from 1 to 9, so
      // this covers nine tabs at most.
      if (isKey(event, {static_cast<guint>(GDK_KEY_1 + i), static_cast<guint>(GDK_KEY_KP_1 + i)})) {
        select(static_cast<Tab>(i));
        return true;
      }
    }
  }
  return false;
}

bool SettingsWindow::on_key_press_event(GdkEventKey* event) {
  // Before the focused control: an editor would take Ctrl+Page Up as a cursor move.
  if (windowKey(*event)) return true;
  if (Gtk::Window::on_key_press_event(event)) return true;
  // Escape closes the window unless the control with the focus wanted it.
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  if (event->keyval == GDK_KEY_Escape && mods == 0) {
    close();
    return true;
  }
  return false;
}

// Being blocked hides the window but leaves m_wanted alone, so the call made when the block ends
// brings it back. After the user has closed it, m_wanted is false and it stays hidden.
void SettingsWindow::followBlocked() {
  const bool blocked = m_services.state.blocked();
  // Nothing behind the cover may be changed: out of sight and out of reach.
  if (get_sensitive() == blocked) set_sensitive(!blocked);
  if (blocked || !m_wanted) {
    if (get_visible()) hide();
    return;
  }
  if (m_raise) {
    present();
  } else {
    show();
  }
}

}  // namespace quvo
