/*
 * Builds the password window and moves it between two states: waiting, with the entry and OK
 * disabled and the spinner running, and asking, with both enabled. It starts out waiting; asking()
 * opens the entry, and submit() returns to waiting before it hands the text to onAnswer. After a
 * refusal the error stays visible while the next question is awaited. cancel() ends the exchange
 * for good by setting m_done.
 */
#include "shield/PasswordDialog.h"

#include "model/L.h"
#include "shield/WidgetEventHook.h"

#include <glibmm/markup.h>
#include <gtk/gtk.h>

namespace quvo {

// Keeps the first visible toplevel as a fallback and goes on looking for an active one, which
// replaces it and ends the search. Popup windows are skipped. Only the list is freed, as the
// windows are not owned by it.
Gtk::Window* PasswordDialog::defaultParent() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* chosen = nullptr;
  for (GList* item = windows; item; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL) continue;
    if (!gtk_widget_get_visible(GTK_WIDGET(window))) continue;
    if (gtk_window_is_active(window)) {
      chosen = window;
      break;
    }
    if (!chosen) chosen = window;
  }
  g_list_free(windows);
  return chosen ? Glib::wrap(chosen) : nullptr;
}

PasswordDialog::PasswordDialog(const std::string& reason, Gtk::Window* parent) {
  set_title(L::t("Quvo"));
  set_modal(true);
  set_resizable(false);
  set_keep_above(true);
  set_border_width(12);
  if (parent) {
    set_transient_for(*parent);
    set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
  } else {
    set_position(Gtk::WIN_POS_CENTER);
  }
  WidgetEventHook::markPrivate(GTK_WIDGET(gobj()));

  m_icon.set_from_icon_name("dialog-password", Gtk::ICON_SIZE_DIALOG);
  m_icon.set_valign(Gtk::ALIGN_START);
  // The reason is Quvo's own English phrase; shown in the interface language like the rest.
  const std::string sentence = L::fill(L::t("Quvo is trying to {}."), {L::t(reason)});
  // The sentence is escaped because it becomes markup: a "<" or "&" in a translation would
  // otherwise be read as part of it.
  m_title.set_markup("<b>" + Glib::Markup::escape_text(sentence) + "</b>");
  m_title.set_xalign(0);
  m_title.set_line_wrap(true);
  m_title.set_max_width_chars(40);
  // Which password: the one the user logs in to this computer with, not a password of Quvo's.
  m_detail.set_text(L::t("Enter the password you use to log in to this computer."));
  m_detail.set_xalign(0);
  m_detail.set_line_wrap(true);
  m_detail.set_max_width_chars(40);
  m_message.set_xalign(0);
  m_message.set_line_wrap(true);
  m_message.set_max_width_chars(40);
  // Keeps show_all() below from showing the empty label; showMessage() makes it visible once there
  // is text.
  m_message.set_no_show_all(true);
  m_texts.pack_start(m_title, Gtk::PACK_SHRINK);
  m_texts.pack_start(m_detail, Gtk::PACK_SHRINK);
  m_texts.pack_start(m_message, Gtk::PACK_SHRINK);
  m_head.pack_start(m_icon, Gtk::PACK_SHRINK);
  m_head.pack_start(m_texts, Gtk::PACK_EXPAND_WIDGET);

  m_prompt.set_text(L::t("Password"));
  m_entry.set_visibility(false);
  m_entry.set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
  // Enter in the entry triggers the default response, set to OK below, and so ends in submit().
  m_entry.set_activates_default(true);
  m_entry.set_hexpand(true);
  m_entry.set_sensitive(false);
  m_row.pack_start(m_prompt, Gtk::PACK_SHRINK);
  m_row.pack_start(m_entry, Gtk::PACK_EXPAND_WIDGET);
  m_row.pack_start(m_spinner, Gtk::PACK_SHRINK);

  m_body.pack_start(m_head, Gtk::PACK_SHRINK);
  m_body.pack_start(m_row, Gtk::PACK_SHRINK);
  get_content_area()->pack_start(m_body, Gtk::PACK_EXPAND_WIDGET);
  get_content_area()->set_spacing(12);

  // The cancel button reads "Cancel" in every interface language.
  add_button("Cancel", Gtk::RESPONSE_CANCEL);
  m_ok = add_button(L::t("OK"), Gtk::RESPONSE_OK);
  set_default_response(Gtk::RESPONSE_OK);
  // Comes after m_ok is set, so that the OK button is disabled too until the first question.
  checking();
  show_all();
}

// Empties the entry for a dialog that goes away with text still typed in it.
PasswordDialog::~PasswordDialog() { m_entry.set_text(""); }

void PasswordDialog::checking() {
  m_asking = false;
  m_entry.set_sensitive(false);
  if (m_ok) m_ok->set_sensitive(false);
  m_spinner.start();
}

void PasswordDialog::asking(const std::string& prompt, bool echo) {
  m_asking = true;
  m_spinner.stop();
  // PAM's prompts end in ": " for a terminal; the label needs neither.
  std::string label = prompt;
  while (!label.empty() && (label.back() == ' ' || label.back() == ':')) label.pop_back();
  // A prompt of only ": " is trimmed to nothing and falls back to the translated word.
  m_prompt.set_text(label.empty() ? L::t("Password") : label);
  m_entry.set_visibility(echo);
  m_entry.set_sensitive(true);
  if (m_ok) m_ok->set_sensitive(true);
  m_entry.grab_focus();
}

void PasswordDialog::showMessage(const std::string& text, bool error) {
  m_message.set_text(text);
  // Removed every time, so a plain message after an error does not keep the error style.
  m_message.get_style_context()->remove_class("error");
  if (error) m_message.get_style_context()->add_class("error");
  m_message.set_visible(!text.empty());
}

void PasswordDialog::refused() {
  showMessage(L::t("Wrong password. Try again."), true);
  checking();
}

void PasswordDialog::submit() {
  // A second Enter while the answer is being checked, or one after cancelling, hands nothing on.
  if (!m_asking || m_done) return;
  // Read the entry's own buffer rather than a copy of it, and empty it at once.
  SecretText secret(gtk_entry_get_text(m_entry.gobj()));
  m_entry.set_text("");
  checking();
  if (onAnswer) onAnswer(std::move(secret));
}

void PasswordDialog::cancel() {
  if (m_done) return;
  // Set before the callback, so onCancel runs at most once however often the dialog is cancelled.
  m_done = true;
  m_entry.set_text("");
  checking();
  if (onCancel) onCancel();
}

// Everything but OK counts as giving up, which covers Escape and the window's close button as well
// as Cancel.
void PasswordDialog::on_response(int response) {
  if (response == Gtk::RESPONSE_OK) {
    submit();
  } else {
    cancel();
  }
}

}  // namespace quvo
