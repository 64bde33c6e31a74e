#pragma once

#include <filesystem>

namespace quvo::test {

// The temporary home of this test program ($HOME; the XDG folders are config/, data/,
// cache/ and Downloads/ inside it).
const std::filesystem::path& testHome();

}  // namespace quvo::test
