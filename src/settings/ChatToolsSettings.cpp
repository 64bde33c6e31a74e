#include "settings/ChatToolsSettings.h"

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/Bidi.h"
#include "model/L.h"
#include "model/Phone.h"
#include "model/Preferences.h"
#include "platform/Clock.h"
#include "shield/Auth.h"
#include "shield/BrandFont.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

namespace quvo {

using namespace ToolbarItems;

namespace {

constexpr double kOneHour = 3600;
// The schedule editor's label column, in characters: its longest label wraps to two lines.
constexpr int kTitleChars = 18;
constexpr int kShortcutPositions = 9;

// A colour for one label only (the "On" of Do Not Disturb, the red of an error).
void tint(Gtk::Widget& widget, const std::string& selector, const std::string& colour) {
  auto css = Gtk::CssProvider::create();
  css->load_from_data(selector + " { color: " + colour + "; }");
  widget.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void rowMargins(Gtk::Widget& row) {
  row.set_margin_start(12);
  row.set_margin_end(12);
  row.set_margin_top(6);
  row.set_margin_bottom(6);
}

void iconButton(Gtk::Button& button, const char* icon) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
  button.add(*image);
  button.set_relief(Gtk::RELIEF_NONE);
  button.set_valign(Gtk::ALIGN_CENTER);
  button.set_focus_on_click(false);
}

std::string trimmed(const std::string& text) {
  const char* blanks = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

void setPrompt(Gtk::Entry& entry, const std::string& text) {
  if (entry.get_placeholder_text() != text) entry.set_placeholder_text(text);
}

}  // namespace

// ---- QuickReplyRow ------------------------------------------------------------------------

QuickReplyRow::QuickReplyRow(Preferences& prefs, std::size_t position)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6), m_prefs(prefs), m_position(position) {
  rowMargins(*this);
  set_margin_top(3);
  set_margin_bottom(3);
  // The shortcut as the Chat menu gives it; not a text to translate.
  m_hint.set_text(hintText(position));
  m_hint.set_xalign(0);
  m_hint.set_size_request(80, -1);
  m_hint.get_style_context()->add_class("dim-label");
  BrandFont::apply(m_hint, BrandFont::brandStyle(BrandFont::TextStyle::caption2));
  m_hint.get_style_context()->add_class("quvo-pane-digits");
  m_entry.set_hexpand(true);
  m_entry.signal_changed().connect([this] {
    if (!m_syncing) write(m_entry.get_text());
  });
  iconButton(m_remove, "list-remove-symbolic");
  m_remove.get_style_context()->add_class("destructive-action");
  m_remove.signal_clicked().connect([this] { remove(); });
  pack_start(m_hint, Gtk::PACK_SHRINK);
  pack_start(m_entry, Gtk::PACK_EXPAND_WIDGET);
  pack_start(m_remove, Gtk::PACK_SHRINK);
  refresh();
}

std::string QuickReplyRow::hintText(std::size_t position) {
  if (position >= static_cast<std::size_t>(kShortcutPositions)) return {};
  return "Alt+Super+" + std::to_string(position + 1);
}

void QuickReplyRow::refresh() {
  const auto& replies = m_prefs.quickReplies();
  // A position another part of Quvo removed meanwhile reads as empty.
  const std::string stored = m_position < replies.size() ? replies[m_position] : std::string();
  // Only a text that differs is put in: the one being typed is already stored as typed,
  // so the cursor and the selection stay where the user has them.
  if (m_entry.get_text() != stored) {
    m_syncing = true;
    m_entry.set_text(stored);
    m_syncing = false;
  }
  setPrompt(m_entry, L::t("Reply"));
  setTooltip(m_remove, L::t("Remove"));
}

void QuickReplyRow::write(const std::string& text) {
  auto replies = m_prefs.quickReplies();
  if (m_position >= replies.size()) return;
  if (replies[m_position] == text) return;
  replies[m_position] = text;
  m_prefs.quickReplies = std::move(replies);
}

void QuickReplyRow::remove() {
  auto replies = m_prefs.quickReplies();
  if (m_position >= replies.size()) return;
  replies.erase(replies.begin() + static_cast<std::ptrdiff_t>(m_position));
  m_prefs.quickReplies = std::move(replies);
}

// ---- ReminderRow --------------------------------------------------------------------------

ReminderRow::ReminderRow(const ScheduledMessage& message, const std::string& from, CommandTable& commands,
                         std::function<void(const std::string&)> remove)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10), m_id(message.id) {
  rowMargins(*this);
  set_valign(Gtk::ALIGN_START);
  m_symbol.set_from_icon_name(message.notified ? "alarm-symbolic" : "preferences-system-time-symbolic",
                              Gtk::ICON_SIZE_BUTTON);
  m_symbol.set_valign(Gtk::ALIGN_START);
  if (message.notified) {
    m_symbol.get_style_context()->add_class("quvo-pane-symbol");
  } else {
    m_symbol.get_style_context()->add_class("dim-label");
  }
  // The user's own texts, shown as written.
  m_label.set_text(message.label);
  m_label.set_xalign(0);
  m_label.set_ellipsize(Pango::ELLIPSIZE_END);
  BrandFont::apply(m_label, BrandFont::brandStyle(BrandFont::TextStyle::body).weighted(BrandFont::Weight::medium));
  // A name alone does not say who gets the message: the number stands beside it.
  const std::string number = "+" + message.phone;
  m_phone.set_text(number);
  m_phone.set_xalign(0);
  PaneForm::captionLook(m_phone);
  m_phone.set_no_show_all(message.label == number || message.phone.empty());
  m_phone.set_visible(!m_phone.get_no_show_all());
  m_title.pack_start(m_label, Gtk::PACK_SHRINK);
  m_title.pack_start(m_phone, Gtk::PACK_SHRINK);
  m_text.set_text(message.text);
  PaneForm::captionLook(m_text);
  m_text.set_lines(2);
  m_text.set_ellipsize(Pango::ELLIPSIZE_END);
  m_when.set_text(ChatToolsSettings::timeText(message.fireAt) + from);
  PaneForm::captionLook(m_when, BrandFont::TextStyle::caption2);
  m_when.set_opacity(0.8);
  m_texts.set_hexpand(true);
  m_texts.pack_start(m_title, Gtk::PACK_SHRINK);
  m_texts.pack_start(m_text, Gtk::PACK_SHRINK);
  m_texts.pack_start(m_when, Gtk::PACK_SHRINK);
  pack_start(m_symbol, Gtk::PACK_SHRINK);
  pack_start(m_texts, Gtk::PACK_EXPAND_WIDGET);
  if (message.notified) {
    m_open = Gtk::make_managed<Gtk::Button>(L::t("Open"));
    m_open->set_valign(Gtk::ALIGN_CENTER);
    // The same as a click on the reminder's notification: unlocks first when needed, ends
    // Do Not Disturb and opens the chat with the text typed in.
    m_open->signal_clicked().connect([&commands, id = message.id] {
      commands.run(Command::openScheduled, CommandArgs{std::nullopt, std::nullopt, id});
    });
    pack_start(*m_open, Gtk::PACK_SHRINK);
  }
  m_bin.set_from_icon_name("user-trash-symbolic", Gtk::ICON_SIZE_BUTTON);
  m_remove.add(m_bin);
  m_remove.set_relief(Gtk::RELIEF_NONE);
  m_remove.set_valign(Gtk::ALIGN_CENTER);
  m_remove.set_focus_on_click(false);
  m_remove.get_style_context()->add_class("destructive-action");
  setTooltip(m_remove, L::t("Delete"));
  m_remove.signal_clicked().connect([remove = std::move(remove), id = message.id] { remove(id); });
  pack_start(m_remove, Gtk::PACK_SHRINK);
}

// ---- ChatToolsSettings ----------------------------------------------------------------------

ChatToolsSettings::ChatToolsSettings(Preferences& prefs, FeatureUI& ui, AppState& state, Accounts& accounts,
                                     Clock& clock, CommandTable& commands, Auth::Gate& auth)
    : PaneForm(prefs),
      m_prefs(prefs),
      m_ui(ui),
      m_state(state),
      m_accounts(accounts),
      m_clock(clock),
      m_commands(commands),
      m_auth(auth),
      // The editor's first values: the window is built once, so they stand until the pane
      // changes them.
      m_schedDate(clock.now() + kOneHour) {
  buildNewChat();
  buildScheduled();
  buildReplies();
  buildHidden();
  buildDnd();
  watch(ui);
  watch(state);
  watch(accounts);
  onRefresh([this] { update(); });
  m_activeWatch = accounts.signalActiveIDChanged().connect([this] {
    m_schedAccount = m_accounts.activeID();
    updateFrom();
  });
  m_prefillPhoneWatch = ui.prefillPhone.signalChanged().connect([this] { applyPrefill(); });
  m_prefillAccountWatch = ui.prefillAccount.signalChanged().connect([this] { applyPrefill(); });
  showSchedDate();
  refresh();
}

ChatToolsSettings::~ChatToolsSettings() {
  m_lifetime.end();
  m_activeWatch.disconnect();
  m_prefillPhoneWatch.disconnect();
  m_prefillAccountWatch.disconnect();
}

void ChatToolsSettings::on_map() {
  PaneForm::on_map();
  // Hours and minutes read left to right in every language; the window gives its whole
  // tree its direction after the pane is made, so this is set again here.
  std::function<void(Gtk::Widget&)> leftToRight = [&](Gtk::Widget& widget) {
    widget.set_direction(Gtk::TEXT_DIR_LTR);
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
      for (Gtk::Widget* child : container->get_children()) leftToRight(*child);
    }
  };
  leftToRight(m_whenBox);
  applyPrefill();
}

// -- Chat with any number --

void ChatToolsSettings::buildNewChat() {
  m_newChatSection = &section("Chat with any number");
  m_newChatSection->bindFooter([this] {
    // The number's name as the user gave it, isolated so it reads whole in either direction.
    if (m_accounts.all().size() < 2) {
      return L::t("Uses WhatsApp's own click-to-chat link; the number isn't saved to your contacts. Also in Chat › "
                  "New Chat with Number (Ctrl+N).");
    }
    return L::fill(L::t("Uses WhatsApp's own click-to-chat link; the number isn't saved to your contacts. Opens from "
                        "the number showing now ({}); Chat › New Chat with Number (Ctrl+N) lets you pick."),
                   {Bidi::isolate(m_accounts.active().name)});
  });
  auto& row = m_newChatSection->add<LabelledRow>("");
  row.title().hide();
  row.title().set_no_show_all(true);
  m_newChat.set_hexpand(true);
  m_newChat.set_input_purpose(Gtk::INPUT_PURPOSE_PHONE);
  m_newChat.signal_changed().connect([this] { refresh(); });
  m_newChat.signal_activate().connect([this] { openChat(); });
  m_openChat.signal_clicked().connect([this] { openChat(); });
  row.hold(m_newChat, true).hold(m_openChat);
  bindText(m_openChat, "Open Chat");
}

void ChatToolsSettings::openChat() {
  auto digits = Phone::normalize(m_newChat.get_text().raw());
  if (!digits) return;
  // The command ends Do Not Disturb first, so the chat never loads behind its cover, and
  // brings the main window forward.
  m_commands.run(Command::newChatWithNumber, CommandArgs{std::nullopt, *digits, {}});
  m_newChat.set_text("");
}

// -- Scheduled messages --

void ChatToolsSettings::buildScheduled() {
  auto& s = section("Scheduled messages",
                    "At the set time Quvo notifies you; clicking it opens the chat with your message typed in, and you "
                    "press Send. Quvo never sends on its own or opens a chat by itself (that would mark messages as "
                    "read). One-to-one chats only.");
  m_noReminders.set_xalign(0);
  m_noReminders.get_style_context()->add_class("dim-label");
  rowMargins(m_noReminders);
  m_noReminders.set_no_show_all(true);
  m_reminderBox.pack_start(m_noReminders, Gtk::PACK_SHRINK);
  s.addWidget(m_reminderBox);

  // The editor is one grid: its labels take the width of the longest, and every field
  // starts where the others do rather than where its own label happens to end.
  m_schedTitles = Gtk::SizeGroup::create(Gtk::SIZE_GROUP_HORIZONTAL);
  auto onGrid = [this](LabelledRow& row) -> LabelledRow& {
    // A long label takes a second line rather than the fields' width in the fixed-width
    // window.
    row.title().set_line_wrap(true);
    row.title().set_max_width_chars(kTitleChars);
    m_schedTitles->add_widget(row.title());
    row.content().set_halign(Gtk::ALIGN_FILL);
    return row;
  };
  m_fromRow = &onGrid(s.add<LabelledRow>("From"));
  m_fromRow->hold(m_from);
  m_from.set_halign(Gtk::ALIGN_START);
  m_from.signal_changed().connect([this] {
    if (m_syncing) return;
    const int index = m_from.get_active_row_number();
    if (index >= 0 && static_cast<std::size_t>(index) < m_fromIDs.size()) {
      m_schedAccount = m_fromIDs[static_cast<std::size_t>(index)];
    }
  });
  if (Gtk::Widget* line = m_fromRow->get_parent()) line->set_no_show_all(true);

  onGrid(s.add<LabelledRow>("To (phone number)")).hold(m_schedPhone, true);
  m_schedPhone.set_input_purpose(Gtk::INPUT_PURPOSE_PHONE);
  m_schedPhone.signal_changed().connect([this] { refresh(); });
  onGrid(s.add<LabelledRow>("Name (optional, shown only to you)")).hold(m_schedLabel, true);

  auto& message = onGrid(s.add<LabelledRow>("Message"));
  m_schedText.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  // Inset like the entries above it, so its text starts where theirs does.
  m_schedText.set_left_margin(6);
  m_schedText.set_right_margin(6);
  m_schedText.set_top_margin(4);
  m_schedText.set_bottom_margin(4);
  m_schedText.get_style_context()->add_class("quvo-chat-tools-message");
  m_schedText.get_buffer()->signal_changed().connect([this] { refresh(); });
  editorLook(m_schedText, m_schedTextScroll);
  m_schedTextScroll.set_shadow_type(Gtk::SHADOW_IN);
  // Grows from two lines to five, then scrolls.
  m_schedTextScroll.set_propagate_natural_height(true);
  m_schedTextScroll.set_min_content_height(40);
  m_schedTextScroll.set_max_content_height(95);
  m_schedTextScroll.add(m_schedText);
  message.hold(m_schedTextScroll, true);

  // The day comes from a calendar, the time from two fields for the hour and the minute.
  auto& when = onGrid(s.add<LabelledRow>("Send at"));
  m_whenBox.set_halign(Gtk::ALIGN_START);
  m_calendar.signal_day_selected().connect([this] { readSchedDate(); });
  m_calendar.signal_day_selected_double_click().connect([this] { m_dayPopover.popdown(); });
  m_dayPopover.add(m_calendar);
  m_calendar.show();
  m_day.set_popover(m_dayPopover);
  for (Gtk::SpinButton* field : {&m_hour, &m_minute}) {
    field->set_numeric(true);
    field->set_wrap(true);
    field->set_width_chars(2);
    field->signal_value_changed().connect([this] { readSchedDate(); });
    field->signal_output().connect(
        [field] {
          char text[8];
          g_snprintf(text, sizeof text, "%02d", field->get_value_as_int());
          field->set_text(text);
          return true;
        },
        false);
  }
  m_hour.set_range(0, 23);
  m_hour.set_increments(1, 6);
  m_minute.set_range(0, 59);
  m_minute.set_increments(1, 10);
  auto* colon = Gtk::make_managed<Gtk::Label>(":");
  m_whenBox.pack_start(m_day, Gtk::PACK_SHRINK);
  m_whenBox.pack_start(m_hour, Gtk::PACK_SHRINK);
  m_whenBox.pack_start(*colon, Gtk::PACK_SHRINK);
  m_whenBox.pack_start(m_minute, Gtk::PACK_SHRINK);
  when.hold(m_whenBox);

  m_error.set_xalign(0);
  m_error.set_line_wrap(true);
  m_error.set_max_width_chars(1);
  m_error.set_hexpand(true);
  BrandFont::apply(m_error, BrandFont::brandStyle(BrandFont::TextStyle::caption));
  tint(m_error, "*", "#E5484D");
  m_schedule.signal_clicked().connect([this] { addScheduled(); });
  m_schedTitles->add_widget(m_errorIndent);
  m_scheduleRow.pack_start(m_errorIndent, Gtk::PACK_SHRINK);
  m_scheduleRow.pack_start(m_error, Gtk::PACK_EXPAND_WIDGET);
  m_scheduleRow.pack_start(m_schedule, Gtk::PACK_SHRINK);
  rowMargins(m_scheduleRow);
  s.addWidget(m_scheduleRow);
  bindText(m_schedule, "Schedule");
  bindText(m_noReminders, "No scheduled messages");
}

std::string ChatToolsSettings::schedText() const { return m_schedText.get_buffer()->get_text(); }

void ChatToolsSettings::setSchedDate(double seconds) {
  m_schedDate = seconds;
  showSchedDate();
}

void ChatToolsSettings::showSchedDate() {
  GDateTime* local = g_date_time_new_from_unix_local(static_cast<gint64>(std::floor(m_schedDate)));
  if (!local) return;
  m_syncing = true;
  int year = 0, month = 0, day = 0;
  g_date_time_get_ymd(local, &year, &month, &day);
  m_calendar.select_month(static_cast<guint>(month - 1), static_cast<guint>(year));
  m_calendar.select_day(static_cast<guint>(day));
  m_hour.set_value(g_date_time_get_hour(local));
  m_minute.set_value(g_date_time_get_minute(local));
  gchar* text = g_date_time_format(local, "%x");
  m_day.set_label(text ? text : "");
  g_free(text);
  g_date_time_unref(local);
  m_syncing = false;
}

void ChatToolsSettings::readSchedDate() {
  if (m_syncing) return;
  guint year = 0, month = 0, day = 0;
  m_calendar.get_date(year, month, day);
  if (day == 0) return;
  GDateTime* local = g_date_time_new_local(static_cast<gint>(year), static_cast<gint>(month + 1),
                                           static_cast<gint>(day), m_hour.get_value_as_int(),
                                           m_minute.get_value_as_int(), 0);
  if (!local) return;
  m_schedDate = static_cast<double>(g_date_time_to_unix(local));
  g_date_time_unref(local);
  showSchedDate();
}

std::string ChatToolsSettings::timeText(double seconds) {
  GDateTime* local = g_date_time_new_from_unix_local(static_cast<gint64>(std::floor(seconds)));
  if (!local) return {};
  // The locale's own short date and its hours and minutes.
  gchar* text = g_date_time_format(local, "%x %R");
  std::string result = text ? text : "";
  g_free(text);
  g_date_time_unref(local);
  return result;
}

void ChatToolsSettings::addScheduled() {
  const auto digits = Phone::normalize(m_schedPhone.get_text().raw());
  // The phone is checked first: with both wrong, only its error shows. Both errors are
  // written as they stand.
  if (!digits) {
    m_schedError = "Enter a phone number with country code";
    refresh();
    return;
  }
  if (!(m_schedDate > m_clock.now())) {
    m_schedError = "Pick a time in the future";
    refresh();
    return;
  }
  std::string label = trimmed(m_schedLabel.get_text());
  if (label.empty()) label = "+" + *digits;
  const std::string account = m_accounts.find(m_schedAccount) ? m_schedAccount : m_accounts.activeID();
  auto list = m_prefs.scheduledMessages();
  list.push_back(ScheduledMessage::make(*digits, label, schedText(), m_schedDate, account));
  m_prefs.setScheduledMessages(std::move(list), m_clock);

  // The recipient stays, so several reminders to one number are entered in a row.
  m_schedError.reset();
  m_schedAccount = m_accounts.activeID();
  m_schedText.get_buffer()->set_text("");
  m_schedLabel.set_text("");
  setSchedDate(m_clock.now() + kOneHour);
  updateFrom();
  refresh();
}

void ChatToolsSettings::applyPrefill() {
  // The schedule command hands over the open chat's phone (empty for a group or no chat)
  // and then the number it was asked from; the two are taken together once the number is
  // there, so a chat without a phone clears the one the form kept from an earlier chat.
  if (!m_ui.prefillAccount().empty()) {
    m_schedPhone.set_text(m_ui.prefillPhone());
    m_schedAccount = m_ui.prefillAccount();
    m_ui.prefillAccount = std::string();
    m_ui.prefillPhone = std::string();
  }
  if (!m_accounts.find(m_schedAccount)) m_schedAccount = m_accounts.activeID();
  updateFrom();
}

std::string ChatToolsSettings::fromLabel(const ScheduledMessage& message) const {
  if (m_accounts.all().size() < 2) return {};
  auto found = m_accounts.find(message.account.value_or(Account::kMainID));
  return L::t(" · from ") + (found ? found->name : L::t("a removed number"));
}

void ChatToolsSettings::updateFrom() {
  const auto& all = m_accounts.all();
  std::vector<std::string> ids;
  std::vector<std::string> names;
  for (const Account& account : all) {
    ids.push_back(account.id);
    names.push_back(account.name);
  }
  m_syncing = true;
  if (ids != m_fromIDs || names != m_shownFromNames) {
    m_fromIDs = ids;
    m_shownFromNames = names;
    m_from.remove_all();
    // The numbers' names as the user gave them.
    for (const std::string& name : names) m_from.append(name);
  }
  int chosen = -1;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == m_schedAccount) chosen = static_cast<int>(i);
  }
  if (m_from.get_active_row_number() != chosen) m_from.set_active(chosen);
  m_syncing = false;
  const bool shown = all.size() >= 2;
  if (Gtk::Widget* line = m_fromRow->get_parent()) {
    if (shown && !m_fromRow->get_visible()) m_fromRow->show_all();
    if (line->get_visible() != shown) line->set_visible(shown);
  }
}

void ChatToolsSettings::updateReminders() {
  auto list = m_prefs.scheduledMessages();
  std::vector<std::string> fromNames;
  for (const Account& account : m_accounts.all()) fromNames.push_back(account.id + "\n" + account.name);
  // Read anew on every redraw; the rows hold no text field, so they are made again only
  // when what they show changed.
  if (m_shownReminders != list || fromNames != m_reminderFrom) {
    // Managed rows go with their removal.
    for (ReminderRow* row : m_reminderRows) m_reminderBox.remove(*row);
    m_reminderRows.clear();
    auto remove = [this](const std::string& id) {
      auto stored = m_prefs.scheduledMessages();
      std::erase_if(stored, [&](const ScheduledMessage& m) { return m.id == id; });
      m_prefs.setScheduledMessages(std::move(stored), m_clock);
    };
    for (const ScheduledMessage& message : list) {
      auto* row = Gtk::make_managed<ReminderRow>(message, fromLabel(message), m_commands, remove);
      m_reminderBox.pack_start(*row, Gtk::PACK_SHRINK);
      row->show_all();
      m_reminderRows.push_back(row);
    }
    m_shownReminders = list;
    m_reminderFrom = fromNames;
  }
  const bool empty = list.empty();
  if (m_noReminders.get_visible() != empty) m_noReminders.set_visible(empty);
}

// -- Quick replies --

void ChatToolsSettings::buildReplies() {
  auto& s = section("Quick replies",
                    "Chat › Quick Replies, or Alt+Super+1–9, types a reply into the open chat. You still press Send.");
  s.addWidget(m_replyBox);
  m_newReply.set_hexpand(true);
  m_newReply.signal_changed().connect([this] { refresh(); });
  m_newReply.signal_activate().connect([this] { addReply(); });
  m_addReply.signal_clicked().connect([this] { addReply(); });
  m_newReplyRow.pack_start(m_newReply, Gtk::PACK_EXPAND_WIDGET);
  m_newReplyRow.pack_start(m_addReply, Gtk::PACK_SHRINK);
  rowMargins(m_newReplyRow);
  s.addWidget(m_newReplyRow);
  bindText(m_addReply, "Add");
}

void ChatToolsSettings::addReply() {
  const std::string reply = trimmed(m_newReply.get_text());
  if (reply.empty()) return;
  auto replies = m_prefs.quickReplies();
  replies.push_back(reply);
  m_prefs.quickReplies = std::move(replies);
  m_newReply.set_text("");
}

void ChatToolsSettings::updateReplies() {
  const std::size_t count = m_prefs.quickReplies().size();
  // Rows stand for positions: only those past the end go or come, so a row being typed in
  // is never made again.
  while (m_replyRows.size() > count) {
    QuickReplyRow* row = m_replyRows.back();
    m_replyRows.pop_back();
    m_replyBox.remove(*row);
  }
  while (m_replyRows.size() < count) {
    auto* row = Gtk::make_managed<QuickReplyRow>(m_prefs, m_replyRows.size());
    m_replyBox.pack_start(*row, Gtk::PACK_SHRINK);
    row->show_all();
    m_replyRows.push_back(row);
  }
  for (QuickReplyRow* row : m_replyRows) row->refresh();
  setPrompt(m_newReply, L::t("New quick reply"));
}

// -- Hidden chats --

void ChatToolsSettings::buildHidden() {
  auto& s = section(
      "Hidden chats",
      "To hide a chat, open it, then click the Chat Tools button (the speech bubble with dots in Quvo's toolbar) › Hide "
      "or Unhide This Chat — or press Ctrl+Super+H. Hidden chats show as a locked row with no name, photo or preview, "
      "their notifications say only “New message”, and they reappear for 5 minutes after you authenticate. Quvo "
      "stores only a salted fingerprint of each chat's name, never the name.");
  auto& count = s.add<LabelledRow>("Hidden chats");
  count.content().set_halign(Gtk::ALIGN_END);
  count.content().set_hexpand(true);
  m_hiddenCount.get_style_context()->add_class("dim-label");
  count.hold(m_hiddenCount);
  m_showHidden.signal_clicked().connect([this] {
    // Authentication, and hiding them again after a while, belong to the command.
    m_commands.run(m_state.hiddenChatsRevealed() ? Command::rehideHiddenChats : Command::revealHiddenChats);
  });
  m_unhideAll.get_style_context()->add_class("destructive-action");
  m_unhideAll.signal_clicked().connect([this] { unhideAll(); });
  m_hiddenButtons.pack_start(m_showHidden, Gtk::PACK_SHRINK);
  m_hiddenButtons.pack_start(m_unhideAll, Gtk::PACK_SHRINK);
  rowMargins(m_hiddenButtons);
  s.addWidget(m_hiddenButtons);
  bindText(m_unhideAll, "Unhide All…");
}

void ChatToolsSettings::unhideAll() {
  if (m_prefs.hiddenChatHashes().empty()) return;
  Lifetime::Token token = m_lifetime.token();
  m_auth.authenticate(m_clock, "unhide all hidden chats", [this, token](bool ok) {
    if (token.expired() || !ok) return;
    // Whether the chats show now is left as it is.
    m_prefs.hiddenChatHashes = std::vector<std::string>{};
  });
}

// -- Do Not Disturb --

void ChatToolsSettings::buildDnd() {
  auto& s = section("Do Not Disturb",
                    "Disconnects WhatsApp on this computer: no messages, notifications or online presence from this "
                    "device until it ends. Your phone is unaffected.");
  auto& status = s.add<LabelledRow>("Status");
  status.content().set_halign(Gtk::ALIGN_END);
  status.content().set_hexpand(true);
  status.hold(m_dndStatus);
  tint(m_dndStatus, ".quvo-dnd-on", "#5856D6");

  struct Choice {
    const char* title;
    int minutes;
    const char* variant;
  };
  // "tomorrow" is worked out by the command when it runs; the longest means until turned off.
  static const Choice kChoices[] = {{"For 1 hour", 60, "60"},
                                    {"For 3 hours", 180, "180"},
                                    {"For 8 hours", 480, "480"},
                                    {"Until tomorrow 8 AM", 1, "tomorrow"},
                                    {"Until I turn it off", -1, "forever"}};
  for (const Choice& choice : kChoices) {
    auto* item = Gtk::make_managed<Gtk::MenuItem>(choice.title);
    item->set_name(choice.variant);
    const CommandArgs args{choice.minutes, std::nullopt, choice.variant};
    item->signal_activate().connect([this, args] { m_commands.run(Command::doNotDisturb, args); });
    m_dndMenu.append(*item);
    onRefresh([item, title = std::string(choice.title)] {
      if (item->get_label() != L::t(title)) item->set_label(L::t(title));
    });
  }
  m_dndMenu.show_all();
  m_dndOn.set_popup(m_dndMenu);
  m_dndOn.set_halign(Gtk::ALIGN_START);
  // Ends it and loads the pages again at once.
  m_dndOff.signal_clicked().connect(
      [this] { m_commands.run(Command::doNotDisturb, CommandArgs{0, std::nullopt, "0"}); });
  m_dndButtons.pack_start(m_dndOn, Gtk::PACK_SHRINK);
  m_dndButtons.pack_start(m_dndOff, Gtk::PACK_SHRINK);
  rowMargins(m_dndButtons);
  s.addWidget(m_dndButtons);
  bindText(m_dndOff, "Turn Off");
}

// -- Every redraw --

void ChatToolsSettings::update() {
  m_openChat.set_sensitive(Phone::normalize(m_newChat.get_text().raw()).has_value());
  setPrompt(m_newChat, L::t("Phone number with country code"));

  updateFrom();
  updateReminders();
  setText(m_error, m_schedError.value_or(""));
  m_schedule.set_sensitive(!m_schedPhone.get_text().empty() && !trimmed(schedText()).empty());

  updateReplies();
  m_addReply.set_sensitive(!trimmed(m_newReply.get_text()).empty());

  const auto& hashes = m_prefs.hiddenChatHashes();
  setText(m_hiddenCount, hashes.empty() ? L::t("None") : std::to_string(hashes.size()));
  const std::string show = L::t(m_state.hiddenChatsRevealed() ? "Hide Them Again" : "Show Hidden Chats…");
  if (m_showHidden.get_label() != show) m_showHidden.set_label(show);
  m_showHidden.set_sensitive(!hashes.empty());
  m_unhideAll.set_sensitive(!hashes.empty());

  const bool dnd = m_prefs.dndUntil() > m_clock.now();
  setText(m_dndStatus, L::t(dnd ? "On" : "Off"));
  // "On" in indigo, "Off" in the secondary colour.
  auto style = m_dndStatus.get_style_context();
  if (dnd && style->has_class("dim-label")) style->remove_class("dim-label");
  if (!dnd && !style->has_class("dim-label")) style->add_class("dim-label");
  if (style->has_class("quvo-dnd-on") != dnd) {
    if (dnd) {
      style->add_class("quvo-dnd-on");
    } else {
      style->remove_class("quvo-dnd-on");
    }
  }
  const std::string turnOn = L::t("Turn On…");
  if (m_dndOn.get_label() != turnOn) m_dndOn.set_label(turnOn);
  m_dndOff.set_sensitive(dnd);
}

}  // namespace quvo
