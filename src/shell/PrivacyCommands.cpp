#include "shell/PrivacyCommands.h"

#include "model/AppState.h"
#include "model/BlurCategory.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "platform/Clock.h"
#include "settings/ToolbarItems.h"

#include <algorithm>
#include <cmath>

namespace quvo {

namespace {

constexpr double kSecondsPerMinute = 60.0;

// Hundredths, halves away from zero, so that repeated steps do not drift (1.0 + 0.1 three
// times is 1.3, not 1.3000000000000003).
double hundredths(double value) { return std::round(value * 100.0) / 100.0; }

}  // namespace

PrivacyCommands::PrivacyCommands(Preferences& prefs, AppState& state, Clock& clock)
    : m_prefs(prefs), m_state(state), m_clock(clock) {}

bool PrivacyCommands::blocked() const { return m_state.locked() || m_state.panic(); }

void PrivacyCommands::togglePrivacy() {
  if (m_state.clear()) {
    m_state.clear = false;
    return;
  }
  m_prefs.privacyEnabled = !m_prefs.privacyEnabled();
}

void PrivacyCommands::toggleClear() {
  if (blocked()) return;
  if (m_prefs.privacyEnabled()) {
    m_state.clear = !m_state.clear();
    if (m_state.clear() && !m_prefs.floatingEyeTipShown()) {
      m_prefs.floatingEyeTipShown = true;
      m_state.showToast(L::t("Showing everything — click the eye again to blur. Drag it to move it."),
                        ToolbarItems::symbolIcon("eye"));
    }
    return;
  }
  if (!m_prefs.categories().empty()) {
    m_prefs.privacyEnabled = true;
  } else {
    m_prefs.apply(PrivacyPreset::strict);
  }
  m_state.clear = false;
  m_state.showToast(L::t("Blur is on"), ToolbarItems::symbolIcon("eye.slash"));
}

void PrivacyCommands::openChatHidden() {
  if (m_prefs.floatingEyeTipShown()) return;
  m_prefs.floatingEyeTipShown = true;
  m_state.showToast(L::t("Open chat hidden. Click the eye again to show it."), ToolbarItems::symbolIcon("eye.slash"));
}

void PrivacyCommands::applyPreset(const std::optional<std::string>& name) {
  if (!name) return;
  if (auto preset = privacyPresetFromString(*name)) m_prefs.apply(*preset);
}

void PrivacyCommands::toggleCategory(std::optional<int> position) {
  if (!position || *position < 0 || *position >= static_cast<int>(kAllBlurCategories.size())) return;
  m_prefs.tap(kAllBlurCategories[static_cast<std::size_t>(*position)]);
}

void PrivacyCommands::toggleHover() { m_prefs.revealOnHover = !m_prefs.revealOnHover(); }
void PrivacyCommands::toggleFloatingEye() { m_prefs.floatingEye = !m_prefs.floatingEye(); }
void PrivacyCommands::toggleOnTop() { m_prefs.alwaysOnTop = !m_prefs.alwaysOnTop(); }
void PrivacyCommands::toggleCaptureProtection() { m_prefs.hideFromCapture = !m_prefs.hideFromCapture(); }

// Each step bounds only in its own direction: zooming in from a stored 0.3 gives 0.4.
void PrivacyCommands::zoomIn() { m_prefs.zoom = std::min(hundredths(m_prefs.zoom() + kZoomStep), kZoomMax); }
void PrivacyCommands::zoomOut() { m_prefs.zoom = std::max(hundredths(m_prefs.zoom() - kZoomStep), kZoomMin); }
void PrivacyCommands::actualSize() { m_prefs.zoom = 1.0; }

void PrivacyCommands::pauseNotifications(int minutes) {
  m_prefs.notificationsPausedUntil = minutes == 0 ? 0.0 : m_clock.now() + minutes * kSecondsPerMinute;
}

}  // namespace quvo
