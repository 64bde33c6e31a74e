// The system's sleep, lock and screen-saver signals, read from D-Bus. A bus of the test's
// own (a private dbus-daemon per test, since the tests run side by side) stands in for both
// the system and the session bus: a connection of the test owns the names login1 and the
// screen savers use, answers login1's session lookup, and emits their signals.
#include "shield/SystemSignals.h"

#include "support/ui/MainLoop.h"

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <giomm/init.h>

#include <vector>

namespace quvo {
namespace {

using Params = Glib::VariantContainerBase;

// Checks how DBusSystemSignals turns D-Bus signals into WillLockReason values, first by handing
// interpret() built parameters without a bus, then end to end. There FakeServices speaks on one
// connection and the watcher listens on another, and watch() collects the reasons in m_seen. A
// test first waits until the watcher has looked up its session path, since session signals are
// matched against it. emitAndSettle then holds the test until a signal has been handled, so that
// silence can be checked as firmly as arrival.
Params boolean(bool value) { return Params::create_tuple(Glib::Variant<bool>::create(value)); }

// Builds the three arguments of the standard PropertiesChanged signal: the interface, its changed
// values and the names of invalidated properties. The last list is empty but must be there, or the
// tuple would not have the signal's type.
Params propertiesChanged(const char* interface, std::map<Glib::ustring, Glib::VariantBase> changed) {
  std::vector<Glib::VariantBase> items = {
      Glib::Variant<Glib::ustring>::create(interface),
      Glib::Variant<std::map<Glib::ustring, Glib::VariantBase>>::create(changed),
      Glib::Variant<std::vector<Glib::ustring>>::create({}),
  };
  return Params::create_tuple(items);
}

TEST(SystemSignalsInterpret, EachSignalMeansWhatItSays) {
  using R = WillLockReason;
  const char* session = DBusSystemSignals::kSession;
  struct Case {
    const char* interface;
    const char* member;
    Params params;
    std::optional<R> meaning;
  };
  // Besides the plain meanings, the table holds input that must give no reason: missing
  // parameters, a string where a boolean belongs, a bare boolean in place of the PropertiesChanged
  // arguments, and properties of another interface. Where one signal says both that the session is
  // inactive and that it is locked, the lock is the answer.
  const std::vector<Case> cases = {
      {DBusSystemSignals::kManager, "PrepareForSleep", boolean(true), R::sleep},
      {DBusSystemSignals::kManager, "PrepareForSleep", boolean(false), std::nullopt},  // waking up
      {DBusSystemSignals::kManager, "PrepareForShutdown", boolean(true), std::nullopt},
      {DBusSystemSignals::kManager, "PrepareForSleep", Params(), std::nullopt},
      {DBusSystemSignals::kManager, "PrepareForSleep",
       Params::create_tuple(Glib::Variant<Glib::ustring>::create("yes")), std::nullopt},
      {session, "Lock", Params(), R::sessionLocked},
      {session, "Unlock", Params(), std::nullopt},
      {"org.freedesktop.ScreenSaver", "ActiveChanged", boolean(true), R::screenSaver},
      {"org.freedesktop.ScreenSaver", "ActiveChanged", boolean(false), std::nullopt},
      {"org.gnome.ScreenSaver", "ActiveChanged", boolean(true), R::screenSaver},
      {"org.gnome.ScreenSaver", "WakeUpScreen", Params(), std::nullopt},
      {DBusSystemSignals::kProperties, "PropertiesChanged",
       propertiesChanged(session, {{"Active", Glib::Variant<bool>::create(false)}}), R::sessionSwitched},
      {DBusSystemSignals::kProperties, "PropertiesChanged",
       propertiesChanged(session, {{"Active", Glib::Variant<bool>::create(true)}}), std::nullopt},
      {DBusSystemSignals::kProperties, "PropertiesChanged",
       propertiesChanged(session, {{"LockedHint", Glib::Variant<bool>::create(true)}}), R::sessionLocked},
      {DBusSystemSignals::kProperties, "PropertiesChanged",
       propertiesChanged(session, {{"LockedHint", Glib::Variant<bool>::create(false)}}), std::nullopt},
      {DBusSystemSignals::kProperties, "PropertiesChanged",
       propertiesChanged(session, {{"Active", Glib::Variant<bool>::create(false)},
                                   {"LockedHint", Glib::Variant<bool>::create(true)}}),
       R::sessionLocked},
      {DBusSystemSignals::kProperties, "PropertiesChanged",
       propertiesChanged(session, {{"Active", Glib::Variant<Glib::ustring>::create("no")}}), std::nullopt},
      {DBusSystemSignals::kProperties, "PropertiesChanged",
       propertiesChanged("org.freedesktop.login1.User", {{"Active", Glib::Variant<bool>::create(false)}}),
       std::nullopt},
      {DBusSystemSignals::kProperties, "PropertiesChanged", boolean(true), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.interface) + "." + c.member);
    EXPECT_EQ(DBusSystemSignals::interpret(c.interface, c.member, c.params), c.meaning);
  }
}

// The test's stand-in of login1 and the screen savers, on its own connection.
class FakeServices {
 public:
  // Both lookups answer with this path, so the tests compare the watcher's sessionPath() with it
  // and send the session's signals from it.
  static constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_3";

  // Registers the login1 object before claiming the names, so whoever finds login1 on the bus also
  // finds its methods answering.
  explicit FakeServices(const std::string& address) {
    // A connection of its own, not the shared one, gives the services a different unique bus name
    // from the watcher's. The message-bus flag makes it register with the daemon, without which it
    // could neither own names nor have its signals routed.
    m_connection = Gio::DBus::Connection::create_for_address_sync(
        address, Gio::DBus::CONNECTION_FLAGS_AUTHENTICATION_CLIENT | Gio::DBus::CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    auto info = Gio::DBus::NodeInfo::create_for_xml(
        "<node><interface name='org.freedesktop.login1.Manager'>"
        "<method name='GetSessionByPID'><arg type='u' direction='in'/><arg type='o' direction='out'/></method>"
        "<method name='GetSession'><arg type='s' direction='in'/><arg type='o' direction='out'/></method>"
        "</interface></node>");
    // Kept in a member so that the handler lives as long as the object's registration. The handler
    // runs from the main loop, so a lookup gets no answer until the test spins it.
    m_vtable = std::make_unique<Gio::DBus::InterfaceVTable>(
        [this](const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring&, const Glib::ustring&,
               const Glib::ustring&, const Glib::ustring& method, const Glib::VariantContainerBase&,
               const Glib::RefPtr<Gio::DBus::MethodInvocation>& invocation) {
          // Recorded before the answer is chosen, so refused lookups are listed too and the tests
          // can check the order in which the watcher tried them.
          calls.push_back(method);
          // With byPid false the lookup by process fails as it does for a process outside a
          // session, which leaves GetSession as the way to a path.
          if (method == "GetSessionByPID" && !byPid) {
            invocation->return_dbus_error("org.freedesktop.login1.NoSessionForPID", "not in a session");
            return;
          }
          invocation->return_value(Params::create_tuple(Glib::Variant<Glib::DBusObjectPathString>::create(kSessionPath)));
        });
    m_registration =
        m_connection->register_object(DBusSystemSignals::kLogin1Path, info->lookup_interface(), *m_vtable);
    // Each call waits for the bus's reply, so the requests have been dealt with when the
    // constructor returns and before the fixture creates a watcher.
    for (const char* name : {DBusSystemSignals::kLogin1, "org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"}) {
      m_connection->call_sync("/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                              Params::create_tuple(std::vector<Glib::VariantBase>{
                                  Glib::Variant<Glib::ustring>::create(name), Glib::Variant<guint32>::create(4)}),
                              "org.freedesktop.DBus");
    }
  }
  ~FakeServices() {
    m_connection->unregister_object(m_registration);
    m_connection->close_sync();
  }
  // The empty destination makes it a broadcast, which reaches connections through their match
  // rules. Flushing waits until the message has been written out, so a later call to the bus from
  // another connection does not overtake one still queued here.
  void emit(const char* path, const char* interface, const char* member, const Params& params) {
    m_connection->emit_signal(path, interface, member, "", params);
    m_connection->flush_sync();
  }

  // Set this before creating the watcher if the lookup by process is to fail.
  bool byPid = true;
  std::vector<Glib::ustring> calls;

 private:
  Glib::RefPtr<Gio::DBus::Connection> m_connection;
  std::unique_ptr<Gio::DBus::InterfaceVTable> m_vtable;
  guint m_registration = 0;
};

class SystemSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Gio::init();
    m_testBus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(m_testBus);
    const std::string address = g_test_dbus_get_bus_address(m_testBus);
    // The services come first, so login1 is already on the bus when a watcher asks for its
    // session.
    m_services = std::make_unique<FakeServices>(address);
    m_bus = Gio::DBus::Connection::create_for_address_sync(
        address, Gio::DBus::CONNECTION_FLAGS_AUTHENTICATION_CLIENT | Gio::DBus::CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  }
  // The connections are closed while the daemon still runs, and the daemon is stopped after that.
  // m_bus is checked because it is null if SetUp stopped before connecting.
  void TearDown() override {
    m_services.reset();
    if (m_bus) m_bus->close_sync();
    m_bus.reset();
    g_test_dbus_down(m_testBus);
    g_object_unref(m_testBus);
  }
  std::unique_ptr<DBusSystemSignals> watch() {
    // The one connection is passed for both the system and the session bus. The handler is
    // connected before the main loop runs again, so no reason slips by between creation and
    // listening.
    auto watcher = std::make_unique<DBusSystemSignals>(m_bus, m_bus);
    watcher->signalWillLock().connect([this](WillLockReason r) { m_seen.push_back(r); });
    return watcher;
  }
  // Emits, then a marker of the test's own from the same sender: the bus keeps one
  // sender's messages in order, so once the marker is in, the signal before it has been
  // handled too.
  void emitAndSettle(const char* path, const char* interface, const char* member, const Params& params) {
    int markers = 0;
    // Subscribed on m_bus, the watcher's own connection, so the marker comes in by the same way as
    // the signal under test and behind it.
    const guint id = m_bus->signal_subscribe(
        [&](const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring&, const Glib::ustring&,
            const Glib::ustring&, const Glib::ustring&, const Glib::VariantContainerBase&) { ++markers; },
        "", "app.quvo.Test", "Marker");
    // Subscribing sends its match rule without waiting, and the services speak on another
    // connection, so the marker could reach the bus first and go nowhere.
    roundTrip();
    m_services->emit(path, interface, member, params);
    m_services->emit("/", "app.quvo.Test", "Marker", Params());
    // An EXPECT rather than an ASSERT, so a time-out still goes on to the unsubscribing below.
    EXPECT_TRUE(test::spinUntil([&] { return markers > 0; }));
    // The handler refers to the local counter, so it has to be removed before this method returns.
    m_bus->signal_unsubscribe(id);
  }

  // The bus answers a call only after the messages sent before it on the same connection
  // (match rules and signals alike): once it answers, it has them.
  void roundTrip() {
    // GetId is asked just for its reply; the id itself is dropped. The call blocks without running
    // the main loop's handlers, so it settles what the bus has received, not what the test has
    // handled.
    m_bus->call_sync("/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", Params(), "org.freedesktop.DBus");
  }

  GTestDBus* m_testBus = nullptr;
  std::unique_ptr<FakeServices> m_services;
  Glib::RefPtr<Gio::DBus::Connection> m_bus;
  std::vector<WillLockReason> m_seen;
};

TEST_F(SystemSignalsTest, SignalsFromTheBusReachTheGuardianSource) {
  using R = WillLockReason;
  auto watcher = watch();
  // The path arrives with the answer to an asynchronous lookup. A session signal sent before that
  // could not be matched to this session.
  ASSERT_TRUE(test::spinUntil([&] { return !watcher->sessionPath().empty(); }));
  EXPECT_EQ(watcher->sessionPath(), FakeServices::kSessionPath);
  // The lookup by process succeeded, so GetSession was not asked.
  EXPECT_EQ(m_services->calls, (std::vector<Glib::ustring>{"GetSessionByPID"}));

  const char* manager = DBusSystemSignals::kLogin1Path;
  const char* session = FakeServices::kSessionPath;
  emitAndSettle(manager, DBusSystemSignals::kManager, "PrepareForSleep", boolean(true));
  emitAndSettle(manager, DBusSystemSignals::kManager, "PrepareForSleep", boolean(false));
  emitAndSettle(session, DBusSystemSignals::kSession, "Lock", Params());
  // The same signal from another session's object: the path alone tells it from the one before.
  emitAndSettle("/org/freedesktop/login1/session/_9", DBusSystemSignals::kSession, "Lock", Params());
  emitAndSettle(session, DBusSystemSignals::kProperties, "PropertiesChanged",
                propertiesChanged(DBusSystemSignals::kSession, {{"Active", Glib::Variant<bool>::create(false)}}));
  emitAndSettle(session, DBusSystemSignals::kProperties, "PropertiesChanged",
                propertiesChanged(DBusSystemSignals::kSession, {{"LockedHint", Glib::Variant<bool>::create(true)}}));
  emitAndSettle("/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", boolean(true));
  emitAndSettle("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", boolean(false));
  // Eight signals went out and five reasons came in. The three without one are the wake-up, the
  // lock of session _9 and the screen saver ending.
  EXPECT_EQ(m_seen, (std::vector<R>{R::sleep, R::sessionLocked, R::sessionSwitched, R::sessionLocked,
                                    R::screenSaver}))
      << "another session's lock, waking up and the screen saver ending say nothing";
}

TEST_F(SystemSignalsTest, OutsideASessionScopeTheDisplaySessionIsWatched) {
  // Has to come before watch(), since the watcher's first lookup must already meet the refusal.
  m_services->byPid = false;
  auto watcher = watch();
  ASSERT_TRUE(test::spinUntil([&] { return !watcher->sessionPath().empty(); }));
  EXPECT_EQ(m_services->calls, (std::vector<Glib::ustring>{"GetSessionByPID", "GetSession"}));
  // Proves that the path from the second lookup is used for matching, not just stored.
  emitAndSettle(FakeServices::kSessionPath, DBusSystemSignals::kSession, "Lock", Params());
  EXPECT_EQ(m_seen, (std::vector<WillLockReason>{WillLockReason::sessionLocked}));
}

TEST_F(SystemSignalsTest, SignalsFromAnyoneElseAreIgnored) {
  auto watcher = watch();
  ASSERT_TRUE(test::spinUntil([&] { return !watcher->sessionPath().empty(); }));
  // The watcher's own connection does not own login1: what it sends is not login1's word.
  m_bus->emit_signal(DBusSystemSignals::kLogin1Path, DBusSystemSignals::kManager, "PrepareForSleep", "",
                     boolean(true));
  roundTrip();  // the bus has routed that signal
  // This signal gives no reason itself; it is sent for the marker behind it. The bus had routed
  // the stray signal before this one was sent, so once the marker is in, the stray one has passed
  // the watcher as well.
  emitAndSettle("/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", boolean(false));
  EXPECT_TRUE(m_seen.empty());
}

TEST_F(SystemSignalsTest, AWatcherGoneBeforeTheBusAnswersIsLeftAlone) {
  auto watcher = watch();
  // The main loop has not run since the watcher was made, so its lookup is still unanswered when
  // it is destroyed.
  watcher.reset();
  // Now the services answer, and the reply reaches a connection that outlived the watcher. The
  // test passes by getting through this without a crash.
  test::spinFor(0.2);
  SUCCEED() << "the late answer found the watcher gone";
}

}  // namespace
}  // namespace quvo
