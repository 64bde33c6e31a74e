// Translation models: the pinned registry, and downloads from the local fixture server with
// progress, the size and sha256 check, unpacking, sharing and the failures the page reports.
#include "tools/ModelStore.h"

#include "support/FileModesHeld.h"
#include "support/ManualClock.h"
#include "support/TestHome.h"
#include "support/ui/FixtureServer.h"
#include "support/ui/MainLoop.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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

// Models kept in the old place, straight in the user's data folder, move once into Quvo's own
// folder, whole, and are not downloaded again. A second start moves nothing; another
// program's folder of that name is left alone; a move that cannot be made leaves the models
// where they are, in use.
TEST_F(ModelStoreTest, ModelsInTheOldPlaceMoveOnceAndAreNotDownloadedAgain) {
  const fs::path old = folder / "data" / "translation-models";
  const fs::path mine = folder / "data" / "Quvo" / "translation-models";
  {
    ModelStore store(registry, old);
    Outcome first;
    ensure(store, "esen", first);
    ASSERT_TRUE(spinUntil([&] { return first.finished; }));
    ASSERT_EQ(first.error, "");
  }
  server.clearRequests();
  EXPECT_EQ(ModelStore::settle(registry, old, mine), mine);
  EXPECT_FALSE(fs::exists(old));
  ModelStore moved(registry, mine);
  Outcome second;
  ensure(moved, "esen", second);
  EXPECT_TRUE(second.finished);
  EXPECT_EQ(second.error, "");
  for (const char* kind : ModelStore::kKinds) EXPECT_EQ(readAll(moved.path("esen", kind)), plain[kind]) << kind;
  EXPECT_TRUE(server.requests().empty()) << "downloaded again";

  fs::create_directories(old / "c1");
  EXPECT_EQ(ModelStore::settle(registry, old, mine), mine);
  EXPECT_TRUE(fs::exists(old / "c1")) << "moved a second time";

  const fs::path others = folder / "others" / "translation-models";
  fs::create_directories(others / "their-files");
  const fs::path othersTarget = folder / "others" / "Quvo" / "translation-models";
  EXPECT_EQ(ModelStore::settle(registry, others, othersTarget), othersTarget);
  EXPECT_TRUE(fs::exists(others / "their-files"));
  EXPECT_FALSE(fs::exists(othersTarget));

  const fs::path stuck = folder / "stuck" / "translation-models";
  fs::create_directories(stuck / "c1" / "esen");
  fs::create_directories(folder / "stuck" / "Quvo");
  fs::permissions(folder / "stuck" / "Quvo", fs::perms::owner_read | fs::perms::owner_exec);
  {
    test::FileModesHeld asAUser;
    EXPECT_EQ(ModelStore::settle(registry, stuck, folder / "stuck" / "Quvo" / "translation-models"), stuck);
  }
  fs::permissions(folder / "stuck" / "Quvo", fs::perms::owner_all);
  EXPECT_TRUE(fs::exists(stuck / "c1" / "esen"));
}

TEST_F(ModelStoreTest, FailuresAreNamedAndNothingIsKept) {
  struct Case {
    const char* name;
    std::function<void(ModelStoreTest&)> spoil;
    std::string pair;
    std::string error;
    std::string failedFile = {};  // a part of the name of the file that failed: nothing of it may be left
  };
  // A pinned file that is what the registry says, and unpacks to 4 MB of nothing: more than
  // unpacking may make of 4 KB.
  auto bomb = [](ModelStoreTest& t) {
    const std::string packed = gz(std::string(4u << 20, '\0'));
    ASSERT_LT(ModelStore::unpackBound(packed.size()), 4u << 20);
    t.registry.pairs["esen"]["lex"] = {"lex.esen.bin.gz", packed.size(), sha256(packed)};
    t.served["lex.esen.bin.gz"] = packed;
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
      {"a file that unpacks past its bound", bomb, "esen", "checksum", "lex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto saved = served;
    auto savedRegistry = registry;
    c.spoil(*this);
    ModelStore store(registry, folder);
    Outcome out;
    ensure(store, c.pair, out);
    // A refused connection fails at once, not after the idle limit.
    ASSERT_TRUE(spinUntil([&] { return out.finished; }));
    EXPECT_EQ(out.error, c.error);
    EXPECT_FALSE(store.has("esen"));
    // Nothing of a failed file is left, not even a part of it.
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
      const std::string name = entry.path().filename().string();
      EXPECT_NE(name[0], '.') << "a temporary file: " << entry.path();
      if (!c.failedFile.empty()) {
        EXPECT_EQ(name.find(c.failedFile), std::string::npos) << entry.path();
      }
    }
    served = saved;
    registry = savedRegistry;
    if (stopped) server.start();
    stopped = false;
    fs::remove_all(folder);
  }
}

// A server that answers every request with `total` bytes, its length announced or not, and
// counts what it got to send before the client went away (a captive portal's page, a proxy
// that streams without end).
class FloodServer {
 public:
  FloodServer(std::uint64_t total, bool announce) : m_total(total), m_announce(announce) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listen, 4) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no listening socket";
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
  }
  ~FloodServer() {
    ::shutdown(m_listen, SHUT_RDWR);
    m_thread.join();
    ::close(m_listen);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
  std::uint64_t sent() const { return m_sent; }
  bool finished() const { return m_finished; }

 private:
  void serve() {
    const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    std::string request;
    char c;
    while (request.find("\r\n\r\n") == std::string::npos && ::recv(client, &c, 1, 0) == 1) request += c;
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n";
    if (m_announce) head += "Content-Length: " + std::to_string(m_total) + "\r\n";
    head += "\r\n";
    ::send(client, head.data(), head.size(), MSG_NOSIGNAL);
    const std::string chunk(64 * 1024, 'x');
    while (m_sent < m_total) {
      const ssize_t n = ::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      m_sent += static_cast<std::uint64_t>(n);
    }
    ::close(client);
    m_finished = true;
  }

  std::uint64_t m_total;
  bool m_announce;
  int m_listen = -1;
  int m_port = 0;
  std::atomic<std::uint64_t> m_sent{0};
  std::atomic<bool> m_finished{false};
  std::thread m_thread;
};

// The most memory this process has held, in KiB.
long peakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// A body longer than its pinned size stops being read as soon as it passes it: memory stays
// near the pin whatever the server sends, the connection is dropped, and the answer is the
// one a failed download gets. An announced length that is not the pinned one is refused
// before the body.
TEST_F(ModelStoreTest, ABodyPastItsPinnedSizeIsCutOffAsItArrives) {
  constexpr std::uint64_t kFlood = 1024ull << 20;
  for (const bool announce : {false, true}) {
    SCOPED_TRACE(announce ? "length announced" : "length not announced");
    FloodServer flood(kFlood, announce);
    ModelStore::Registry pinned = registry;
    pinned.urlTemplate = flood.url() + "m/{pair}/{file}";
    pinned.pairs["esen"]["model"].bytes = 9;
    const long before = peakKiB();
    ModelStore store(pinned, folder);
    Outcome out;
    ensure(store, "esen", out);
    ASSERT_TRUE(spinUntil([&] { return out.finished; }, 60)) << "sent so far: " << flood.sent();
    EXPECT_EQ(out.error, "download");
    EXPECT_TRUE(spinUntil([&] { return flood.finished(); }, 60))
        << "the connection stayed open; sent " << flood.sent();
    EXPECT_LT(flood.sent(), 64ull << 20) << "the rest of the body was read after all";
    EXPECT_LT(peakKiB() - before, 8 * 1024) << "memory grew with the body";
    EXPECT_FALSE(store.has("esen"));
  }
}

// A server that answers with a length and then sends a byte now and then, never finishing,
// on as many connections as it gets (a stalled mirror, or one that lies on purpose).
class DripServer {
 public:
  explicit DripServer(std::uint64_t length) : m_length(length) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listen, 4) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "no listening socket";
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
  }
  ~DripServer() {
    m_stop = true;
    ::shutdown(m_listen, SHUT_RDWR);
    {
      // A connection whose request never came (the client went before writing it, its
      // socket still open) would keep its thread waiting for it.
      std::lock_guard<std::mutex> lock(m_mutex);
      for (int client : m_clients) ::shutdown(client, SHUT_RDWR);
    }
    m_thread.join();
    ::close(m_listen);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
  int connections() const { return m_connections; }
  std::uint64_t sent() const { return m_sent; }

 private:
  void serve() {
    std::vector<std::thread> drips;
    for (;;) {
      const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) break;
      ++m_connections;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop) ::shutdown(client, SHUT_RDWR);
        m_clients.push_back(client);
      }
      drips.emplace_back([this, client] {
        std::string request;
        char c;
        while (request.find("\r\n\r\n") == std::string::npos && ::recv(client, &c, 1, 0) == 1) request += c;
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                 std::to_string(m_length) + "\r\n\r\n";
        ::send(client, head.data(), head.size(), MSG_NOSIGNAL);
        while (!m_stop && ::send(client, "x", 1, MSG_NOSIGNAL) == 1) {
          ++m_sent;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      });
    }
    for (auto& drip : drips) drip.join();
    // Closed once no thread uses them, so that no number is shut down after its reuse.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int client : m_clients) ::close(client);
    m_clients.clear();
  }

  std::uint64_t m_length;
  int m_listen = -1;
  int m_port = 0;
  std::atomic<int> m_connections{0};
  std::atomic<std::uint64_t> m_sent{0};
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::vector<int> m_clients;  // under m_mutex
  std::thread m_thread;
};

// A file has a deadline of its own, however the server sends it: one that drips a byte now
// and then ends the download as "download" by then, and the pair is free again: the next
// request starts a download of its own instead of joining the stuck one.
TEST_F(ModelStoreTest, ADrippingServerEndsTheDownloadByItsDeadline) {
  test::ScopedManualClock clock;
  DripServer drip(registry.pairs["esen"]["model"].bytes);
  registry.urlTemplate = drip.url() + "m/{pair}/{file}";
  ModelStore store(registry, folder);
  Outcome first;
  ensure(store, "esen", first);
  ASSERT_TRUE(spinUntil([&] { return drip.sent() >= 3; })) << "the server never got to send";
  clock.clock.advance(ModelStore::deadline(registry.pairs["esen"]["model"].bytes) - 1);
  EXPECT_FALSE(first.finished) << "given up before its deadline";
  clock.clock.advance(2);
  ASSERT_TRUE(spinUntil([&] { return first.finished; })) << "the download outlived its deadline";
  EXPECT_EQ(first.error, "download");
  Outcome second;
  ensure(store, "esen", second);
  EXPECT_TRUE(spinUntil([&] { return drip.connections() == 2; })) << "the next request joined the stuck one";
  EXPECT_FALSE(second.finished);
}

// A redirect from https to plain http is not followed: the hash guards the file's content,
// not who reads the request along. One that stays on https is.
TEST_F(ModelStoreTest, ARedirectToPlainHttpIsRefused) {
  FixtureServer secure{fs::path(QUVO_FIXTURES) / "webclient"};
  // This process trusts the fixture server's certificate, as a machine trusts a mirror's.
  GError* error = nullptr;
  GTlsDatabase* trusted =
      g_tls_file_database_new((fs::path(QUVO_FIXTURES) / "tls" / "cert.pem").c_str(), &error);
  ASSERT_TRUE(trusted) << (error ? error->message : "");
  GTlsBackend* backend = g_tls_backend_get_default();
  GTlsDatabase* before = g_tls_backend_get_default_database(backend);
  g_tls_backend_set_default_database(backend, trusted);
  for (const char* kind : ModelStore::kKinds) {
    const std::string file = std::string(kind) + ".esen.bin.gz";
    // The model goes to plain http; the other files to another address on https.
    const std::string there = std::string(kind) == "model" ? server.url() + "m/esen/" + file
                                                             : secure.url() + "moved/esen/" + file;
    secure.route("/m/esen/" + file, [there](const FixtureServer::Request&) {
      FixtureServer::Response r;
      r.status = 302;
      r.headers["Location"] = there;
      return r;
    });
    secure.route("/moved/esen/" + file, [this, file](const FixtureServer::Request&) {
      FixtureServer::Response r;
      r.contentType = "application/octet-stream";
      r.body = served[file];
      return r;
    });
  }
  registry.urlTemplate = secure.url() + "m/{pair}/{file}";
  {
    ModelStore store(registry, folder);
    Outcome out;
    ensure(store, "esen", out);
    ASSERT_TRUE(spinUntil([&] { return out.finished; }));
    EXPECT_EQ(out.error, "download");
    EXPECT_TRUE(server.requests().empty()) << "the plain http address was asked";
    // With the model on https too, every redirect is followed.
    secure.route("/m/esen/model.esen.bin.gz", [&](const FixtureServer::Request&) {
      FixtureServer::Response r;
      r.status = 302;
      r.headers["Location"] = secure.url() + "moved/esen/model.esen.bin.gz";
      return r;
    });
    Outcome again;
    ensure(store, "esen", again);
    ASSERT_TRUE(spinUntil([&] { return again.finished; }));
    EXPECT_EQ(again.error, "");
    EXPECT_TRUE(store.has("esen"));
  }
  g_tls_backend_set_default_database(backend, before);
  if (before) g_object_unref(before);
  g_object_unref(trusted);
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
