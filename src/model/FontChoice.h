#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quvo {

// The chat font. Stored as the case name in the setting `fontChoice`; `default_` is
// stored as "default" (the page keeps its own font).
enum class FontChoice { default_, system, rounded, serif, mono, custom };

inline constexpr std::array<FontChoice, 6> kAllFontChoices = {FontChoice::default_, FontChoice::system,
                                                              FontChoice::rounded,  FontChoice::serif,
                                                              FontChoice::mono,     FontChoice::custom};

std::string_view toString(FontChoice choice);
// Exact case names only.
std::optional<FontChoice> fontChoiceFromString(std::string_view name);
// The display name in the interface language.
std::string title(FontChoice choice);
// The English source of that name, for views that translate their texts themselves.
const char* titleText(FontChoice choice);

// The CSS font-family value for the chat text, or none to keep the page's font. For
// `custom`, `customName` is the name of an installed font family; white space around it
// is ignored and a blank name gives none. The families named for the other choices need
// not exist here: the engine skips the missing ones and ends at the generic family.
std::optional<std::string> css(FontChoice choice, std::string_view customName);

}  // namespace quvo
