#include "model/L.h"
#include "model/Preferences.h"
#include "shell/AppDelegate.h"

#include <gtkmm.h>

#include <cstring>
#include <vector>

int main(int argc, char* argv[]) {
  // The settings and the interface text come first, before any window exists.
  quvo::Preferences::shared();
  quvo::L::load();

  // "--background-test" is Quvo's own argument; GApplication must not see it.
  bool backgroundTest = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--background-test") == 0) {
      backgroundTest = true;
      continue;
    }
    args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  char** values = args.data();

  auto app = Gtk::Application::create(QUVO_APP_ID);
  quvo::AppDelegate delegate(app, backgroundTest);
  return app->run(count, values);
}
