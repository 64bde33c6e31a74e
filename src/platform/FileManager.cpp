#include "platform/FileManager.h"

#include "platform/Escaped.h"
#include "platform/Log.h"

#include <gio/gio.h>

#include <memory>

namespace quvo {

namespace {

// Owns a GLib string for the length of a scope.
struct GFreeString {
  // Starts null because g_free accepts null and GLib fills it through its address. Copying the
  // struct would free the same string twice.
  char* text = nullptr;
  ~GFreeString() { g_free(text); }
};

// What one pending call needs when its answer arrives.
struct Pending {
  std::weak_ptr<DesktopFileManager*> owner;
  std::string uri;
  FileManager::Revealed done;
};

}  // namespace

std::optional<std::string> FileManager::fileUri(const std::string& fileOrUri) {
  // An embedded NUL would cut the string short at c_str(), so a different file would be named.
  if (fileOrUri.empty() || fileOrUri.find('\0') != std::string::npos) return std::nullopt;
  if (fileOrUri.front() == '/') {
    GFreeString uri{g_filename_to_uri(fileOrUri.c_str(), nullptr, nullptr)};
    if (!uri.text) return std::nullopt;
    return std::string(uri.text);
  }
  // Only local files: a page-made or remote address must never reach the file manager.
  GFreeString host;
  GFreeString path{g_filename_from_uri(fileOrUri.c_str(), &host.text, nullptr)};
  if (!path.text) return std::nullopt;
  if (host.text && g_ascii_strcasecmp(host.text, "localhost") != 0) return std::nullopt;
  GFreeString uri{g_filename_to_uri(path.text, nullptr, nullptr)};
  if (!uri.text) return std::nullopt;
  return std::string(uri.text);
}

std::optional<std::string> FileManager::folderPath(const std::string& fileOrUri) {
  const auto uri = fileUri(fileOrUri);
  if (!uri) return std::nullopt;
  const auto folder = folderUri(*uri);
  if (!folder) return std::nullopt;
  GFreeString path{g_filename_from_uri(folder->c_str(), nullptr, nullptr)};
  if (!path.text) return std::nullopt;
  return std::string(path.text);
}

std::optional<std::string> FileManager::folderUri(const std::string& fileUri) {
  GFile* file = g_file_new_for_uri(fileUri.c_str());
  // Null for the root, which has no parent; the result then stays empty.
  GFile* parent = g_file_get_parent(file);
  std::optional<std::string> result;
  if (parent) {
    GFreeString uri{g_file_get_uri(parent)};
    if (uri.text) result = std::string(uri.text);
    g_object_unref(parent);
  }
  g_object_unref(file);
  return result;
}

DesktopFileManager::DesktopFileManager(FolderOpener opener)
    : m_opener(std::move(opener)), m_self(std::make_shared<DesktopFileManager*>(this)) {}

// Code that has already locked the handle keeps the pointer's storage alive, so it must read null
// there, not a dangling address.
DesktopFileManager::~DesktopFileManager() { *m_self = nullptr; }

namespace {

// The bus's callbacks enter our code from the main loop, through C: nothing may escape.
template <typename F>
void answer(F&& call) {
  try {
    call();
  } catch (...) {
    logEscaped("DesktopFileManager::reveal");
  }
}

}  // namespace

void DesktopFileManager::reveal(const std::string& fileOrUri, Revealed shown) {
  const auto uri = fileUri(fileOrUri);
  if (!uri) {
    Log::line("Quvo: not revealing a file that is not a local file");
    // A refusal is answered before reveal() returns, without the gate.
    done(false);
    if (shown) shown(false);
    return;
  }
  std::weak_ptr<DesktopFileManager*> owner = m_self;
  // The gate may run this long after reveal() has returned, so it owns copies. It moves `shown`
  // out, so it is good for one run.
  throughGate([owner, uri = *uri, shown = std::move(shown)]() mutable {
    auto alive = owner.lock();
    if (alive && *alive) (*alive)->call(uri, std::move(shown));
  });
}

void DesktopFileManager::call(const std::string& uri, Revealed shown) {
  // Owned by whichever callback is due next: each takes it back into a unique_ptr on entry.
  auto* pending = new Pending{m_self, uri, std::move(shown)};
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_finish(result, &error);
        auto alive = pending->owner.lock();
        if (!alive || !*alive) {
          if (bus) g_object_unref(bus);
          g_clear_error(&error);
          return;
        }
        DesktopFileManager& self = **alive;
        if (!bus) {
          Log::line(std::string("Quvo: no session bus for the file manager: ") + (error ? error->message : "?"));
          g_clear_error(&error);
          answer([&] { self.fallBack(pending->uri, std::move(pending->done)); });
          return;
        }
        const char* items[] = {pending->uri.c_str(), nullptr};
        GVariant* args = g_variant_new("(^ass)", items, "");
        // Released so that this callback's end does not free what the next one will receive.
        Pending* next = pending.release();
        // Any error, including no reply within kTimeoutMs, leads to the folder fallback.
        g_dbus_connection_call(
            bus, kBusName, kObjectPath, kInterface, "ShowItems", args, nullptr, G_DBUS_CALL_FLAGS_NONE, kTimeoutMs,
            nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
              GError* error = nullptr;
              GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
              if (reply) g_variant_unref(reply);
              auto alive = pending->owner.lock();
              if (!alive || !*alive) {
                g_clear_error(&error);
                return;
              }
              DesktopFileManager& self = **alive;
              if (error) {
                Log::line(std::string("Quvo: the file manager did not answer, opening the folder: ") + error->message);
                g_clear_error(&error);
                answer([&] { self.fallBack(pending->uri, std::move(pending->done)); });
                return;
              }
              answer([&] {
                self.done(true);
                if (pending->done) pending->done(true);
              });
            },
            next);
        // Drops only this callback's reference; the call in flight holds its own.
        g_object_unref(bus);
      },
      pending);
}

void DesktopFileManager::fallBack(const std::string& uri, Revealed shown) {
  // The answer may come seconds after the click, with a cover up by then: the folder's
  // window waits for it to lift.
  std::weak_ptr<DesktopFileManager*> owner = m_self;
  throughGate([owner, uri, shown = std::move(shown)] {
    auto alive = owner.lock();
    if (!alive || !*alive) return;
    answer([&] {
      const bool opened = (*alive)->openParent(uri);
      if (shown) shown(opened);
    });
  });
}

bool DesktopFileManager::openFolder(const std::string& folder) {
  GFreeString uri{g_filename_to_uri(folder.c_str(), nullptr, nullptr)};
  // A relative path has no URI, so it gives false here.
  if (!uri.text) return false;
  return launch(uri.text);
}

bool DesktopFileManager::openParent(const std::string& uri) {
  const auto folder = folderUri(uri);
  const bool opened = folder && launch(*folder);
  // Reports false even when the folder opened: this listener hears only about the file manager,
  // while `opened` goes to the caller.
  done(false);
  return opened;
}

bool DesktopFileManager::launch(const std::string& folderUri) {
  // A given opener replaces GIO entirely, with no second try if it refuses.
  if (m_opener) return m_opener(folderUri);
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(folderUri.c_str(), nullptr, &error);
  if (!opened) Log::line(std::string("Quvo: could not open the folder: ") + (error ? error->message : "no handler"));
  g_clear_error(&error);
  return opened;
}

void DesktopFileManager::done(bool shown) {
  if (m_onDone) m_onDone(shown);
}

}  // namespace quvo
