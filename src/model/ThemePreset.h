#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quvo {

class Preferences;

// Named looks that set the accent, wallpaper and bubble colours together. Stored as the
// case name in the setting `themePreset`.
enum class ThemePreset { whatsapp, midnight, ocean, rose, forest, graphite, custom };

inline constexpr std::array<ThemePreset, 7> kAllThemePresets = {
    ThemePreset::whatsapp, ThemePreset::midnight, ThemePreset::ocean, ThemePreset::rose,
    ThemePreset::forest,   ThemePreset::graphite, ThemePreset::custom};

std::string_view toString(ThemePreset preset);
// Exact case names only: "Ocean" is no preset.
std::optional<ThemePreset> themePresetFromString(std::string_view name);
// The display name in the interface language.
std::string title(ThemePreset preset);

// What a preset sets: colour texts and the id of a wallpaper gradient.
struct ThemePresetValues {
  std::string_view accent;
  std::string_view gradient;
  std::string_view bubbleOut;
  std::string_view bubbleIn;

  bool operator==(const ThemePresetValues&) const = default;
};

// None for `whatsapp` (the web client's own look) and `custom` (the user's choices).
std::optional<ThemePresetValues> values(ThemePreset preset);

// Writes the preset into the settings, each setting stored as it is assigned:
// `themePreset` first, then the preset's colours and gradient wallpaper; `whatsapp`
// returns to the web client's own colours and wallpaper but keeps the chosen gradient,
// and `custom` only marks the look as the user's own.
void apply(ThemePreset preset, Preferences& prefs);

}  // namespace quvo
