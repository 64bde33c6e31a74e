/*
 * Runs an edit action by name on the focused widget of a window. A fixed table maps each action to
 * a WebKit command and, where there is one, a GTK signal; perform() looks the action up, then
 * picks the branch for a web view, a text field or a selectable label. It returns false when no
 * branch takes the action.
 */
#include "shell/EditCommands.h"

#include <gtkmm.h>
#include <webkit2/webkit2.h>

#include <array>

namespace quvo::EditCommands {

namespace {

struct Command {
  const char* action;
  const char* webCommand;   // WebKit's editing command
  const char* textSignal;   // the action signal of GtkEntry and GtkTextView, where one exists
};

constexpr std::array<Command, 8> kCommands = {{
    {"undo", WEBKIT_EDITING_COMMAND_UNDO, nullptr},
    {"redo", WEBKIT_EDITING_COMMAND_REDO, nullptr},
    {"cut", WEBKIT_EDITING_COMMAND_CUT, "cut-clipboard"},
    {"copy", WEBKIT_EDITING_COMMAND_COPY, "copy-clipboard"},
    {"paste", WEBKIT_EDITING_COMMAND_PASTE, "paste-clipboard"},
    {"pasteAsPlainText", WEBKIT_EDITING_COMMAND_PASTE_AS_PLAIN_TEXT, "paste-clipboard"},
    {"delete", "Delete", nullptr},
    {"selectAll", WEBKIT_EDITING_COMMAND_SELECT_ALL, nullptr},
}};

// Returns a pointer into the static table, so it stays valid for the whole run; null means the
// action is unknown.
const Command* find(const std::string& action) {
  for (const Command& c : kCommands) {
    if (action == c.action) return &c;
  }
  return nullptr;
}

}  // namespace

bool isEditCommand(const std::string& action) { return find(action) != nullptr; }

bool perform(Gtk::Window* window, const std::string& action) {
  const Command* command = find(action);
  if (!command || !window) return false;
  GtkWidget* focus = gtk_window_get_focus(window->gobj());
  if (!focus) return false;

  // True here means the command was sent, not that the page had anything to undo, cut or paste.
  if (WEBKIT_IS_WEB_VIEW(focus)) {
    webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(focus), command->webCommand);
    return true;
  }
  if (GTK_IS_ENTRY(focus) || GTK_IS_TEXT_VIEW(focus)) {
    // The table settles cut, copy and both pastes; the rows with a null signal fall through to the
    // cases below.
    if (command->textSignal) {
      g_signal_emit_by_name(focus, command->textSignal);
      return true;
    }
    if (action == "selectAll") {
      if (GTK_IS_ENTRY(focus)) {
        // An end of -1 selects up to the last character.
        gtk_editable_select_region(GTK_EDITABLE(focus), 0, -1);
      } else {
        // The signal carries a flag: TRUE selects, FALSE would clear the selection.
        g_signal_emit_by_name(focus, "select-all", TRUE);
      }
      return true;
    }
    if (action == "delete") {
      if (GTK_IS_ENTRY(focus)) {
        gtk_editable_delete_selection(GTK_EDITABLE(focus));
      } else {
        gtk_text_buffer_delete_selection(gtk_text_view_get_buffer(GTK_TEXT_VIEW(focus)), TRUE, TRUE);
      }
      return true;
    }
    return false;  // GTK's text fields keep no undo history
  }
  // A label's text can't be edited, so just copy and select all apply, and the rest fall through
  // to false.
  if (GTK_IS_LABEL(focus) && gtk_label_get_selectable(GTK_LABEL(focus))) {
    if (action == "copy") {
      g_signal_emit_by_name(focus, "copy-clipboard");
      return true;
    }
    if (action == "selectAll") {
      gtk_label_select_region(GTK_LABEL(focus), 0, -1);
      return true;
    }
  }
  return false;
}

}  // namespace quvo::EditCommands
