#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quvo {

// What the page privacy layer can blur, in display order.
enum class BlurCategory { names, previews, avatars, messages, media, status, typing };
using BlurCategorySet = std::set<BlurCategory>;

inline constexpr std::array<BlurCategory, 7> kAllBlurCategories = {
    BlurCategory::names,    BlurCategory::previews, BlurCategory::avatars, BlurCategory::messages,
    BlurCategory::media,    BlurCategory::status,   BlurCategory::typing};

std::string_view toString(BlurCategory category);
std::optional<BlurCategory> blurCategoryFromString(std::string_view name);
// The short title and the one-sentence description, in the interface language.
std::string title(BlurCategory category);
std::string detail(BlurCategory category);

// One click chooses a level of privacy; `off` switches the blur off.
enum class PrivacyPreset { off, balanced, strict, maximum };

inline constexpr std::array<PrivacyPreset, 4> kAllPrivacyPresets = {PrivacyPreset::off, PrivacyPreset::balanced,
                                                                    PrivacyPreset::strict, PrivacyPreset::maximum};

std::string_view toString(PrivacyPreset preset);
std::optional<PrivacyPreset> privacyPresetFromString(std::string_view name);
std::string title(PrivacyPreset preset);
// The categories a preset blurs; empty for `off`, which leaves the categories alone.
const BlurCategorySet& presetCategories(PrivacyPreset preset);

}  // namespace quvo
