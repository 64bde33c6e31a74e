// A small application that ends the way Quvo does: the settings, a QuitGuard on them, then
// the application, which claims the settings when it launches. Once it runs it assigns a setting on every main-loop
// turn, as a dragged slider does; it says "ready" once the store has written the file
// while the assignments go on. With "self" it then quits itself a little later; otherwise
// it waits for a signal. On its way out it prints the last value it assigned. A store that
// never writes while values keep changing makes it give up after a minute (long, for a
// loaded machine).
//   quit_guard_app CONFIG-FOLDER signal|self
#include "model/Preferences.h"
#include "shell/QuitGuard.h"

#include <gtkmm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const bool quitsItself = std::strcmp(argv[2], "self") == 0;
  setenv("XDG_CONFIG_HOME", argv[1], 1);

  quvo::Preferences& prefs = quvo::Preferences::shared();
  quvo::QuitGuard quitGuard(prefs.defaults());
  auto app = Gtk::Application::create("app.quvo.QuitGuardTest", Gio::APPLICATION_NON_UNIQUE);
  std::int64_t assigned = 0;
  int turnsAfterReady = -1;
  const gint64 giveUp = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
  app->signal_activate().connect([&] {
    // The settings are this one's once it runs, as Quvo's launch takes them.
    prefs.defaults().claim();
    app->hold();
    Glib::signal_idle().connect([&] {
      prefs.idleSeconds = ++assigned;
      if (turnsAfterReady < 0 && std::filesystem::exists(prefs.defaults().file())) {
        std::puts("ready");
        std::fflush(stdout);
        turnsAfterReady = 0;
      } else if (turnsAfterReady < 0 && g_get_monotonic_time() > giveUp) {
        app->quit();
        return false;
      } else if (turnsAfterReady >= 0 && quitsItself && ++turnsAfterReady == 100) {
        app->quit();
        return false;
      }
      return true;
    });
  });
  char* args[] = {argv[0], nullptr};
  const int status = app->run(1, args);
  std::printf("last %lld\n", static_cast<long long>(assigned));
  std::fflush(stdout);
  return status;
}
