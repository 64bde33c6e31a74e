/*
 * Keeps the built-in looks in one table and copies a chosen one into the settings. Name, title and
 * values are found by the enumerator's position, and the settings are assigned one at a time, so
 * each is stored and announced on its own.
 */
#include "model/ThemePreset.h"

#include "model/L.h"
#include "model/Preferences.h"

namespace quvo {

namespace {
struct PresetRow {
  std::string_view name;
  const char* title;
  std::optional<ThemePresetValues> values;
};

// Rows must stand in the order of the ThemePreset enumerators, because `row` uses the enumerator's
// number as the index.
constexpr std::array<PresetRow, 7> kPresets = {{
    {"whatsapp", "WhatsApp", std::nullopt},
    {"midnight", "Midnight", ThemePresetValues{"#8EA2FF", "midnight", "#2E3B6E", "#1B2236"}},
    {"ocean", "Ocean", ThemePresetValues{"#3BC9DB", "ocean", "#0F5C6E", "#14323D"}},
    {"rose", "Rose", ThemePresetValues{"#F783AC", "rose", "#6E2448", "#2E1B26"}},
    {"forest", "Forest", ThemePresetValues{"#69DB7C", "forest", "#1E5A34", "#16291E"}},
    {"graphite", "Graphite", ThemePresetValues{"#C1C7CD", "graphite", "#3D434A", "#24272B"}},
    {"custom", "Custom", std::nullopt},
}};

const PresetRow& row(ThemePreset preset) { return kPresets[static_cast<size_t>(preset)]; }
}  // namespace

std::string_view toString(ThemePreset preset) { return row(preset).name; }

std::optional<ThemePreset> themePresetFromString(std::string_view name) {
  // The match is exact, so "Midnight" gives none where "midnight" is found.
  for (auto p : kAllThemePresets) {
    if (toString(p) == name) return p;
  }
  return std::nullopt;
}

std::string title(ThemePreset preset) { return L::t(row(preset).title); }

std::optional<ThemePresetValues> values(ThemePreset preset) { return row(preset).values; }

void apply(ThemePreset preset, Preferences& prefs) {
  // Assigned first, so whoever listens to this setting runs while the colours are still those of
  // the previous look.
  prefs.themePreset = std::string(toString(preset));
  // `custom` has no values and matches neither branch: only the name changes and the user's
  // colours stay.
  if (const auto v = values(preset)) {
    prefs.accentColor = std::string(v->accent);
    prefs.wallpaperKind = std::string("gradient");
    prefs.wallpaperGradient = std::string(v->gradient);
    prefs.bubbleOutColor = std::string(v->bubbleOut);
    prefs.bubbleInColor = std::string(v->bubbleIn);
  } else if (preset == ThemePreset::whatsapp) {
    // The gradient choice stays, so switching back to a gradient wallpaper later finds
    // the one the user had.
    prefs.accentColor = std::string();
    prefs.wallpaperKind = std::string("default");
    prefs.bubbleOutColor = std::string();
    prefs.bubbleInColor = std::string();
  }
}

}  // namespace quvo
