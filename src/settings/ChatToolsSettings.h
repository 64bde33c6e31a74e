#pragma once

#include "model/CommandTable.h"
#include "model/ScheduledMessage.h"
#include "platform/Lifetime.h"
#include "settings/PaneForm.h"

#include <gtkmm.h>

#include <optional>
#include <string>
#include <vector>

namespace quvo {

class Accounts;
class AppState;
class Clock;
class FeatureUI;
class Preferences;
namespace Auth {
class Gate;
}

// One quick reply of the Chat Tools pane: its shortcut hint, the editable text and removing
// it. The row stands for a position in the stored list, not for a
// text, and is kept while the list changes, so typing in it never loses the focus or the
// cursor.
class QuickReplyRow : public Gtk::Box {
 public:
  QuickReplyRow(Preferences& prefs, std::size_t position);

  // Puts the stored entry in place when it differs from what the field shows.
  void refresh();

  std::size_t position() const { return m_position; }
  Gtk::Label& hint() { return m_hint; }
  Gtk::Entry& entry() { return m_entry; }
  Gtk::Button& removeButton() { return m_remove; }

  // The hint before the field: the shortcut for the first nine, nothing after.
  static std::string hintText(std::size_t position);

 private:
  void write(const std::string& text);
  void remove();

  Preferences& m_prefs;
  std::size_t m_position;
  bool m_syncing = false;
  Gtk::Label m_hint;
  Gtk::Entry m_entry;
  Gtk::Button m_remove;
};

// One scheduled reminder in the list: clock, label and the recipient's number, text, time
// and sending number, "Open" once its reminder was posted, and the bin.
class ReminderRow : public Gtk::Box {
 public:
  ReminderRow(const ScheduledMessage& message, const std::string& from, CommandTable& commands,
              std::function<void(const std::string&)> remove);

  const std::string& id() const { return m_id; }
  Gtk::Image& symbol() { return m_symbol; }
  Gtk::Label& label() { return m_label; }
  // The number the reminder is for, beside a name the user gave it; hidden when the
  // label is that number already.
  Gtk::Label& phone() { return m_phone; }
  Gtk::Label& text() { return m_text; }
  Gtk::Label& when() { return m_when; }
  // Shown only once the reminder has been posted.
  Gtk::Button* openButton() { return m_open; }
  Gtk::Button& removeButton() { return m_remove; }

 private:
  std::string m_id;
  Gtk::Image m_symbol;
  Gtk::Box m_texts{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Box m_title{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Label m_label;
  Gtk::Label m_phone;
  Gtk::Label m_text;
  Gtk::Label m_when;
  Gtk::Button* m_open = nullptr;
  Gtk::Button m_remove;
  Gtk::Image m_bin;
};

// The settings window's Chat Tools pane: opening a chat by number, scheduled-message
// reminders, quick replies, hidden chats and Do Not Disturb. It keeps only the editor's
// texts; everything it changes lives in the settings, and what is more than a setting
// (opening a chat, a reminder or the hidden chats, Do Not Disturb) is a command of the
// command table, so the pane needs nothing of the application shell.
class ChatToolsSettings : public PaneForm {
 public:
  // Unhiding every hidden chat asks for the owner's password through `auth`, which must
  // outlive the pane.
  ChatToolsSettings(Preferences& prefs, FeatureUI& ui, AppState& state, Accounts& accounts, Clock& clock,
                    CommandTable& commands, Auth::Gate& auth);
  ~ChatToolsSettings() override;

  // Takes a phone number and a number's id handed over by the schedule-message command into
  // the editor and clears the hand-over; an id that names no number becomes the shown one.
  void applyPrefill();
  // Checks the editor and stores a new reminder; an error shows under the editor instead.
  void addScheduled();
  // " · from " and the reminder's number, or nothing while there is only one number.
  std::string fromLabel(const ScheduledMessage& message) const;

  // The editor's own values.
  const std::string& schedAccount() const { return m_schedAccount; }
  double schedDate() const { return m_schedDate; }
  void setSchedDate(double seconds);
  const std::optional<std::string>& schedError() const { return m_schedError; }

  // The parts, for tests and the pictures.
  Gtk::Entry& newChatEntry() { return m_newChat; }
  Gtk::Button& openChatButton() { return m_openChat; }
  Gtk::Label& newChatFooter() { return m_newChatSection->footer(); }
  std::vector<ReminderRow*> reminderRows() const { return m_reminderRows; }
  Gtk::Label& noReminders() { return m_noReminders; }
  Gtk::ComboBoxText& fromPicker() { return m_from; }
  Gtk::Widget& fromRow() { return *m_fromRow; }
  Gtk::Entry& schedPhoneEntry() { return m_schedPhone; }
  Gtk::Entry& schedLabelEntry() { return m_schedLabel; }
  Gtk::TextView& schedTextView() { return m_schedText; }
  Gtk::Box& sendAtFields() { return m_whenBox; }
  Gtk::Label& schedErrorLabel() { return m_error; }
  Gtk::Button& scheduleButton() { return m_schedule; }
  std::vector<QuickReplyRow*> replyRows() const { return m_replyRows; }
  Gtk::Entry& newReplyEntry() { return m_newReply; }
  Gtk::Button& addReplyButton() { return m_addReply; }
  Gtk::Label& hiddenCount() { return m_hiddenCount; }
  Gtk::Button& showHiddenButton() { return m_showHidden; }
  Gtk::Button& unhideAllButton() { return m_unhideAll; }
  Gtk::Label& dndStatus() { return m_dndStatus; }
  Gtk::MenuButton& dndMenuButton() { return m_dndOn; }
  Gtk::Menu& dndMenu() { return m_dndMenu; }
  Gtk::Button& dndOffButton() { return m_dndOff; }

  // The date and time a reminder fires at, as the list shows it (the user's locale).
  static std::string timeText(double seconds);

 protected:
  void on_map() override;

 private:
  void buildNewChat();
  void buildScheduled();
  void buildReplies();
  void buildHidden();
  void buildDnd();
  void update();
  void updateReminders();
  void updateReplies();
  void updateFrom();
  void showSchedDate();
  void readSchedDate();
  void openChat();
  void addReply();
  void unhideAll();
  std::string schedText() const;

  Preferences& m_prefs;
  FeatureUI& m_ui;
  AppState& m_state;
  Accounts& m_accounts;
  Clock& m_clock;
  CommandTable& m_commands;
  Auth::Gate& m_auth;

  // The editor (view state): it stands while the window lives.
  std::string m_schedAccount;
  double m_schedDate = 0;
  std::optional<std::string> m_schedError;
  bool m_syncing = false;

  PaneSection* m_newChatSection = nullptr;
  Gtk::Box m_newChatRow{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Entry m_newChat;
  Gtk::Button m_openChat;

  Gtk::Label m_noReminders;
  Gtk::Box m_reminderBox{Gtk::ORIENTATION_VERTICAL, 0};
  std::vector<ReminderRow*> m_reminderRows;
  std::optional<std::vector<ScheduledMessage>> m_shownReminders;
  std::vector<std::string> m_shownFromNames;
  std::vector<std::string> m_reminderFrom;
  LabelledRow* m_fromRow = nullptr;
  Gtk::ComboBoxText m_from;
  std::vector<std::string> m_fromIDs;
  Gtk::Entry m_schedPhone;
  Gtk::Entry m_schedLabel;
  Gtk::ScrolledWindow m_schedTextScroll;
  Gtk::TextView m_schedText;
  Gtk::Box m_whenBox{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::MenuButton m_day;
  Gtk::Popover m_dayPopover;
  Gtk::Calendar m_calendar;
  Gtk::SpinButton m_hour;
  Gtk::SpinButton m_minute;
  // Spaced as the labelled rows above it, so the error starts where their fields do.
  Gtk::Box m_scheduleRow{Gtk::ORIENTATION_HORIZONTAL, 10};
  // The editor's labels share one width, so its fields and its error start on one line.
  Glib::RefPtr<Gtk::SizeGroup> m_schedTitles;
  Gtk::Label m_errorIndent;
  Gtk::Label m_error;
  Gtk::Button m_schedule;

  Gtk::Box m_replyBox{Gtk::ORIENTATION_VERTICAL, 0};
  std::vector<QuickReplyRow*> m_replyRows;
  Gtk::Box m_newReplyRow{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Entry m_newReply;
  Gtk::Button m_addReply;

  Gtk::Label m_hiddenCount;
  Gtk::Box m_hiddenButtons{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Button m_showHidden;
  Gtk::Button m_unhideAll;

  Gtk::Label m_dndStatus;
  Gtk::Box m_dndButtons{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::MenuButton m_dndOn;
  Gtk::Menu m_dndMenu;
  Gtk::Button m_dndOff;

  Lifetime m_lifetime;
  sigc::connection m_activeWatch;
  sigc::connection m_prefillPhoneWatch;
  sigc::connection m_prefillAccountWatch;
};

}  // namespace quvo
