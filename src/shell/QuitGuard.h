#pragma once

#include <glib.h>

#include <vector>

namespace quvo {

class Defaults;

// Keeps the end of the program orderly. Made first thing in main and kept until main
// returns:
// - an exception that escapes a handler that glibmm calls (a widget's signal, a
//   Glib::signal_idle or signal_timeout slot) is logged and the program carries on. The
//   other ways the main loop enters our code, Clock's tasks and the C callbacks of the
//   engine, GIO and the page bridge, are not glibmm's: each catches for itself and logs
//   through logEscaped() (platform/Escaped.h);
// - SIGTERM, SIGINT and SIGHUP quit the running application as the Quit command does, so
//   the main loop ends and everything is torn down in order, instead of the process dying
//   with changes still in memory;
// - when it goes, after the application has run and been torn down, the settings store it
//   was given is written (the store writes shortly after each change; this takes the last
//   ones); when it cannot be, the log says that those changes are lost.
class QuitGuard {
 public:
  explicit QuitGuard(Defaults& settings);
  ~QuitGuard();
  QuitGuard(const QuitGuard&) = delete;
  QuitGuard& operator=(const QuitGuard&) = delete;

  // Logs the exception being handled (called from inside a catch block). Installed on
  // glibmm's list of exception handlers, once per process.
  static void logEscapedException();

 private:
  Defaults& m_settings;
  std::vector<guint> m_signalSources;
};

}  // namespace quvo
