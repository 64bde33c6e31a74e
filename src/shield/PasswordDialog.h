#pragma once

#include "shield/SecretText.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include <functional>
#include <string>

namespace quvo {

// Quvo's own prompt for the user's password: says why it asks, shows what the system's
// authentication says (a fingerprint prompt, a warning), and hands the typed password on
// without keeping it. The password is never shown, logged or stored, and the entry is
// emptied (GTK overwrites the text it drops) the moment it is handed on. Its key presses
// never reach Quvo's key rules.
class PasswordDialog : public Gtk::Dialog {
 public:
  // `reason` is Quvo's phrase for what needs the password ("unlock your chats").
  PasswordDialog(const std::string& reason, Gtk::Window* parent);
  ~PasswordDialog() override;

  // The system asks: the entry takes `prompt` as its label and is ready for typing.
  void asking(const std::string& prompt, bool echo);
  // A text from the system, shown until the next one.
  void showMessage(const std::string& text, bool error);
  // The last password was wrong: says so and waits for the next question.
  void refused();

  // Hands the typed password on, as the OK button does; nothing while no question is asked.
  void submit();
  // Gives up, as the Cancel button does.
  void cancel();

  // Called with the typed password.
  std::function<void(SecretText)> onAnswer;
  // Called when the user cancels or closes the dialog.
  std::function<void()> onCancel;

  bool isAsking() const { return m_asking; }
  Gtk::Entry& entry() { return m_entry; }
  std::string titleText() const { return m_title.get_text(); }
  std::string messageText() const { return m_message.get_text(); }
  std::string promptText() const { return m_prompt.get_text(); }

  // The window a prompt belongs to: Quvo's active window, else its first visible one.
  static Gtk::Window* defaultParent();

 protected:
  void on_response(int response) override;

 private:
  void checking();

  Gtk::Box m_body{Gtk::ORIENTATION_VERTICAL, 10};
  Gtk::Box m_head{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Image m_icon;
  Gtk::Box m_texts{Gtk::ORIENTATION_VERTICAL, 4};
  Gtk::Label m_title;
  Gtk::Label m_detail;
  Gtk::Label m_message;
  Gtk::Box m_row{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Label m_prompt;
  Gtk::Entry m_entry;
  Gtk::Spinner m_spinner;
  Gtk::Button* m_ok = nullptr;
  bool m_asking = false;
  bool m_done = false;
};

}  // namespace quvo
