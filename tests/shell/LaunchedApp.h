#pragma once

#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/CommandTable.h"
#include "model/Preferences.h"
#include "platform/Clock.h"
#include "shell/AppDelegate.h"

#include <gtkmm.h>

#include <memory>
#include <string>

namespace quvo::test {

// Quvo as its entry makes it: the stores, a command table and the application controller,
// launched the way a start of the program launches it. The clock is the one in force when
// `launch` runs, so a test's manual clock reaches the controller too.
class LaunchedApp {
 public:
  ~LaunchedApp() { delegate.reset(); }

  AppDelegate& launch(const std::string& id, bool backgroundTest) {
    app = Gtk::Application::create(id, Gio::APPLICATION_NON_UNIQUE);
    delegate = std::make_unique<AppDelegate>(
        app, AppServices{Preferences::shared(), AppState::shared(), Accounts::shared(), Clock::shared(), commands},
        backgroundTest);
    app->register_application();
    app->activate();
    return *delegate;
  }

  Glib::RefPtr<Gtk::Application> app;
  CommandTable commands;
  std::unique_ptr<AppDelegate> delegate;
};

}  // namespace quvo::test
