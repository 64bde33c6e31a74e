#pragma once

#include "model/CommandTable.h"
#include "settings/ToolbarItems.h"

#include <gtkmm.h>

#include <functional>
#include <string>

namespace quvo {

class AppState;
class Preferences;

// A symbol-only button of the action bar; its help text is both tooltip and accessible
// name.
class IconButton : public Gtk::Button {
 public:
  IconButton(std::string symbol, std::string help, std::function<void()> action);

  void set(const std::string& symbol, const std::string& help);
  const std::string& symbolName() const { return m_symbolName; }
  const std::string& help() const { return m_help; }
  const Gtk::Image& symbol() const { return m_symbol; }

 protected:
  void on_clicked() override;

 private:
  std::string m_symbolName;
  std::string m_help;
  std::function<void()> m_action;
  Gtk::Image m_symbol;
};

// The toolbar buttons for the chat tools, covering the window and locking Quvo.
class ActionBar : public Gtk::Box {
 public:
  ActionBar(AppState& state, Preferences& prefs, CommandTable& commands);

  IconButton& chatTools() { return *m_chatTools; }
  IconButton& cover() { return *m_cover; }
  IconButton& lock() { return *m_lock; }

  void refresh();

 private:
  // Gives the command, when the bar is usable.
  void run(Command command);

  AppState& m_state;
  Preferences& m_prefs;
  CommandTable& m_commands;
  IconButton* m_chatTools = nullptr;
  IconButton* m_cover = nullptr;
  IconButton* m_lock = nullptr;
  ToolbarItems::Refresher m_refresher{[this] { refresh(); }};
};

}  // namespace quvo
