#pragma once

#include "support/ui/BusStandIn.h"

#include <gio/gio.h>
#include <glibmm/variant.h>

#include <memory>
#include <string>
#include <vector>

namespace quvo::test {

// A status-notifier watcher (org.kde.StatusNotifierWatcher) for tests: it owns the name on
// the session bus, says that a host is there, and keeps the items that register. It uses a
// connection of its own and answers on the main context, so tests spin the main loop (see
// MainLoop.h) while items register. Use it with usePrivateSessionBus(): only one watcher
// can own the name on a bus.
class StatusNotifierWatcher {
 public:
  // Where an item answers: its bus name and object path.
  struct Item {
    std::string service;
    std::string path;
    bool operator==(const Item&) const = default;
  };

  // Owns the name, spinning the main loop until the bus answers; fails the test when the
  // name is taken.
  StatusNotifierWatcher();
  ~StatusNotifierWatcher();
  StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
  StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

  bool owned() const { return m_owned; }
  // The registered items, in order of registration, each once.
  const std::vector<Item>& items() const { return m_items; }

  // Calls a method on the bus and spins the main loop until it answers, so an object served
  // on this thread can answer too. Gives the reply, or an empty variant on an error.
  static Glib::VariantBase call(const std::string& service, const std::string& path, const char* interface,
                                const char* method, GVariant* parameters, const char* replyType);
  // One property of an item's org.kde.StatusNotifierItem interface; empty when unreadable.
  static Glib::VariantBase itemProperty(const Item& item, const char* name);
  // The labelled entries of an exported menu (com.canonical.dbusmenu GetLayout), depth
  // first; the id is what the menu's Event method takes.
  struct MenuEntry {
    int id = 0;
    std::string label;
  };
  static std::vector<MenuEntry> menuEntries(const std::string& service, const std::string& menuPath);

 private:
  static void onMethodCall(GDBusConnection*, const char* sender, const char* path, const char* interface,
                           const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, void* self);
  static GVariant* onGetProperty(GDBusConnection*, const char* sender, const char* path, const char* interface,
                                 const char* property, GError** error, void* self);

  bool m_answered = false;
  bool m_owned = false;
  std::vector<Item> m_items;
  // Last: it goes first, before what its calls use.
  std::unique_ptr<BusStandIn> m_service;
};

}  // namespace quvo::test
