#include "shell/QuitGuard.h"

#include "platform/Defaults.h"
#include "platform/Escaped.h"
#include "platform/Log.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <glibmm/exceptionhandler.h>

#include <csignal>
#include <string>

namespace quvo {

namespace {

const char* signalName(int signum) {
  switch (signum) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

gboolean quitOnSignal(gpointer data) {
  const int signum = GPOINTER_TO_INT(data);
  Log::line(std::string("Quvo: quitting on ") + signalName(signum));
  // The application in this process, whichever made it; quitting ignores its holds.
  if (GApplication* app = g_application_get_default()) g_application_quit(app);
  return G_SOURCE_CONTINUE;
}

}  // namespace

QuitGuard::QuitGuard(Defaults& settings) : m_settings(settings) {
  static const bool installed = [] {
    // glibmm consults this list only for the callbacks it proxies (sigc slots of widgets,
    // Glib::signal_idle and the like); with no handler on it, it ends the program on the
    // first such exception (g_error aborts). This logs it instead and goes on, in the
    // program's own log, the same way our C callbacks and Clock's tasks log theirs
    // (logEscaped), where a user's report can show it.
    Glib::add_exception_handler(&QuitGuard::logEscapedException);
    return true;
  }();
  (void)installed;
  for (int signum : {SIGTERM, SIGINT, SIGHUP}) {
    m_signalSources.push_back(g_unix_signal_add(signum, quitOnSignal, GINT_TO_POINTER(signum)));
  }
}

QuitGuard::~QuitGuard() {
  // With the last source of a signal gone GLib gives the signal its default action back:
  // a second SIGTERM during the rest of the teardown ends the process as usual.
  for (guint source : m_signalSources) g_source_remove(source);
  Defaults& settings = m_settings;
  settings.flush();
  // Nobody is left to ask (a quit by signal, or one the user chose without them): the log
  // says what is lost.
  if (!settings.writeError().empty()) {
    Log::line("Quvo: quitting with changed settings that could not be written (" + settings.writeError() +
              "); those changes are lost");
  }
}

void QuitGuard::logEscapedException() { logEscaped("an event handler"); }

}  // namespace quvo
