#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quvo {

// Opening Quvo at login: an XDG autostart entry, "<app id>.desktop" in the user's
// autostart folder ($XDG_CONFIG_HOME/autostart). The entry is written whole or not at all
// (a session starting at that moment never reads half of it) and removed when switched
// off.
class LoginItem {
 public:
  // The entry for `appId` that starts `command` (the program, then its arguments), in
  // `folder`.
  LoginItem(std::string appId, std::vector<std::string> command, std::filesystem::path folder);
  // This program's own entry: the program as it was started (startedAs()), in the user's
  // autostart folder.
  static LoginItem forThisProgram(std::string appId);

  // Records how this program was started, first thing in main, before an upgrade can
  // replace its file: `argv0` found the way the shell found it (the search path for a bare
  // name, the start folder for a relative one), kept as the user named it when it is this
  // very program (a link stays a link, so an upgrade that points it elsewhere still
  // starts). Otherwise, the file the kernel started, without the " (deleted)" it shows once
  // that file was replaced.
  static void recordStart(const char* argv0);
  // What recordStart() found; worked out now when it was not called.
  static std::string startedAs();

  const std::filesystem::path& file() const { return m_file; }
  const std::vector<std::string>& command() const { return m_command; }

  // Whether the desktop starts the program at login: the entry exists, reads as a desktop
  // entry and is neither hidden nor switched off by the desktop's own setting.
  bool enabled() const;
  // Writes the entry (on) or removes it (off). An error text on failure, empty on success:
  // among them a program that is no longer where the entry would start it (removed, or
  // moved while it ran), so that no entry is written that starts nothing.
  std::string setEnabled(bool on) const;

  // The entry's text.
  std::string entryText() const;
  // What the entry's Exec holds: the command itself, or, when the program's path has a '%'
  // in it, the command behind "/bin/sh -c 'exec \"$0\" \"$@\"'". Desktops built on GLib
  // look the program up before they turn "%%" back into '%', so they would find no program
  // at such a path; the shell gets the path as a value, never as script text.
  std::vector<std::string> execArguments() const;

  // The value of an Exec key that starts `argv` as it is: every argument between double
  // quotes with '"', '`', '$' and '\' escaped by a backslash and '%' doubled, then the
  // escapes of a string value of the key file on top ('\' doubled, line breaks and tabs as
  // \n, \t and \r). Empty when `argv` is empty or not valid UTF-8.
  static std::string execValue(const std::vector<std::string>& argv);

 private:
  std::string m_appId;
  std::vector<std::string> m_command;
  std::filesystem::path m_file;
};

}  // namespace quvo
