#pragma once

#include "model/CommandTable.h"
#include "model/Preferences.h"

#include "platform/Lifetime.h"
#include "web/PageTools.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quvo {

class AppState;
class Clock;

// The privacy, view and notification commands that only change the settings and the run
// state: the blur switch, showing everything, presets and categories, the window toggles,
// zoom, pausing notifications and the interface language. It owns these commands and
// their checks in the command table; what needs a page, the guardian or a window does not
// live here.
class PrivacyCommands {
 public:
  static constexpr double kZoomStep = 0.1;

  PrivacyCommands(Preferences& prefs, AppState& state, Clock& clock, CommandTable& commands);
  PrivacyCommands(const PrivacyCommands&) = delete;
  PrivacyCommands& operator=(const PrivacyCommands&) = delete;

  void togglePrivacy();
  // The eye: show everything, or blur again. Nothing while locked or in panic.
  void toggleClear();
  // After the page hid (or showed) the open chat: the first time it is hidden, a tip.
  void openChatHidden();
  void applyPreset(const std::optional<std::string>& name);
  void toggleCategory(std::optional<int> position);
  void toggleHover();
  void toggleFloatingEye();
  void toggleOnTop();
  void toggleCaptureProtection();
  void zoomIn();
  void zoomOut();
  void actualSize();
  // Minutes; 0 resumes.
  void pauseNotifications(int minutes);
  // English and Arabic, the one for the other.
  void toggleLanguage();
  // Hides or shows the open chat through the shown page's tools; where the page has none,
  // the eye stands in (showing everything or blurring again).
  void toggleOpenChat();
  // How the shown number's page tools are found (none while there is no page).
  void setPageTools(std::function<PageTools*()> find) { m_pageTools = std::move(find); }

 private:
  void registerCommands(CommandTable& commands);

  Preferences& m_prefs;
  AppState& m_state;
  Clock& m_clock;
  std::vector<CommandTable::Registration> m_registrations;
  std::function<PageTools*()> m_pageTools;
  Lifetime m_lifetime;
};

}  // namespace quvo
