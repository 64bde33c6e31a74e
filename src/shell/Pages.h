#pragma once

#include "web/PageTools.h"

#include <sigc++/sigc++.h>

#include <map>
#include <memory>
#include <string>

namespace quvo {

struct Account;
struct AppServices;
struct DesktopServices;
class Accounts;
class AppState;
class Clock;
class ExternalOpener;
class PagePanels;
class Preferences;
class WebController;

// One web controller per number, made on first use and kept until Quvo quits or the
// number is removed.
class Pages {
 public:
  // After the page layer's own start, the other numbers load this far apart.
  static constexpr double kStaggerSeconds = 1.5;

  using MadeSignal = sigc::signal<void(WebController&)>;

  // The controllers are made on the stores and the clock of `services` and the dialogs and
  // opener of `desktop`, each with its page tools made by `tools`.
  Pages(const AppServices& services, const DesktopServices& desktop, PageToolsFactory tools = {});
  ~Pages();
  Pages(const Pages&) = delete;
  Pages& operator=(const Pages&) = delete;

  // The number's controller, made (and announced) when it has none yet.
  WebController& controller(const Account& account);
  WebController* existing(const std::string& id) const;
  // Hands over a removed number's controller, none when it has none; the caller takes its
  // view out of the window before letting it go.
  std::unique_ptr<WebController> take(const std::string& id);
  // The shown number's controller.
  WebController& active();
  const std::map<std::string, std::unique_ptr<WebController>>& all() const { return m_pages; }

  // Loads the shown number at once and the others one after another.
  void loadAll();
  // Every page leaves the web client (Do Not Disturb).
  void unloadAll();

  // A controller was made; whoever shows or listens to pages hooks it up here.
  MadeSignal& signalMade() { return m_made; }

 private:
  Preferences& m_prefs;
  AppState& m_state;
  Accounts& m_accounts;
  Clock& m_clock;
  PagePanels& m_panels;
  ExternalOpener& m_opener;
  PageToolsFactory m_tools;
  std::map<std::string, std::unique_ptr<WebController>> m_pages;
  MadeSignal m_made;
};

}  // namespace quvo
