/*
 * Looks up data compiled into the program by its full resource path, registering the bundle once
 * before the first lookup, whichever thread or function comes first.
 */
#include "platform/Resources.h"

#include <gio/gio.h>

#include <mutex>

extern "C" void quvo_register_resource(void);

namespace quvo::Resources {

namespace {
void ensureRegistered() {
  static std::once_flag once;
  std::call_once(once, [] { quvo_register_resource(); });
}
}  // namespace

std::string path(std::string_view name) { return "/app/quvo/Quvo/" + std::string(name); }

std::optional<std::string> read(std::string_view name) {
  ensureRegistered();
  GBytes* bytes = g_resources_lookup_data(path(name).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // Built from pointer and size, so zero bytes inside binary data are kept; an empty resource may
  // have a null pointer.
  std::string result(data ? data : "", size);
  g_bytes_unref(bytes);
  return result;
}

bool exists(std::string_view name) {
  ensureRegistered();
  return g_resources_get_info(path(name).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr);
}

}  // namespace quvo::Resources
