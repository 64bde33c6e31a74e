#pragma once

#include <string>

namespace Gtk {
class Window;
}

namespace quvo {

// The Edit menu's commands for whatever has the keyboard focus in a window: a web page's
// own editing commands, or a text field's. Key equivalents reach the menus' actions before
// the focused widget sees the key, so these are how Ctrl+C and friends keep working.
namespace EditCommands {

// "undo", "redo", "cut", "copy", "paste", "pasteAsPlainText", "delete", "selectAll".
bool isEditCommand(const std::string& action);
// Runs the command on the window's focused widget; false when nothing there takes it.
bool perform(Gtk::Window* window, const std::string& action);

}  // namespace EditCommands

}  // namespace quvo
