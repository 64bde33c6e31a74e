#pragma once

#include "shell/AppDelegate.h"
#include "shell/Pages.h"
#include "support/FreshStores.h"
#include "support/TestDesktop.h"
#include "web/WebController.h"

#include <gtkmm.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace quvo::test {

// Quvo as its entry makes it, on a fresh set of stores with a command table and the
// desktop's services (the test's stand-ins where it gives them): a test sets the stores
// up, then launches the application controller the way a start of the program launches it.
//
// The covers Quvo raises by itself when it loses the focus, when the user idles or when the
// pointer leaves its windows, and the lock after idling, start switched off: what they
// follow (which window has the X server's focus, where the pointer rests, how long since
// the last input anywhere on the display) belongs to the machine the test runs on, and on a
// loaded one a launch can take longer than the idle time. A test about them switches them
// on in the stores and sets the focus and the pointer it needs.
class LaunchedApp {
 public:
  explicit LaunchedApp(Clock& clock = Clock::shared(), DesktopStandIns standIns = {})
      : stores(clock), desktop(standIns) {
    quietCovers();
  }
  explicit LaunchedApp(DesktopStandIns standIns) : LaunchedApp(Clock::shared(), standIns) {}
  // Over the settings folder `folder`, as the test left it: its settings are not touched,
  // the covers included.
  explicit LaunchedApp(std::filesystem::path folder, Clock& clock = Clock::shared())
      : stores(std::move(folder), clock) {}
  LaunchedApp(std::filesystem::path folder, DesktopStandIns standIns)
      : stores(std::move(folder), Clock::shared()), desktop(standIns) {}
  ~LaunchedApp() { delegate.reset(); }

  AppDelegate& launch(const std::string& id, bool backgroundTest) {
    app = Gtk::Application::create(id, Gio::APPLICATION_NON_UNIQUE);
    delegate = std::make_unique<AppDelegate>(app, stores.services, desktop.services, backgroundTest);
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
  TestDesktop desktop;
  Glib::RefPtr<Gtk::Application> app;
  std::unique_ptr<AppDelegate> delegate;

 private:
  void quietCovers() {
    Preferences& prefs = stores.prefs;
    prefs.shieldOnDeactivate = false;
    prefs.shieldOnMouseExit = false;
    prefs.shieldOnIdle = false;
    prefs.lockAfterIdle = false;
  }
};

}  // namespace quvo::test
