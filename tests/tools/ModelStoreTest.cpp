// Translation models: the pinned registry, and downloads from the local fixture server with
// progress, the size and sha256 check, unpacking, sharing and the failures the page reports.
#include "tools/ModelStore.h"

#include "support/TestHome.h"
#include "support/ui/FixtureServer.h"
#include "support/ui/MainLoop.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>

namespace quvo {
namespace {

namespace fs = std::filesystem;
using test::FixtureServer;
using test::spinUntil;

std::string gz(const std::string& plain) {
  GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, -1);
  GOutputStream* memory = g_memory_output_stream_new_resizable();
  GOutputStream* stream = g_converter_output_stream_new(memory, G_CONVERTER(compressor));
  gsize written = 0;
  g_output_stream_write_all(stream, plain.data(), plain.size(), &written, nullptr, nullptr);
  g_output_stream_close(stream, nullptr, nullptr);
  std::string out(static_cast<const char*>(g_memory_output_stream_get_data(G_MEMORY_OUTPUT_STREAM(memory))),
                  g_memory_output_stream_get_data_size(G_MEMORY_OUTPUT_STREAM(memory)));
  g_object_unref(stream);
  g_object_unref(memory);
  g_object_unref(compressor);
  return out;
}

std::string sha256(const std::string& data) {
  gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(data.data()), data.size());
  std::string out = hex;
  g_free(hex);
  return out;
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Contents that do not shrink much, so the packed file spans several reads.
std::string contents(const std::string& seed, std::size_t size) {
  std::string out;
  unsigned x = 2166136261u;
  for (char c : seed) x = (x ^ static_cast<unsigned char>(c)) * 16777619u;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    out.push_back(static_cast<char>(x >> 16));
  }
  return out;
}

class ModelStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensureGtk();
    folder = test::testHome() / ("models-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder);
    for (const char* kind : ModelStore::kKinds) {
      plain[kind] = contents(kind, 300 * 1024);
      packed[kind] = gz(plain[kind]);
      std::string file = std::string(kind) + ".esen.bin.gz";
      registry.pairs["esen"][kind] = {file, packed[kind].size(), sha256(packed[kind])};
      served[file] = packed[kind];
      server.route("/m/esen/" + file, [this, file](const FixtureServer::Request&) {
        FixtureServer::Response r;
        auto it = served.find(file);
        if (it == served.end()) {
          r.status = 404;
          return r;
        }
        r.contentType = "application/octet-stream";
        r.body = it->second;
        return r;
      });
    }
    registry.commit = "c1";
    registry.tier = "t";
    registry.urlTemplate = server.url() + "m/{pair}/{file}";
  }
  void TearDown() override { fs::remove_all(folder); }

 public:
  FixtureServer server{fs::path(QUVO_FIXTURES) / "webclient", true};
  ModelStore::Registry registry;
  fs::path folder;
  bool stopped = false;
  std::map<std::string, std::string> plain, packed, served;
};

struct Outcome {
  bool finished = false;
  std::string error;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
};

void ensure(ModelStore& store, const std::string& pair, Outcome& out) {
  store.ensure(
      pair, [&out](std::uint64_t r, std::uint64_t t) { out.progress.emplace_back(r, t); },
      [&out](const std::string& error) {
        out.finished = true;
        out.error = error;
      });
}

TEST_F(ModelStoreTest, DownloadsChecksUnpacksAndKeepsAPair) {
  ModelStore store(registry, folder);
  Outcome first, shared;
  ensure(store, "esen", first);
  ensure(store, "esen", shared);
  ASSERT_TRUE(spinUntil([&] { return first.finished && shared.finished; }));
  EXPECT_EQ(first.error, "");
  EXPECT_EQ(shared.error, "");
  for (const char* kind : ModelStore::kKinds) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(readAll(store.path("esen", kind)), plain[kind]);
    EXPECT_EQ(store.path("esen", kind).parent_path(), folder / "c1" / "esen");
  }
  // Progress rises to the pair's whole size, and both waiting requests hear it.
  std::uint64_t total = packed["model"].size() + packed["lex"].size() + packed["vocab"].size();
  ASSERT_FALSE(first.progress.empty());
  EXPECT_EQ(first.progress.back(), std::make_pair(total, total));
  EXPECT_TRUE(std::is_sorted(first.progress.begin(), first.progress.end()));
  EXPECT_EQ(shared.progress, first.progress);
  // One download for both.
  EXPECT_EQ(server.requests().size(), std::size(ModelStore::kKinds));

  // A pair already here is not downloaded again, even by a new store.
  server.clearRequests();
  ModelStore again(registry, folder);
  EXPECT_TRUE(again.has("esen"));
  Outcome second;
  ensure(again, "esen", second);
  EXPECT_TRUE(second.finished);
  EXPECT_EQ(second.error, "");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ModelStoreTest, FailuresAreNamedAndNothingIsKept) {
  struct Case {
    const char* name;
    std::function<void(ModelStoreTest&)> spoil;
    std::string pair;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a byte changed", [](ModelStoreTest& t) { t.served["lex.esen.bin.gz"][100] ^= 1; }, "esen", "checksum"},
      {"a short file", [](ModelStoreTest& t) { t.served["lex.esen.bin.gz"].resize(1000); }, "esen", "download"},
      {"not on the server", [](ModelStoreTest& t) { t.served.erase("vocab.esen.bin.gz"); }, "esen", "download"},
      {"a server that stopped", [](ModelStoreTest& t) {
         t.server.stop();
         t.stopped = true;
       }, "esen", "download"},
      {"a pair the registry lacks", [](ModelStoreTest&) {}, "esar", "pair"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto saved = served;
    c.spoil(*this);
    ModelStore store(registry, folder);
    Outcome out;
    ensure(store, c.pair, out);
    // A refused connection fails at once, not after the idle limit.
    ASSERT_TRUE(spinUntil([&] { return out.finished; }));
    EXPECT_EQ(out.error, c.error);
    EXPECT_FALSE(store.has("esen"));
    served = saved;
    if (stopped) server.start();
    stopped = false;
    fs::remove_all(folder);
  }
}

TEST(ModelRegistry, TheProgramsRegistryPinsEveryFile) {
  ModelStore::Registry r = ModelStore::Registry::program();
  for (const char* pair : {"enar", "aren", "enes", "esen", "enfr", "fren", "ende", "deen"}) {
    SCOPED_TRACE(pair);
    ASSERT_TRUE(r.pairs.count(pair));
    for (const char* kind : ModelStore::kKinds) {
      const auto& f = r.pairs.at(pair).at(kind);
      EXPECT_GT(f.bytes, 0u);
      EXPECT_EQ(f.sha256.size(), 64u);
    }
  }
  ModelStore store(r, "/nowhere");
  EXPECT_EQ(store.url("enar", "model"),
            "https://media.githubusercontent.com/media/mozilla/firefox-translations-models/"
            "e7957fc407441a5e3e35bbcbf9d60d9b35764618/models/base-memory/enar/model.enar.intgemm.alphas.bin.gz");
  EXPECT_EQ(store.path("enar", "vocab"), fs::path("/nowhere") / r.commit / "enar" / "vocab.enar.spm");

  struct Bad {
    const char* name;
    const char* text;
  };
  const std::vector<Bad> bad = {
      {"not JSON", "nope"},
      {"no template", R"({"pairs": {}})"},
      {"a missing file", R"({"urlTemplate": "x", "pairs": {"enes": {"model": {"file": "m", "bytes": 1, "sha256": "00"}}}})"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    EXPECT_FALSE(ModelStore::Registry::parse(b.text));
  }
}

}  // namespace
}  // namespace quvo
