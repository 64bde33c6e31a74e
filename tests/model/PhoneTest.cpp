#include "model/Phone.h"

#include <gtest/gtest.h>

namespace quvo {
namespace {

TEST(Phone, NormalizeKeepsNumberCharactersAndChecksTheCount) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"+1 (555) 123-4567", "15551234567"},
      {"+44 20 7946 0958", "442079460958"},
      {"123456", std::nullopt},
      {"1234567", "1234567"},
      {"123456789012345", "123456789012345"},
      {"1234567890123456", std::nullopt},
      {"", std::nullopt},
      {"call me", std::nullopt},
      // Arabic-Indic digits stay as they are (٠ is two bytes each in UTF-8)
      {"+٩٧١ ٥٠ ١٢٣ ٤٥٦٧", "٩٧١٥٠١٢٣٤٥٦٧"},
      // Fifteen Arabic-Indic digits are fifteen characters, not thirty bytes
      {"١٢٣٤٥٦٧٨٩٠١٢٣٤٥", "١٢٣٤٥٦٧٨٩٠١٢٣٤٥"},
      // Other numerals (superscripts, Roman numerals) are numbers too
      {"12345\u00B2\u2167", "12345\u00B2\u2167"},
      // Broken bytes are dropped, not counted
      {"555\xff" "1234567", "5551234567"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(Phone::normalize(input), expected) << input;
}

}  // namespace
}  // namespace quvo
