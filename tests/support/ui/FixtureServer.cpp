/*
 * Serves test pages over libsoup from a folder, with handlers that can stand in for single paths.
 * The constructor loads the certificate, sets one handler for all paths and listens on a free
 * port, which url then puts in its addresses. onRequest records each request, takes the answer
 * from a matching route or else from a file, and sends it. Requests are handled on the main
 * context, so a test must let it run while a page loads.
 */
#include "support/ui/FixtureServer.h"

#include <webkit2/webkit2.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quvo::test {

namespace {
// The extension is compared as written, so .PNG falls through to the general binary type.
std::string contentTypeFor(const std::filesystem::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".pdf") return "application/pdf";
  if (ext == ".json") return "application/json";
  return "application/octet-stream";
}
}  // namespace

FixtureServer::FixtureServer(std::filesystem::path root, bool plain) : m_root(std::move(root)), m_plain(plain) {
  const std::string tls = std::string(QUVO_FIXTURES) + "/tls/";
  GError* error = nullptr;
  m_certificate = g_tls_certificate_new_from_files((tls + "cert.pem").c_str(), (tls + "key.pem").c_str(), &error);
  if (!m_certificate) {
    std::string message = error ? error->message : "unknown";
    g_clear_error(&error);
    throw std::runtime_error("fixture certificate: " + message);
  }
  m_server = soup_server_new("tls-certificate", m_certificate, nullptr);
  soup_server_add_handler(m_server, nullptr, &FixtureServer::onRequest, this, nullptr);
  // Port 0 lets the system pick a free port, so servers running side by side do not collide.
  listen(0);
}

void FixtureServer::listen(int port) {
  GError* error = nullptr;
  if (!soup_server_listen_local(m_server, port,
                                static_cast<SoupServerListenOptions>((m_plain ? 0 : SOUP_SERVER_LISTEN_HTTPS) |
                                                                     SOUP_SERVER_LISTEN_IPV4_ONLY),
                                &error)) {
    std::string message = error ? error->message : "unknown";
    g_clear_error(&error);
    throw std::runtime_error("fixture server: " + message);
  }
  // Asks for the port really in use, which differs from the argument when that was 0. The list and
  // its entries belong to the caller, hence the full free.
  GSList* uris = soup_server_get_uris(m_server);
  if (uris) m_port = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

// Only the sockets go: m_server, the routes, the recorded requests and m_port stay, which lets
// start listen on the same port again.
void FixtureServer::stop() { soup_server_disconnect(m_server); }

void FixtureServer::start() { listen(m_port); }

FixtureServer::~FixtureServer() {
  if (m_server) {
    soup_server_disconnect(m_server);
    g_object_unref(m_server);
  }
  if (m_certificate) g_object_unref(m_certificate);
}

std::string FixtureServer::url(const std::string& host) const {
  return (m_plain ? "http://" : "https://") + host + ":" + std::to_string(m_port) + "/";
}

void FixtureServer::route(const std::string& path, Handler handler) { m_routes[path] = std::move(handler); }

std::vector<FixtureServer::Request> FixtureServer::requests() const { return m_requests; }

void FixtureServer::clearRequests() { m_requests.clear(); }

void FixtureServer::onRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
  auto* self = static_cast<FixtureServer*>(data);
  GUri* uri = soup_server_message_get_uri(msg);
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  const char* cookie = soup_message_headers_get_one(headers, "Cookie");
  Request request{g_uri_get_host(uri) ? g_uri_get_host(uri) : "", path ? path : "/",
                  g_uri_get_query(uri) ? g_uri_get_query(uri) : "", cookie ? cookie : ""};
  // Recorded before an answer is looked for, so a request that ends in 404 is listed too.
  self->m_requests.push_back(request);

  Response response;
  // The whole path must match, without the query, and a route wins over a file of the same path.
  if (auto route = self->m_routes.find(request.path); route != self->m_routes.end()) {
    response = route->second(request);
  } else {
    // The leading slash is cut off because joining an absolute path would replace the root:
    // /js/a.js must become js/a.js to land inside the folder.
    std::filesystem::path file = self->m_root / (request.path == "/" ? "index.html" : request.path.substr(1));
    std::error_code ec;
    // Resolves links and dot segments in the path. Unlike canonical, it accepts a file that does
    // not exist, which then fails to open and gets the 404.
    file = std::filesystem::weakly_canonical(file, ec);
    const std::string root = std::filesystem::weakly_canonical(self->m_root, ec).string();
    std::ifstream in(file, std::ios::binary);
    if (file.string().rfind(root, 0) != 0 || !in) {
      response.status = 404;
      response.body = "not found";
      response.contentType = "text/plain";
    } else {
      std::stringstream buffer;
      buffer << in.rdbuf();
      response.body = buffer.str();
      response.contentType = contentTypeFor(file);
    }
  }
  SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
  for (const auto& [name, value] : response.headers) soup_message_headers_replace(out, name.c_str(), value.c_str());
  // Set after the response's own headers, so it replaces a Cache-Control among them. The client
  // keeps no copy, and a repeated load reaches the server and is recorded again.
  soup_message_headers_replace(out, "Cache-Control", "no-store");
  soup_server_message_set_status(msg, response.status, nullptr);
  // The body is copied because response is gone when this function returns, while libsoup sends
  // the message later.
  soup_server_message_set_response(msg, response.contentType.c_str(), SOUP_MEMORY_COPY, response.body.data(),
                                   response.body.size());
}

void trustFixtureCertificate(const FixtureServer& server, WebKitWebContext* context) {
  // The exception holds for one host name at a time, so each name the server is reached by needs
  // its own.
  webkit_web_context_allow_tls_certificate_for_host(context, server.certificate(), "127.0.0.1");
  webkit_web_context_allow_tls_certificate_for_host(context, server.certificate(), "localhost");
}

}  // namespace quvo::test
