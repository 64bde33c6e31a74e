#pragma once

#include <optional>
#include <string>

namespace quvo::WebClient {

// The web client's start address: https://web.whatsapp.com/, or the address in the
// environment variable QUVO_WEB_HOME (a deployment setting; the tests point it at a local
// fixture server). Worked out once per process.
const std::string& home();
// The host of the start address; empty when the address has none.
const std::string& host();
// The host of an address; none when it has none or is no absolute address.
std::optional<std::string> hostOf(const std::string& address);
// The web client's origin as pages see it (location.origin): "https://" and the start
// address's host, with ":port" only when it is not 443. Empty when the start address is
// not an https address with a host: then no page is the web client.
const std::string& origin();
// Whether the address is on the web client's origin: https, the start address's host (in
// any letter case) and its port. http, another port or another host are not.
bool isClientAddress(const std::string& address);
// The user agent of every web view (the browser version is the fallback 18.6 on Linux,
// where no such browser bundle exists).
const std::string& userAgent();
// The open-chat address: the start address's scheme and host with the path "/send" and
// the query "phone" (and "text" when given, also when empty), values percent-encoded.
std::optional<std::string> sendAddress(const std::string& phone, const std::optional<std::string>& text);

}  // namespace quvo::WebClient
