/*
 * Ties the list of system sounds to the WAV files shipped as resources, and checks how a chosen
 * sound is copied to the user's data folder. The second test empties that folder once and then
 * builds on its own earlier steps, so their order matters.
 */
#include "model/NotificationSounds.h"
#include "platform/Resources.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quvo {
namespace {

namespace fs = std::filesystem;

TEST(NotificationSounds, ListStartsWithTheDefaultAndEveryOtherNameShipsASound) {
  const auto& names = NotificationSounds::systemNames();
  ASSERT_EQ(names.size(), 15u);
  EXPECT_EQ(names.front(), "Default");
  // Starts at 1 because "Default" has no file name, as the next test shows.
  for (size_t i = 1; i < names.size(); ++i) {
    auto bytes = Resources::read("system-sounds/" + names[i] + ".wav");
    ASSERT_TRUE(bytes) << names[i];
    EXPECT_EQ(bytes->substr(0, 4), "RIFF") << names[i];
  }
}

TEST(NotificationSounds, CopiesOnceAndNeverReplaces) {
  const fs::path folder = test::testHome() / "data" / "sounds";
  fs::remove_all(folder);
  EXPECT_EQ(NotificationSounds::soundFileName("Default"), std::nullopt);
  EXPECT_FALSE(fs::exists(folder)) << "the default sound touches no file";
  EXPECT_EQ(NotificationSounds::soundFileName("glass"), std::nullopt);
  EXPECT_EQ(NotificationSounds::soundFileName("../Glass"), std::nullopt);

  EXPECT_EQ(NotificationSounds::soundFileName("Glass"), "Quvo R7-Glass.wav");
  const fs::path copy = folder / "Quvo R7-Glass.wav";
  EXPECT_EQ(fs::file_size(copy), Resources::read("system-sounds/Glass.wav")->size());

  std::ofstream(copy, std::ios::trunc) << "mine";
  EXPECT_EQ(NotificationSounds::soundFileName("Glass"), "Quvo R7-Glass.wav");
  std::ifstream in(copy);
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(kept, "mine") << "an existing file is never replaced";

  // Searching from position 0 makes this a prefix check: "Quvo R7-Glass.wav" has no leading dot
  // and passes.
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().filename().string().rfind(".Quvo", 0), std::string::npos) << "temporary file left behind";
  }
}

}  // namespace
}  // namespace quvo
