// Started twice at the same moment on one home by the ownership test: each makes the
// settings the way Quvo's entry does (before it knows whether it is the Quvo that runs),
// then its application; the primary instance claims the settings at its launch, as Quvo's
// does, writes its mark and runs on until it is ended. Prints "owner" or "not owner" when
// it launched, nothing when it only handed its start over to the other.
//   home_owner_app CONFIG-FOLDER APPLICATION-ID MARK
#include "model/Preferences.h"
#include "platform/Defaults.h"

#include <giomm.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  setenv("XDG_CONFIG_HOME", argv[1], 1);
  quvo::Preferences& prefs = quvo::Preferences::shared();
  Gio::init();
  auto app = Gio::Application::create(argv[2]);
  bool launched = false;
  app->signal_activate().connect([&] {
    // The other's start, handed over, activates this one again.
    if (launched) return;
    launched = true;
    quvo::Defaults& home = prefs.defaults();
    const bool owner = home.claim();
    home.set("mark", quvo::DefaultsValue(std::string(argv[3])));
    home.flush();
    std::puts(owner && home.saved() ? "owner" : "not owner");
    std::fflush(stdout);
    // Runs on, as Quvo does, until it is ended: the other's start may still be on its way in.
    app->hold();
  });
  char* args[] = {argv[0], nullptr};
  return app->run(1, args);
}
