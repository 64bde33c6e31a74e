#include "model/L.h"
#include "model/Preferences.h"

#include <gtkmm.h>

int main(int argc, char* argv[]) {
  // The settings come first: the interface language is known before any window exists.
  quvo::Preferences::shared();

  auto app = Gtk::Application::create(QUVO_APP_ID);
  Gtk::ApplicationWindow* window = nullptr;
  app->signal_activate().connect([&] {
    if (!window) {
      window = new Gtk::ApplicationWindow();
      window->set_title(quvo::L::t("Quvo"));
      window->set_default_size(1100, 760);
      app->add_window(*window);
      window->signal_hide().connect([&] {
        delete window;
        window = nullptr;
      });
    }
    window->present();
  });
  return app->run(argc, argv);
}
