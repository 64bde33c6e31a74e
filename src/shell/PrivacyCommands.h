#pragma once

#include <optional>
#include <string>

namespace quvo {

class AppState;
class Clock;
class Preferences;

// The privacy, view and notification commands that only change the settings and the run
// state: the blur switch, showing everything, presets and categories, the window toggles,
// zoom and pausing notifications. The application controller calls them from its menu
// actions; what needs a page, the guardian or a window stays with it.
class PrivacyCommands {
 public:
  static constexpr double kZoomStep = 0.1;
  static constexpr double kZoomMin = 0.5;
  static constexpr double kZoomMax = 2.0;

  PrivacyCommands(Preferences& prefs, AppState& state, Clock& clock);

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

 private:
  bool blocked() const;

  Preferences& m_prefs;
  AppState& m_state;
  Clock& m_clock;
};

}  // namespace quvo
