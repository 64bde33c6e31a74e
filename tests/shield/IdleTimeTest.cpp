// The seconds since the last input: the X server's count under the test's Xvfb, moved by
// XTest input from xdotool, and GNOME's idle monitor as a stand-in on a bus of the test.
#include "shield/IdleTime.h"

#include "support/ui/Input.h"
#include "support/ui/MainLoop.h"

#include "XInputLock.h"

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <giomm/init.h>
#include <glib.h>

namespace quvo {
namespace {

using test::xdotool;

TEST(IdleTimeTest, TheXServersIdleTimeFollowsInput) {
  test::XInputLock input;
  test::ensureGtk();
  auto idle = IdleTime::forSession();
  ASSERT_NE(dynamic_cast<X11IdleTime*>(idle.get()), nullptr) << "under X11 the X server is asked";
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

TEST(IdleTimeTest, GnomesIdleMonitorIsAskedWithoutBlocking) {
  Gio::init();
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  const std::string address = g_test_dbus_get_bus_address(bus);
  const auto flags =
      Gio::DBus::CONNECTION_FLAGS_AUTHENTICATION_CLIENT | Gio::DBus::CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION;
  {
    auto service = Gio::DBus::Connection::create_for_address_sync(address, flags);
    auto info = Gio::DBus::NodeInfo::create_for_xml(
        "<node><interface name='org.gnome.Mutter.IdleMonitor'>"
        "<method name='GetIdletime'><arg type='t' direction='out'/></method></interface></node>");
    int asked = 0;
    Gio::DBus::InterfaceVTable vtable([&](const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring&,
                                          const Glib::ustring&, const Glib::ustring&, const Glib::ustring&,
                                          const Glib::VariantContainerBase&,
                                          const Glib::RefPtr<Gio::DBus::MethodInvocation>& invocation) {
      ++asked;
      invocation->return_value(Glib::VariantContainerBase::create_tuple(Glib::Variant<guint64>::create(42000)));
    });
    const guint id =
        service->register_object("/org/gnome/Mutter/IdleMonitor/Core", info->lookup_interface(), vtable);
    service->call_sync("/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                       Glib::VariantContainerBase::create_tuple(std::vector<Glib::VariantBase>{
                           Glib::Variant<Glib::ustring>::create("org.gnome.Mutter.IdleMonitor"),
                           Glib::Variant<guint32>::create(4)}),
                       "org.freedesktop.DBus");

    auto client = Gio::DBus::Connection::create_for_address_sync(address, flags);
    {
      MutterIdleTime idle(client);
      EXPECT_EQ(idle.seconds(), std::nullopt) << "the first question only starts the call";
      ASSERT_TRUE(test::spinUntil([&] { return idle.seconds().has_value(); }));
      EXPECT_GE(*idle.seconds(), 42.0);
      EXPECT_LT(*idle.seconds(), 52.0);
      EXPECT_GE(asked, 1);
      idle.seconds();  // a call in flight when the source goes
    }
    test::spinFor(0.1);
    service->unregister_object(id);
    client->close_sync();
    service->close_sync();
  }
  g_test_dbus_down(bus);
  g_object_unref(bus);
}

TEST(IdleTimeTest, ASessionThatTellsNothingSaysSo) {
  NoIdleTime idle;
  EXPECT_EQ(idle.seconds(), std::nullopt);
}

}  // namespace
}  // namespace quvo
