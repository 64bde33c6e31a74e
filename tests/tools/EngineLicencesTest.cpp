// The translation engine ships with the notices of every library compiled into it. The
// wasm keeps the source paths of what went in (assertion and error texts); each library
// found there must have its section in the licence file that travels with the engine, so a
// newer engine that brings a library in fails here until its notice is added.
#include "tools/TranslatorPage.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace quvo {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The folder names a library has in the engine's source tree, and the heading its notice
// has in the licence file.
const std::map<std::string, std::string> kSections = {
    {"marian-dev", "Marian (marian-nmt"},
    {"yaml-cpp", "yaml-cpp"},
    {"spdlog", "spdlog"},
    {"phf", "phf"},
    {"zstr", "zstr"},
    {"cnpy", "cnpy"},
    {"CLI", "CLI11"},
    {"pathie-cpp", "Pathie"},
    {"intgemm", "intgemm"},
    {"onnxjs", "ONNX.js"},
    {"eigen", "Eigen"},
    {"sentencepiece", "SentencePiece"},
    {"absl", "Abseil"},
    {"protobuf-lite", "Protocol Buffers lite runtime"},
    {"darts_clone", "Darts-clone"},
    {"ssplit", "ssplit-cpp"},
};

// Libraries that leave no source path but say their name in their messages.
const std::map<std::string, std::string> kByMessage = {
    {"PCRE2 does not support", "PCRE2"},
    {"CLI11CallForHelp", "CLI11"},
    {"fmt11FormatError", "C++ Format"},
    {"emscripten11memory_view", "Emscripten"},
};

// The library folders under every "3rd_party/", "third_party/" and "deps/" in the binary.
std::set<std::string> libraryFolders(const std::string& binary) {
  std::set<std::string> found;
  auto nameChar = [](char c) { return c != '\0' && (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_.+-", c)); };
  for (const std::string marker : {"3rd_party/", "third_party/", "deps/"}) {
    for (size_t at = binary.find(marker); at != std::string::npos; at = binary.find(marker, at + 1)) {
      size_t start = at + marker.size(), end = start;
      while (end < binary.size() && nameChar(binary[end])) ++end;
      if (end > start && end < binary.size() && binary[end] == '/') found.insert(binary.substr(start, end - start));
    }
  }
  return found;
}

bool hasSection(const std::string& licences, const std::string& heading) {
  // A heading starts the line after a rule of dashes.
  return licences.find("-\n" + heading) != std::string::npos;
}

TEST(EngineLicences, EveryLibraryCompiledIntoTheEngineHasItsNotice) {
  const fs::path folder = TranslatorPage::engineFolder();
  const fs::path wasm = folder / "bergamot-translator-worker.wasm";
  ASSERT_TRUE(fs::exists(wasm)) << "the set-up puts the engine in " << folder;
  const std::string binary = slurp(wasm);
  const std::string licences = slurp(folder / "THIRD-PARTY-LICENSES.txt");
  ASSERT_FALSE(licences.empty()) << "THIRD-PARTY-LICENSES.txt is missing from " << folder;
  for (const char* text : {"NOTICE.md", "MPL-2.0.txt", "Apache-2.0.txt"})
    EXPECT_TRUE(fs::exists(folder / text)) << text << " is missing from " << folder;

  const std::set<std::string> folders = libraryFolders(binary);
  // The scan itself works: the engine's own Marian is always there.
  EXPECT_TRUE(folders.count("marian-dev")) << "no library paths found in the wasm";
  for (const std::string& name : folders) {
    auto known = kSections.find(name);
    if (known == kSections.end()) {
      ADD_FAILURE() << "the engine compiles in \"" << name << "\", which has no notice";
      continue;
    }
    EXPECT_TRUE(hasSection(licences, known->second)) << "no section for " << known->second;
  }
  for (const auto& [message, heading] : kByMessage) {
    if (binary.find(message) == std::string::npos) continue;
    EXPECT_TRUE(hasSection(licences, heading)) << "no section for " << heading;
  }
}

TEST(EngineLicences, TheScanFindsLibrariesBehindEveryKindOfFolder) {
  using namespace std::string_literals;
  const std::string sample = "x\0/src/3rd_party/marian-dev/src/3rd_party/phf/phf.cc\0"s +
                             "../third_party/protobuf-lite/arena.cc\0"s + "onnxjs/deps/eigen/Eigen/src/Core/Block.h\0"s +
                             "3rd_party/\0deps/notafolder"s;
  EXPECT_EQ(libraryFolders(sample), (std::set<std::string>{"marian-dev", "phf", "protobuf-lite", "eigen"}));
}

}  // namespace
}  // namespace quvo
