#pragma once

#include <glib.h>

#include <vector>

namespace quvo {

// Keeps the end of the program orderly. Made first thing in main and kept until main
// returns:
// - an exception that escapes a signal handler is logged and the program carries on;
// - SIGTERM, SIGINT and SIGHUP quit the running application as the Quit command does, so
//   the main loop ends and everything is torn down in order, instead of the process dying
//   with changes still in memory;
// - when it goes, after the application has run and been torn down, the settings are
//   written (the store writes shortly after each change; this takes the last ones).
class QuitGuard {
 public:
  QuitGuard();
  ~QuitGuard();
  QuitGuard(const QuitGuard&) = delete;
  QuitGuard& operator=(const QuitGuard&) = delete;

  // Logs the exception being handled (called from inside a catch block). Installed as the
  // process's handler for exceptions escaping signal handlers, once per process.
  static void logEscapedException();

 private:
  std::vector<guint> m_signalSources;
};

}  // namespace quvo
