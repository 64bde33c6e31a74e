#pragma once

#include "model/AppServices.h"
#include "settings/DesktopServices.h"

#include <gtkmm.h>

#include <array>
#include <optional>
#include <string>

namespace quvo {

class AppearanceSettings;
class ChatToolsSettings;
class GeneralSettings;
class NotificationSettings;
class NumbersSettings;
class PrivacySettings;

// The settings window: seven panes behind labelled tabs with symbols in the header bar.
// One per program, made on the first request to open the settings and kept until the
// program ends; closing it only hides it, with the selected pane and every pane's own state
// as they were. 640 x 600 of content, not resizable, centred once when made and never
// restored at the next start. Right to left exactly when the stored language is "ar", read
// once when the window is made; its texts follow a change of language without a rebuild.
//
// Keys as in other GTK windows with tabs: Escape and Ctrl+W close it, Ctrl+Page Down and
// Ctrl+Page Up go to the next and the previous tab (round the end), Alt+1 to Alt+7 to that
// tab.
//
// While Quvo is locked or in panic the window is hidden and insensitive, so nobody can change
// anything behind the cover; it comes back as it was once both are over.
class SettingsWindow : public Gtk::Window {
 public:
  // The panes, in tab order; other components open the window on one of them.
  enum class Tab { privacy, shieldAndLock, appearance, chatTools, numbers, notifications, general };
  static constexpr int kTabCount = 7;
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 600;

  // The panes ask the desktop through `desktop`: dialogs, the password, sound previews.
  SettingsWindow(const AppServices& services, const DesktopServices& desktop);
  ~SettingsWindow() override;

  // Shows the window on top (only shows it, without taking the focus, when `raise` is false).
  void open(bool raise);
  void select(Tab tab);
  Tab selected() const { return m_selected; }

  // English title of a tab, before L::t.
  static const char* title(Tab tab);
  // The icon of a tab, from the icon theme or Quvo's own symbols.
  static const char* icon(Tab tab);

  // Whether the window would be on screen were Quvo not locked or in panic.
  bool wanted() const { return m_wanted; }

  // The parts, for tests and for the panes still to come.
  Gtk::Stack& stack() { return m_stack; }
  Gtk::RadioButton& tabButton(Tab tab) { return m_tabs.at(static_cast<size_t>(tab)).button; }
  Gtk::Widget& pane(Tab tab);
  PrivacySettings& privacy() { return *m_privacy; }
  NotificationSettings& notifications() { return *m_notifications; }
  NumbersSettings& numbers() { return *m_numbers; }
  AppearanceSettings& appearance() { return *m_appearance; }
  GeneralSettings& general() { return *m_general; }
  ChatToolsSettings& chatTools() { return *m_chatTools; }

  // Where the Shield & Lock pane (ShieldSettings) goes: an empty box until it is built.
  Gtk::Box& shieldSlot() { return m_shieldSlot; }

 protected:
  bool on_delete_event(GdkEventAny* event) override;
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  struct TabParts {
    Gtk::RadioButton button;
    Gtk::Box column{Gtk::ORIENTATION_VERTICAL, 2};
    Gtk::Image image;
    Gtk::Label label;
  };

  void addPane(Tab tab, Gtk::Widget& pane);
  // The window's own keys; false for every other key.
  bool windowKey(const GdkEventKey& event);
  void relabel();
  void followBlocked();

  AppServices m_services;
  Tab m_selected = Tab::privacy;
  bool m_wanted = false;
  bool m_blockedNow = false;
  bool m_raise = true;

  Gtk::HeaderBar m_header;
  Gtk::Box m_switcher{Gtk::ORIENTATION_HORIZONTAL, 2};
  Gtk::RadioButtonGroup m_group;
  std::array<TabParts, kTabCount> m_tabs;
  Gtk::Stack m_stack;

  PrivacySettings* m_privacy = nullptr;
  // Tab 1: ShieldSettings (the Shield & Lock pane) goes into this box.
  Gtk::Box m_shieldSlot{Gtk::ORIENTATION_VERTICAL, 0};
  // Tabs 2, 3, 4 and 6: the Appearance, Chat Tools, Numbers and General panes go here.
  Gtk::Box m_appearanceSlot{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Box m_chatToolsSlot{Gtk::ORIENTATION_VERTICAL, 0};
  ChatToolsSettings* m_chatTools = nullptr;
  Gtk::Box m_numbersSlot{Gtk::ORIENTATION_VERTICAL, 0};
  NumbersSettings* m_numbers = nullptr;
  Gtk::Box m_generalSlot{Gtk::ORIENTATION_VERTICAL, 0};
  NotificationSettings* m_notifications = nullptr;
  AppearanceSettings* m_appearance = nullptr;
  GeneralSettings* m_general = nullptr;

  sigc::connection m_lockWatch;
  sigc::connection m_panicWatch;
  sigc::connection m_languageWatch;
};

}  // namespace quvo
