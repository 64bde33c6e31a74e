#pragma once

#include <libsoup/soup.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;

namespace quvo::test {

// A local HTTPS server for engine tests: serves files from a folder on 127.0.0.1 (also
// reachable as "localhost", which is another origin) with a self-signed certificate, and
// records every request it answers. Runs on the default main context.
class FixtureServer {
 public:
  struct Request {
    std::string host;  // the Host header without the port
    std::string path;
    std::string query;
    std::string cookie;  // the Cookie header, "" when none
  };
  struct Response {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    std::map<std::string, std::string> headers;
  };
  using Handler = std::function<Response(const Request&)>;

  // Serves `root` (default: tests/fixtures/webclient); over plain http when `plain`.
  explicit FixtureServer(std::filesystem::path root = std::filesystem::path(QUVO_FIXTURES) / "webclient",
                         bool plain = false);
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  int port() const { return m_port; }
  // "https://<host>:<port>/" ("http://" for a plain server)
  std::string url(const std::string& host = "127.0.0.1") const;
  GTlsCertificate* certificate() const { return m_certificate; }

  // Stops answering (connections are refused) and starts again on the same port.
  void stop();
  void start();

  // Answers `path` with a handler instead of a file.
  void route(const std::string& path, Handler handler);
  std::vector<Request> requests() const;
  void clearRequests();

 private:
  void listen(int port);
  static void onRequest(SoupServer*, SoupServerMessage*, const char*, GHashTable*, gpointer self);

  std::filesystem::path m_root;
  bool m_plain = false;
  SoupServer* m_server = nullptr;
  GTlsCertificate* m_certificate = nullptr;
  int m_port = 0;
  std::map<std::string, Handler> m_routes;
  std::vector<Request> m_requests;
};

// Lets a web context trust the fixture server's certificate for 127.0.0.1 and localhost.
void trustFixtureCertificate(const FixtureServer& server, WebKitWebContext* context);

}  // namespace quvo::test
