/*
 * Works out which address is the web client and decides whether another address belongs to it.
 * home() picks the start address once, and host(), clientOrigin() and sendAddress() derive from
 * it, so a later change of the environment has no effect. Both origin() and isClientAddress() rest
 * on clientOrigin(), which accepts https only.
 */
#include "web/WebClient.h"

#include <glib.h>

#include <cstdlib>

namespace quvo::WebClient {

namespace {
constexpr const char* kDefaultHome = "https://web.whatsapp.com/";

// Bytes outside ASCII are encoded one by one, so "a b&é" in UTF-8 becomes "a%20b%26%C3%A9".
std::string escape(const std::string& value) {
  // Only unreserved characters stay as they are, so "+", "&", "#" and "=" in a message
  // arrive as written instead of being read as a blank or as the next parameter.
  gchar* escaped = g_uri_escape_string(value.c_str(), nullptr, FALSE);
  std::string out = escaped ? escaped : "";
  g_free(escaped);
  return out;
}
}  // namespace

const std::string& home() {
  static const std::string address = [] {
    const char* env = std::getenv("QUVO_WEB_HOME");
    // An unset, empty or hostless value falls back to the default. The scheme is not tested here:
    // an http address is used as the start page, but then no page counts as the web client.
    if (env && *env && hostOf(env)) return std::string(env);
    return std::string(kDefaultHome);
  }();
  return address;
}

const std::string& host() {
  static const std::string h = hostOf(home()).value_or("");
  return h;
}

std::optional<std::string> hostOf(const std::string& address) {
  GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return std::nullopt;
  const char* h = g_uri_get_host(uri);
  std::optional<std::string> result;
  // The host belongs to the GUri, so it is copied before the unref.
  if (h && *h) result = h;
  g_uri_unref(uri);
  return result;
}

namespace {

struct Origin {
  std::string scheme;
  std::string host;  // lower-cased
  int port = -1;     // the scheme's own when none is written
};

std::optional<Origin> originOf(const std::string& address) {
  GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return std::nullopt;
  std::optional<Origin> out;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  if (scheme && host && *host) {
    gchar* lowerScheme = g_ascii_strdown(scheme, -1);
    gchar* lowerHost = g_ascii_strdown(host, -1);
    out = Origin{lowerScheme, lowerHost, g_uri_get_port(uri)};
    g_free(lowerScheme);
    g_free(lowerHost);
    // GLib gives -1 when no port is written. Filling in 443 or 80 makes an address with ":443"
    // equal to one without it; other schemes keep -1.
    if (out->port < 0) out->port = out->scheme == "https" ? 443 : out->scheme == "http" ? 80 : -1;
  }
  g_uri_unref(uri);
  return out;
}

const std::optional<Origin>& clientOrigin() {
  static const std::optional<Origin> client = [] {
    auto o = originOf(home());
    return o && o->scheme == "https" ? o : std::nullopt;
  }();
  return client;
}

}  // namespace

const std::string& origin() {
  static const std::string text = [] {
    const auto& o = clientOrigin();
    if (!o) return std::string();
    // A port of 8443 gives ":8443" at the end, while 443 is left out.
    return "https://" + o->host + (o->port == 443 ? "" : ":" + std::to_string(o->port));
  }();
  return text;
}

// Compares scheme, host and port only, so path and query play no part. An address that cannot be
// parsed gives false.
bool isClientAddress(const std::string& address) {
  const auto& client = clientOrigin();
  if (!client) return false;
  const auto o = originOf(address);
  return o && o->scheme == "https" && o->host == client->host && o->port == client->port;
}

const std::string& userAgent() {
  static const std::string agent =
      "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.6 "
      "Safari/605.1.15";
  return agent;
}

std::optional<std::string> sendAddress(const std::string& phone, const std::optional<std::string>& text) {
  GUri* uri = g_uri_parse(home().c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri || !g_uri_get_host(uri)) {
    if (uri) g_uri_unref(uri);
    return std::nullopt;
  }
  // Only scheme, host and a written port are taken over; a path in the start address is dropped.
  // Phone "123" and text "a b" end in "/send?phone=123&text=a%20b".
  std::string address = std::string(g_uri_get_scheme(uri)) + "://" + g_uri_get_host(uri);
  if (g_uri_get_port(uri) > 0) address += ":" + std::to_string(g_uri_get_port(uri));
  g_uri_unref(uri);
  address += "/send?phone=" + escape(phone);
  if (text) address += "&text=" + escape(*text);
  return address;
}

}  // namespace quvo::WebClient
