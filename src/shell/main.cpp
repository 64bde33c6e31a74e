#include "model/Accounts.h"
#include "model/AppState.h"
#include "model/CommandTable.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "platform/Clock.h"
#include "platform/LoginItem.h"
#include "shell/AppDelegate.h"
#include "shell/LiveLabels.h"
#include "shell/QuitGuard.h"
#include "shell/SystemDesktop.h"

#include <gtkmm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
  // Where this program was started from, before an upgrade can replace its file: the
  // login item starts it from there.
  quvo::LoginItem::recordStart(argv[0]);
  // Logs exceptions that escape a handler, quits on SIGTERM, SIGINT and SIGHUP as the Quit
  // command does, and writes the settings when main returns, after app->run().
  quvo::QuitGuard quitGuard(quvo::Defaults::standard());
  // The settings and the interface text come first, before any window exists.
  quvo::L::load(quvo::Preferences::shared());
  // The pages and the toolkit's own texts (file choosers, stock dialogs) start in the
  // interface language too; set before the application object exists.
  quvo::L::webLanguages(quvo::Preferences::shared());
  std::string messages;
  for (std::string language : quvo::L::languageList(quvo::Preferences::shared().language())) {
    std::replace(language.begin(), language.end(), '-', '_');
    messages += (messages.empty() ? "" : ":") + language;
  }
  setenv("LANGUAGE", messages.c_str(), 1);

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
  // The stores, the command table and the desktop's services are made here, once, and
  // handed down.
  quvo::CommandTable commands;
  quvo::AppServices services{quvo::Preferences::shared(), quvo::AppState::shared(), quvo::Accounts::shared(),
                             quvo::Clock::shared(), commands, quvo::FeatureUI::shared()};
  quvo::SystemDesktop desktop;
  quvo::AppDelegate delegate(app, services, desktop.services(), backgroundTest);
  return app->run(count, values);
}
