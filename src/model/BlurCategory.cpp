/*
 * Gives each blur category and privacy preset its fixed name and translated texts, and each preset
 * the set of categories it blurs. The texts sit in constant tables indexed by the enum's value,
 * and the reverse lookups walk the kAll lists and compare with toString, so both directions read
 * the same names. Titles and details pass through L::t on each call, while names stay
 * untranslated.
 */
#include "model/BlurCategory.h"

#include "model/L.h"

namespace quvo {

namespace {
struct CategoryText {
  std::string_view name;
  const char* title;
  const char* detail;
};

// Rows must follow BlurCategory's declaration order, because the value is the index: avatars is 2
// and has to find the row titled "Photos".
constexpr std::array<CategoryText, 7> kCategoryTexts = {{
    {"names", "Names", "Contact and group names in the chat list and the chat header"},
    {"previews", "Previews", "Last-message previews in the chat list"},
    {"avatars", "Photos", "Profile pictures"},
    {"messages", "Messages", "Message text, captions and sender names in the open conversation"},
    {"media", "Media", "Photos, videos and stickers inside chats"},
    {"status", "Status", "Status updates (stories): previews in the Status tab and the story when opened"},
    {"typing", "Typing", "What you type, including the search field"},
}};

constexpr std::array<std::string_view, 4> kPresetNames = {"off", "balanced", "strict", "maximum"};
constexpr std::array<const char*, 4> kPresetTitles = {"Off", "Balanced", "Strict", "Maximum"};
}  // namespace

std::string_view toString(BlurCategory category) { return kCategoryTexts[static_cast<size_t>(category)].name; }

// Matches exactly, case included: "avatars" is found, while its title "Photos" gives nullopt.
std::optional<BlurCategory> blurCategoryFromString(std::string_view name) {
  for (auto c : kAllBlurCategories) {
    if (toString(c) == name) return c;
  }
  return std::nullopt;
}

std::string title(BlurCategory category) { return L::t(kCategoryTexts[static_cast<size_t>(category)].title); }

std::string detail(BlurCategory category) { return L::t(kCategoryTexts[static_cast<size_t>(category)].detail); }

std::string_view toString(PrivacyPreset preset) { return kPresetNames[static_cast<size_t>(preset)]; }

std::optional<PrivacyPreset> privacyPresetFromString(std::string_view name) {
  for (auto p : kAllPrivacyPresets) {
    if (toString(p) == name) return p;
  }
  return std::nullopt;
}

std::string title(PrivacyPreset preset) { return L::t(kPresetTitles[static_cast<size_t>(preset)]); }

// Returns references to function statics, which stay valid after the call. Strict adds messages to
// balanced; only maximum includes typing.
const BlurCategorySet& presetCategories(PrivacyPreset preset) {
  using C = BlurCategory;
  static const BlurCategorySet none;
  static const BlurCategorySet balanced = {C::names, C::previews, C::avatars, C::media, C::status};
  static const BlurCategorySet strict = {C::names, C::previews, C::avatars, C::messages, C::media, C::status};
  static const BlurCategorySet maximum(kAllBlurCategories.begin(), kAllBlurCategories.end());
  switch (preset) {
    case PrivacyPreset::off:
      return none;
    case PrivacyPreset::balanced:
      return balanced;
    case PrivacyPreset::strict:
      return strict;
    case PrivacyPreset::maximum:
      return maximum;
  }
  return none;
}

}  // namespace quvo
