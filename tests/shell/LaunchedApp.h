#pragma once

#include "shell/AppDelegate.h"
#include "shell/Pages.h"
#include "support/FreshStores.h"
#include "web/WebController.h"

#include <gtkmm.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace quvo::test {

// Quvo as its entry makes it, on a fresh set of stores with a command table: a test sets
// the stores up, then launches the application controller the way a start of the program
// launches it.
class LaunchedApp {
 public:
  explicit LaunchedApp(Clock& clock = Clock::shared()) : stores(clock) {}
  // Over the settings folder `folder`, as the test left it.
  explicit LaunchedApp(std::filesystem::path folder, Clock& clock = Clock::shared()) : stores(std::move(folder), clock) {}
  ~LaunchedApp() { delegate.reset(); }

  AppDelegate& launch(const std::string& id, bool backgroundTest) {
    app = Gtk::Application::create(id, Gio::APPLICATION_NON_UNIQUE);
    delegate = std::make_unique<AppDelegate>(app, stores.services, backgroundTest);
    app->register_application();
    app->activate();
    return *delegate;
  }

  // The application makes its own web views: let the number's website data accept the local
  // fixture server's self-signed certificate. Without an id, the first number's.
  void trustFixture(const std::string& id = {}) {
    Accounts& accounts = stores.accounts;
    const Account account = id.empty() ? accounts.all().front() : accounts.find(id).value();
    webkit_website_data_manager_set_tls_errors_policy(accounts.dataStore(account), WEBKIT_TLS_ERRORS_POLICY_IGNORE);
  }
  // The same for every number whose page the application makes from now on (numbers the
  // commands add).
  void trustNumbersMadeLater(AppDelegate& d) {
    d.pages().signalMade().connect([this](WebController& c) { trustFixture(c.accountID()); });
  }

  FreshStores stores;
  Glib::RefPtr<Gtk::Application> app;
  std::unique_ptr<AppDelegate> delegate;
};

}  // namespace quvo::test
