#pragma once

#include "shell/AppDelegate.h"
#include "support/FreshStores.h"

#include <gtkmm.h>

#include <memory>
#include <string>

namespace quvo::test {

// Quvo as its entry makes it, on a fresh set of stores with a command table: a test sets
// the stores up, then launches the application controller the way a start of the program
// launches it.
class LaunchedApp {
 public:
  explicit LaunchedApp(Clock& clock = Clock::shared()) : stores(clock) {}
  ~LaunchedApp() { delegate.reset(); }

  AppDelegate& launch(const std::string& id, bool backgroundTest) {
    app = Gtk::Application::create(id, Gio::APPLICATION_NON_UNIQUE);
    delegate = std::make_unique<AppDelegate>(app, stores.services, backgroundTest);
    app->register_application();
    app->activate();
    return *delegate;
  }

  FreshStores stores;
  Glib::RefPtr<Gtk::Application> app;
  std::unique_ptr<AppDelegate> delegate;
};

}  // namespace quvo::test
