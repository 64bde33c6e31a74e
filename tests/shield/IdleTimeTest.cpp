// The seconds since the last input: the X server's count under the test's Xvfb, moved by
// XTest input from xdotool, and GNOME's idle monitor as a stand-in on a bus of the test.
#include "shield/IdleTime.h"

#include "support/ui/Input.h"
#include "support/ui/MainLoop.h"

#include "XInputLock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <giomm/init.h>
#include <glib.h>

namespace quvo {
namespace {

using test::xdotool;

TEST(IdleTimeTest, TheXServersIdleCounterTellsOfEachThresholdItCrosses) {
  test::XInputLock input;
  test::ensureGtk();
  auto idle = IdleTime::forSession();
  ASSERT_NE(dynamic_cast<XSyncIdleTime*>(idle.get()), nullptr) << "under X11 the server's IDLETIME counter is used";
  ASSERT_TRUE(idle->tellsCrossings());
  int crossed = 0;
  idle->signalCrossed().connect([&] { ++crossed; });

  xdotool({"mousemove_relative", "--", "1", "1"});
  ASSERT_TRUE(test::spinUntil([&] { return idle->seconds().value_or(99) < 0.3; }, 60))
      << "input sets the count back; saw " << idle->seconds().value_or(-1);
  idle->watch({0.6, 1e18}, std::nullopt);
  ASSERT_TRUE(test::spinUntil([&] { return crossed >= 1; }, 60)) << "told when the idle time reached 0.6 s";
  EXPECT_EQ(crossed, 1);
  EXPECT_GE(idle->seconds().value_or(0), 0.6);

  // Only the way back is watched now: a pointer movement and a key press each tell.
  idle->watch({}, 0.3);
  xdotool({"mousemove_relative", "--", "1", "1"});
  ASSERT_TRUE(test::spinUntil([&] { return crossed >= 2; }, 60)) << "told when input set the idle time back";
  EXPECT_LT(idle->seconds().value_or(99), 0.3);
  ASSERT_TRUE(test::spinUntil([&] { return idle->seconds().value_or(0) >= 0.4; }, 60));
  xdotool({"key", "shift"});
  ASSERT_TRUE(test::spinUntil([&] { return crossed >= 3; }, 60)) << "a key press tells too";

  // Nothing watched: nothing told, however long nobody types.
  idle->watch({}, std::nullopt);
  const int before = crossed;
  test::spinFor(0.8);
  xdotool({"mousemove_relative", "--", "1", "1"});
  test::spinFor(0.3);
  EXPECT_EQ(crossed, before);
}

TEST(IdleTimeTest, TheScreenSaverExtensionFollowsInputWhenAsked) {
  test::XInputLock input;
  test::ensureGtk();
  auto idle = X11IdleTime::open();
  ASSERT_NE(idle, nullptr);
  EXPECT_FALSE(idle->tellsCrossings()) << "it has to be asked on a timer";
  ASSERT_TRUE(idle->seconds().has_value());

  // After input sent at `sent`, the idle time is no longer than the time since then; before,
  // it is at least 0.4 s longer. (Only the time since `sent` is compared: a loaded machine
  // may take any time to ask.)
  auto setBackBy = [&](gint64 sent) {
    return test::waitFor(
        "the idle time to start again with the input",
        [&] {
          const double seconds = idle->seconds().value_or(99);
          return seconds <= static_cast<double>(g_get_monotonic_time() - sent) / 1e6 + 0.01;
        },
        [&] { return "idle " + std::to_string(idle->seconds().value_or(-1)) + " s"; });
  };
  ASSERT_TRUE(test::spinUntil([&] { return idle->seconds().value_or(0) >= 0.4; }))
      << "the idle time grows while nobody types";
  gint64 sent = g_get_monotonic_time();
  xdotool({"mousemove_relative", "--", "1", "1"});
  EXPECT_TRUE(setBackBy(sent)) << "input sets it back";
  ASSERT_TRUE(test::spinUntil([&] { return idle->seconds().value_or(0) >= 0.4; }));
  sent = g_get_monotonic_time();
  xdotool({"key", "shift"});
  EXPECT_TRUE(setBackBy(sent));
}

// GNOME's idle monitor as a stand-in on a private bus: it answers the idle time with 42 s,
// hands out watch ids, records every call and fires watches when the test says so.
class StandInIdleMonitor {
 public:
  StandInIdleMonitor() {
    Gio::init();
    m_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(m_bus);
    const std::string address = g_test_dbus_get_bus_address(m_bus);
    const auto flags =
        Gio::DBus::CONNECTION_FLAGS_AUTHENTICATION_CLIENT | Gio::DBus::CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION;
    m_service = Gio::DBus::Connection::create_for_address_sync(address, flags);
    auto info = Gio::DBus::NodeInfo::create_for_xml(
        "<node><interface name='org.gnome.Mutter.IdleMonitor'>"
        "<method name='GetIdletime'><arg type='t' direction='out'/></method>"
        "<method name='AddIdleWatch'><arg type='t' direction='in'/><arg type='u' direction='out'/></method>"
        "<method name='AddUserActiveWatch'><arg type='u' direction='out'/></method>"
        "<method name='RemoveWatch'><arg type='u' direction='in'/></method>"
        "<signal name='WatchFired'><arg type='u'/></signal></interface></node>");
    // The connection keeps a pointer to the table, not a copy: it lives as long as this.
    m_vtable = std::make_unique<Gio::DBus::InterfaceVTable>([this](const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring&,
                                             const Glib::ustring&, const Glib::ustring&, const Glib::ustring& method,
                                             const Glib::VariantContainerBase& parameters,
                                             const Glib::RefPtr<Gio::DBus::MethodInvocation>& invocation) {
      if (method == "GetIdletime") {
        calls.push_back("GetIdletime");
        invocation->return_value(Glib::VariantContainerBase::create_tuple(Glib::Variant<guint64>::create(idleMs)));
      } else if (method == "AddIdleWatch") {
        Glib::Variant<guint64> ms;
        parameters.get_child(ms, 0);
        calls.push_back("AddIdleWatch " + std::to_string(ms.get()) + " -> " + std::to_string(m_next));
        invocation->return_value(Glib::VariantContainerBase::create_tuple(Glib::Variant<guint32>::create(m_next++)));
      } else if (method == "AddUserActiveWatch") {
        calls.push_back("AddUserActiveWatch -> " + std::to_string(m_next));
        invocation->return_value(Glib::VariantContainerBase::create_tuple(Glib::Variant<guint32>::create(m_next++)));
      } else if (method == "RemoveWatch") {
        Glib::Variant<guint32> id;
        parameters.get_child(id, 0);
        calls.push_back("RemoveWatch " + std::to_string(id.get()));
        invocation->return_value(Glib::VariantContainerBase());
      }
    });
    m_object = m_service->register_object("/org/gnome/Mutter/IdleMonitor/Core", info->lookup_interface(), *m_vtable);
    m_service->call_sync("/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                         Glib::VariantContainerBase::create_tuple(std::vector<Glib::VariantBase>{
                             Glib::Variant<Glib::ustring>::create("org.gnome.Mutter.IdleMonitor"),
                             Glib::Variant<guint32>::create(4)}),
                         "org.freedesktop.DBus");
    client = Gio::DBus::Connection::create_for_address_sync(address, flags);
  }
  ~StandInIdleMonitor() {
    test::spinFor(0.1);
    m_service->unregister_object(m_object);
    client->close_sync();
    m_service->close_sync();
    client.reset();
    m_service.reset();
    g_test_dbus_down(m_bus);
    g_object_unref(m_bus);
  }
  void fire(guint32 id) {
    m_service->emit_signal("/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor", "WatchFired", {},
                           Glib::VariantContainerBase::create_tuple(Glib::Variant<guint32>::create(id)));
  }
  bool called(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }

  Glib::RefPtr<Gio::DBus::Connection> client;
  std::vector<std::string> calls;
  // What GetIdletime answers: a test that fires a watch sets what the monitor would then
  // say, since an answer to a question asked before the watch fired may come after it.
  guint64 idleMs = 42000;

 private:
  GTestDBus* m_bus = nullptr;
  Glib::RefPtr<Gio::DBus::Connection> m_service;
  std::unique_ptr<Gio::DBus::InterfaceVTable> m_vtable;
  guint m_object = 0;
  guint32 m_next = 7;
};

TEST(IdleTimeTest, GnomesIdleMonitorIsAskedWithoutBlocking) {
  StandInIdleMonitor monitor;
  {
    MutterIdleTime idle(monitor.client);
    EXPECT_EQ(idle.seconds(), std::nullopt) << "the first question only starts the call";
    ASSERT_TRUE(test::spinUntil([&] { return idle.seconds().has_value(); }));
    EXPECT_GE(*idle.seconds(), 42.0);
    EXPECT_LT(*idle.seconds(), 52.0);
    EXPECT_TRUE(monitor.called("GetIdletime"));
    idle.seconds();  // a call in flight when the source goes
  }
}

TEST(IdleTimeTest, GnomesIdleMonitorTellsThroughItsWatches) {
  StandInIdleMonitor monitor;
  MutterIdleTime idle(monitor.client);
  ASSERT_TRUE(idle.tellsCrossings());
  int crossed = 0;
  idle.signalCrossed().connect([&] { ++crossed; });
  idle.watch({90, 300}, 0.8);
  ASSERT_TRUE(test::spinUntil([&] { return monitor.calls.size() >= 3; }))
      << "a watch per threshold and one for the user's return";
  EXPECT_TRUE(monitor.called("AddIdleWatch 90000 -> 7"));
  EXPECT_TRUE(monitor.called("AddIdleWatch 300000 -> 8"));
  EXPECT_TRUE(monitor.called("AddUserActiveWatch -> 9"));

  monitor.idleMs = 300000;
  monitor.fire(8);
  ASSERT_TRUE(test::spinUntil([&] { return crossed == 1; }));
  EXPECT_GE(idle.seconds().value_or(0), 300.0) << "the watch says how long the user has been away";
  EXPECT_LT(idle.seconds().value_or(0), 301.0);

  monitor.idleMs = 0;
  monitor.fire(9);
  ASSERT_TRUE(test::spinUntil([&] { return crossed == 2; }));
  EXPECT_LT(idle.seconds().value_or(99), 1.0) << "the user is back";
  EXPECT_TRUE(test::spinUntil([&] { return monitor.called("AddUserActiveWatch -> 10"); }))
      << "a user-active watch goes off once, and is asked for again while wanted";

  monitor.fire(1234);
  test::spinFor(0.1);
  EXPECT_EQ(crossed, 2) << "a watch that is not ours tells nothing";

  idle.watch({}, std::nullopt);
  EXPECT_TRUE(test::spinUntil([&] {
    return monitor.called("RemoveWatch 7") && monitor.called("RemoveWatch 8") && monitor.called("RemoveWatch 10");
  })) << "watches no longer wanted are given back";
}

TEST(IdleTimeTest, ASessionThatTellsNothingSaysSo) {
  NoIdleTime idle;
  EXPECT_EQ(idle.seconds(), std::nullopt);
  EXPECT_TRUE(idle.tellsCrossings()) << "asking it on a timer would learn nothing";
}

}  // namespace
}  // namespace quvo
