/*
 * Builds the dialogs and file choosers on GTK and turns each one's ending into a single call of
 * the asker's callback. A panel is constructed with its request and connected to its GTK
 * "response" signal. When that signal fires, the handler reads what the user chose straight away,
 * then hands a closure to the panel's Answer, which runs it from an idle source. The panel object
 * owns its widgets and its pending answer, so dropping the handle closes the panel and cancels an
 * answer not yet delivered.
 */
#include "web/PagePanels.h"

#include "platform/Escaped.h"

#include <glibmm/main.h>
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/messagedialog.h>

namespace quvo {

namespace {

// Answers on the next main-loop turn rather than inside the dialog's own signal, so the
// owner may drop the panel (and the dialog with it) from its callback.
class Answer {
 public:
  // The queued closure points back into the panel that owns this object. Disconnecting here keeps
  // it from running once that panel is gone.
  ~Answer() { m_idle.disconnect(); }
  void later(std::function<void()> call) {
    // A second response before the first was delivered replaces it, so one closure at most is
    // waiting.
    m_idle.disconnect();
    m_idle = Glib::signal_idle().connect([call = std::move(call)] {
      call();
      return false;
    });
  }

 private:
  sigc::connection m_idle;
};

// The buttons in GTK's order: added from the last given to the first, so the affirmative
// one ends up at the end of the row and Cancel before it. A destructive button looks it and
// leaves the default to Cancel; otherwise the affirmative one is the suggested default.
void addButtons(Gtk::MessageDialog& dialog, const std::vector<std::string>& buttons, int destructive) {
  // Each button's response id is its index in the list as given, whatever the order of adding, so
  // the response handlers can pass the id on as the answer. With Save and Cancel, Cancel is added
  // first with id 1, then Save with id 0.
  const int count = static_cast<int>(buttons.size());
  std::vector<Gtk::Button*> added(buttons.size(), nullptr);
  for (int i = count - 1; i >= 0; --i) {
    added[static_cast<size_t>(i)] = dialog.add_button(buttons[static_cast<size_t>(i)], i);
  }
  if (count == 0) return;
  int fallback = 0;
  // The fallback is the button Enter presses. For three buttons with destructive 0 it is 2, the
  // last one; when the destructive button is itself the last, it is 0. An index outside the list,
  // such as -1, counts as no destructive button and leaves 0.
  if (destructive >= 0 && destructive < count) {
    added[static_cast<size_t>(destructive)]->get_style_context()->add_class("destructive-action");
    fallback = destructive == count - 1 ? 0 : count - 1;
  } else if (count > 1) {
    added[0]->get_style_context()->add_class("suggested-action");
  }
  dialog.set_default_response(fallback);
  added[static_cast<size_t>(fallback)]->grab_focus();
}

// A dialog of text and buttons. The closure it queues carries the button's index and calls the
// callback kept in the panel, so the panel has to live until that turn.
class MessagePanel final : public PagePanels::Panel {
 public:
  MessagePanel(GtkWindow* parent, const PagePanels::Message& request, std::function<void(int)> done)
      : m_done(std::move(done)) {
    // The first false turns markup off for the title, as the one below does for the text, so a "<"
    // in either is shown as it stands.
    m_dialog = std::make_unique<Gtk::MessageDialog>(request.title, false, Gtk::MESSAGE_OTHER, Gtk::BUTTONS_NONE, true);
    m_dialog->set_secondary_text(request.text, false);
    addButtons(*m_dialog, request.buttons, request.destructive);
    if (parent) gtk_window_set_transient_for(GTK_WINDOW(m_dialog->gobj()), parent);
    m_dialog->signal_response().connect([this](int response) {
      m_dialog->hide();
      // GTK's own responses, such as closing the window or pressing Escape, are negative numbers;
      // they all become -1. Ids from addButtons() start at 0 and pass unchanged.
      const int button = response >= 0 ? response : -1;
      m_answer.later([this, button] { m_done(button); });
    });
    m_dialog->show();
  }

 private:
  std::function<void(int)> m_done;
  std::unique_ptr<Gtk::MessageDialog> m_dialog;
  Answer m_answer;  // after the dialog: disconnected first
};

// The same dialog with an entry and, when the request brings choices, a combo box. Both are plain
// members placed into the dialog's message area, which makes the order of the members below
// matter.
class TextPanel final : public PagePanels::Panel {
 public:
  TextPanel(GtkWindow* parent, const PagePanels::AskText& request, PagePanels::TextDone done)
      : m_done(std::move(done)) {
    m_dialog = std::make_unique<Gtk::MessageDialog>(request.title, false, Gtk::MESSAGE_OTHER, Gtk::BUTTONS_NONE, true);
    m_dialog->set_secondary_text(request.text, false);
    addButtons(*m_dialog, request.buttons, -1);
    m_entry.set_text(request.initial);
    m_entry.set_placeholder_text(request.placeholder);
    // Enter in the entry activates the dialog's default button, the one addButtons() has just set.
    m_entry.set_activates_default(true);
    m_entry.show();
    if (!request.choices.empty()) {
      for (const auto& choice : request.choices) m_choices.append(choice);
      const int count = static_cast<int>(request.choices.size());
      // A starting choice outside the list falls back to the first: with three choices, 5 or -1
      // selects 0.
      m_choices.set_active(request.chosen >= 0 && request.chosen < count ? request.chosen : 0);
      m_choices.show();
      m_dialog->get_message_area()->pack_end(m_choices, Gtk::PACK_SHRINK);
    }
    m_dialog->get_message_area()->pack_end(m_entry, Gtk::PACK_SHRINK);
    if (parent) gtk_window_set_transient_for(GTK_WINDOW(m_dialog->gobj()), parent);
    m_dialog->signal_response().connect([this](int response) {
      m_dialog->hide();
      const int button = response >= 0 ? response : -1;
      // The combo box has a parent only if the constructor packed it, so having none means the
      // request had no choices, and the answer is -1.
      const int choice = m_choices.get_parent() ? m_choices.get_active_row_number() : -1;
      // The text and the choice are copied into the closure now, so the answer is what stood there
      // when the button was pressed, not what the widgets hold a turn later.
      m_answer.later([this, button, choice, text = std::string(m_entry.get_text())] { m_done(button, text, choice); });
    });
    m_dialog->show();
    // addButtons() gave the focus to the default button; taking it here, after the dialog is
    // shown, lets the user type at once.
    m_entry.grab_focus();
  }

 private:
  PagePanels::TextDone m_done;
  Gtk::Entry m_entry;
  Gtk::ComboBoxText m_choices;
  std::unique_ptr<Gtk::MessageDialog> m_dialog;  // after the entry it holds: destroyed first
  Answer m_answer;
};

// Wraps GTK's native chooser for opening, saving and picking a folder. What differs between them
// is the Read function, which turns the chooser's state into the closure to deliver; the handler
// and the clean-up are shared.
class ChooserPanel final : public PagePanels::Panel {
 public:
  // Reads the choice from the chooser (null when the panel was cancelled) and gives the
  // call that hands it over. The choice is read at once: the chooser forgets it when hidden.
  using Read = std::function<std::function<void()>(GtkFileChooser*)>;

  ChooserPanel(GtkWindow* parent, GtkFileChooserAction action, const std::string& title, const std::string& accept,
               const std::string& cancel, Read read)
      : m_read(std::move(read)) {
    m_chooser = gtk_file_chooser_native_new(title.c_str(), parent, action, accept.c_str(), cancel.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(m_chooser), TRUE);
    g_signal_connect(m_chooser, "response", G_CALLBACK(onResponse), this);
  }
  // The handler goes first, so that destroying the dialog cannot call back into a panel being torn
  // down. Destroying a native dialog hides it but does not release the reference taken at
  // creation, hence the separate unref.
  ~ChooserPanel() override {
    g_signal_handlers_disconnect_by_data(m_chooser, this);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(m_chooser));
    g_object_unref(m_chooser);
    if (m_message) g_object_unref(m_message);
  }
  GtkFileChooser* chooser() { return GTK_FILE_CHOOSER(m_chooser); }
  // A line of text in the panel, below the files: what the user asked for, which the
  // panel's title does not say.
  void setMessage(const std::string& text) {
    if (text.empty() || m_message) return;
    m_message = gtk_label_new(text.c_str());
    // A new label has a floating reference. Sinking it gives the panel a reference of its own,
    // which the destructor drops after the chooser is gone.
    g_object_ref_sink(m_message);
    gtk_label_set_line_wrap(GTK_LABEL(m_message), TRUE);
    gtk_label_set_xalign(GTK_LABEL(m_message), 0.0F);
    gtk_widget_show(m_message);
    gtk_file_chooser_set_extra_widget(chooser(), m_message);
  }
  void show() { gtk_native_dialog_show(GTK_NATIVE_DIALOG(m_chooser)); }

 private:
  // Called from GTK's C code, which an exception must not unwind through, so anything the reader
  // throws ends here in the log and no answer is queued.
  static void onResponse(GtkNativeDialog*, int response, gpointer self) try {
    auto* panel = static_cast<ChooserPanel*>(self);
    panel->m_answer.later(panel->m_read(response == GTK_RESPONSE_ACCEPT ? panel->chooser() : nullptr));
  } catch (...) {
    logEscaped("a file chooser's answer");
  }

  GtkFileChooserNative* m_chooser = nullptr;
  GtkWidget* m_message = nullptr;
  Read m_read;
  Answer m_answer;
};

std::string takePath(GFile* file) {
  // The path is null for a file without a local one, such as some remote locations. It becomes the
  // empty text, which the readers below leave out.
  char* path = g_file_get_path(file);
  std::string out = path ? path : "";
  g_free(path);
  return out;
}

// The reader of a chooser that gives one file or folder.
ChooserPanel::Read oneFile(std::function<void(std::optional<std::filesystem::path>)> done) {
  return [done = std::move(done)](GtkFileChooser* chooser) -> std::function<void()> {
    // Stays empty when the panel was cancelled and also when the chosen file has no local path, so
    // the callback sees the same answer in both cases.
    std::optional<std::filesystem::path> answer;
    if (chooser) {
      if (GFile* file = gtk_file_chooser_get_file(chooser)) {
        std::string path = takePath(file);
        g_object_unref(file);
        if (!path.empty()) answer = std::filesystem::path(path);
      }
    }
    return [done, answer] { done(answer); };
  };
}

}  // namespace

void PagePanels::release(Handle panel) {
  if (!panel) return;
  // A GLib slot has to be copyable and a unique_ptr is not, so the handle moves into a shared one.
  // The panel dies with the last copy of the slot, after the idle call that itself does nothing.
  auto held = std::make_shared<Handle>(std::move(panel));
  Glib::signal_idle().connect_once([held] {});
}

PagePanels::Handle GtkPagePanels::message(GtkWindow* parent, const Message& request, std::function<void(int)> done) {
  return std::make_unique<MessagePanel>(parent, request, std::move(done));
}

PagePanels::Handle GtkPagePanels::openFiles(GtkWindow* parent, const OpenFiles& request,
                                            std::function<void(std::optional<std::vector<std::string>>)> done) {
  auto panel = std::make_unique<ChooserPanel>(
      parent, GTK_FILE_CHOOSER_ACTION_OPEN, request.title, request.accept, request.cancel,
      [done = std::move(done)](GtkFileChooser* chooser) -> std::function<void()> {
        std::optional<std::vector<std::string>> answer;
        if (chooser) {
          std::vector<std::string> paths;
          GSList* files = gtk_file_chooser_get_files(chooser);
          for (GSList* f = files; f; f = f->next) {
            std::string path = takePath(G_FILE(f->data));
            if (!path.empty()) paths.push_back(std::move(path));
          }
          g_slist_free_full(files, g_object_unref);
          // Files without a local path were skipped above: of three chosen with one such, two are
          // answered. If none is left, the answer is the same as for a cancelled panel, never an
          // empty list.
          if (!paths.empty()) answer = std::move(paths);
        }
        return [done, answer] { done(answer); };
      });
  gtk_file_chooser_set_select_multiple(panel->chooser(), request.multiple);
  for (const auto& wanted : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, wanted.name.c_str());
    for (const auto& type : wanted.mimeTypes) gtk_file_filter_add_mime_type(filter, type.c_str());
    for (const auto& pattern : wanted.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(panel->chooser(), filter);  // takes the floating reference
  }
  panel->show();
  return panel;
}

PagePanels::Handle GtkPagePanels::saveFile(GtkWindow* parent, const SaveFile& request,
                                           std::function<void(std::optional<std::filesystem::path>)> done) {
  auto panel = std::make_unique<ChooserPanel>(
      parent, GTK_FILE_CHOOSER_ACTION_SAVE, request.title, request.accept, request.cancel,
      oneFile(std::move(done)));
  GtkFileChooser* chooser = panel->chooser();
  gtk_file_chooser_set_current_folder(chooser, request.folder.c_str());
  gtk_file_chooser_set_current_name(chooser, request.name.c_str());
  // GTK itself asks before an existing file is chosen, so a path that reaches the callback may
  // name a file the user agreed to replace.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_create_folders(chooser, TRUE);
  panel->show();
  return panel;
}

PagePanels::Handle GtkPagePanels::askText(GtkWindow* parent, const AskText& request, TextDone done) {
  return std::make_unique<TextPanel>(parent, request, std::move(done));
}

PagePanels::Handle GtkPagePanels::chooseFolder(GtkWindow* parent, const ChooseFolder& request,
                                               std::function<void(std::optional<std::filesystem::path>)> done) {
  auto panel = std::make_unique<ChooserPanel>(
      parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, request.title, request.accept, request.cancel,
      oneFile(std::move(done)));
  // An empty folder is not passed on, which leaves the starting place to the chooser.
  if (!request.folder.empty()) gtk_file_chooser_set_current_folder(panel->chooser(), request.folder.c_str());
  panel->setMessage(request.message);
  panel->show();
  return panel;
}

}  // namespace quvo
