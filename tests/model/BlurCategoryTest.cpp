/*
 * Checks how a set of blur categories and an on/off switch in Preferences together make up the
 * privacy presets. apply() sets a preset, tap() changes one category or switches the blur back on,
 * and activePreset() works backwards from set and switch to a preset, or to nullopt for a custom
 * set. The fixture gives each of its tests fresh preferences on disk, so steps build on each other
 * within a test but not across tests.
 */
#include "model/BlurCategory.h"
#include "model/Preferences.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace quvo {
namespace {

using C = BlurCategory;

class BlurPresets : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests of this fixture share one folder name, so it has to be emptied before Defaults is
    // built on it.
    std::filesystem::remove_all(test::testHome() / "blur");
    m_defaults = std::make_unique<Defaults>(test::testHome() / "blur");
    m_prefs = std::make_unique<Preferences>(*m_defaults, std::vector<std::string>{"en"});
  }
  Preferences& p() { return *m_prefs; }
  // m_prefs is built from *m_defaults; declared after it, it is also destroyed first.
  std::unique_ptr<Defaults> m_defaults;
  std::unique_ptr<Preferences> m_prefs;
};

TEST_F(BlurPresets, ApplyTapAndActivePresetWalkThroughThePresets) {
  // Balanced plus messages is strict, and strict plus typing is maximum. Status is then already in
  // the set, so the last tap removes it.
  p().apply(PrivacyPreset::balanced);
  EXPECT_EQ(p().activePreset(), PrivacyPreset::balanced);
  p().tap(C::messages);
  EXPECT_EQ(p().activePreset(), PrivacyPreset::strict);
  p().tap(C::typing);
  EXPECT_EQ(p().activePreset(), PrivacyPreset::maximum) << "every category is the maximum set";
  p().tap(C::status);
  EXPECT_EQ(p().activePreset(), std::nullopt) << "a set that matches no preset is custom";
}

TEST_F(BlurPresets, OffKeepsTheCategoriesAndATapSwitchesTheBlurBackOn) {
  p().categories = BlurCategorySet{C::names, C::media, C::typing};
  p().apply(PrivacyPreset::off);
  EXPECT_FALSE(p().privacyEnabled());
  EXPECT_EQ(p().categories(), (BlurCategorySet{C::names, C::media, C::typing}));
  EXPECT_EQ(p().activePreset(), PrivacyPreset::off);
  for (auto c : kAllBlurCategories) EXPECT_FALSE(p().isBlurring(c));

  p().tap(C::names);  // already in the set: a tap on a switched-off blur never removes
  EXPECT_TRUE(p().privacyEnabled());
  EXPECT_EQ(p().categories(), (BlurCategorySet{C::names, C::media, C::typing}));
  p().apply(PrivacyPreset::off);
  // A tap while the blur is off also adds a category that is not in the set yet, here avatars to
  // the three kept ones.
  p().tap(C::avatars);
  EXPECT_EQ(p().categories(), (BlurCategorySet{C::names, C::avatars, C::media, C::typing}));
}

TEST_F(BlurPresets, OffWinsEvenWhenTheSetMatchesAPreset) {
  p().categories = presetCategories(PrivacyPreset::balanced);
  // The set still equals balanced, so activePreset() has to look at the switch before it compares
  // sets.
  p().privacyEnabled = false;
  EXPECT_EQ(p().activePreset(), PrivacyPreset::off);
}

TEST_F(BlurPresets, TappingTheOnlyCategoryLeavesTheBlurOnWithNothingBlurred) {
  p().categories = BlurCategorySet{C::names};
  p().tap(C::names);
  EXPECT_TRUE(p().privacyEnabled());
  EXPECT_TRUE(p().categories().empty());
  EXPECT_EQ(p().activePreset(), std::nullopt);
  for (auto c : kAllBlurCategories) EXPECT_FALSE(p().isBlurring(c));
}

TEST_F(BlurPresets, ApplyWritesCategoriesThenTheSwitchEvenWhenUnchanged) {
  std::vector<std::string> order;
  p().categories.signalChanged().connect([&] { order.push_back("categories"); });
  p().privacyEnabled.signalChanged().connect([&] { order.push_back("privacyEnabled"); });
  p().apply(PrivacyPreset::strict);
  EXPECT_EQ(order, (std::vector<std::string>{"categories", "privacyEnabled"}));
  // With the stored switch gone, the second apply() must put it back; skipping a value that seems
  // unchanged would leave the key missing.
  m_defaults->remove("privacyEnabled");
  p().apply(PrivacyPreset::strict);
  EXPECT_TRUE(m_defaults->object("privacyEnabled").has_value());
}

TEST(BlurCategoryNames, RawValuesTitlesAndDetails) {
  EXPECT_EQ(blurCategoryFromString("typing"), C::typing);
  EXPECT_EQ(blurCategoryFromString("Typing"), std::nullopt);
  EXPECT_EQ(privacyPresetFromString("maximum"), PrivacyPreset::maximum);
  EXPECT_EQ(privacyPresetFromString("custom"), std::nullopt);
  EXPECT_EQ(title(C::avatars), "Photos");
  EXPECT_EQ(detail(C::status), "Status updates (stories): previews in the Status tab and the story when opened");
  EXPECT_EQ(title(PrivacyPreset::balanced), "Balanced");
  for (size_t i = 0; i < kAllBlurCategories.size(); ++i) {
    EXPECT_EQ(static_cast<size_t>(kAllBlurCategories[i]), i) << "display order is declaration order";
  }
}

}  // namespace
}  // namespace quvo
