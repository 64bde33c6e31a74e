// One run against a real notification daemon (dunst), to catch what a hand-written test
// server would agree with by mistake: the libnotify calls, the actions and the close.
#include "web/Notifier.h"

#include "support/FreshStores.h"
#include "support/ManualClock.h"
#include "support/TestHome.h"
#include "support/ui/FakeNotificationServer.h"
#include "support/ui/MainLoop.h"
#include "web/DesktopNotifications.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cctype>
#include <fstream>
#include <memory>

namespace quvo {
namespace {

namespace fs = std::filesystem;

std::string program(const char* name) {
  gchar* path = g_find_program_in_path(name);
  std::string result = path ? path : "";
  g_free(path);
  return result;
}

// Runs dunstctl and gives what it printed, trimmed.
std::string dunstctl(const std::vector<std::string>& args) {
  std::vector<std::string> all = {program("dunstctl")};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  gchar* out = nullptr;
  g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out, nullptr, nullptr,
               nullptr);
  std::string text = out ? out : "";
  g_free(out);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

bool notificationServerUp() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.freedesktop.Notifications"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

class Dunst {
 public:
  explicit Dunst(const fs::path& config) {
    std::vector<std::string> all = {program("dunst"), "-config", config.string()};
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    g_spawn_async(nullptr, argv.data(), nullptr,
                  static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                           G_SPAWN_STDERR_TO_DEV_NULL),
                  nullptr, nullptr, &m_pid, nullptr);
  }
  ~Dunst() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    g_spawn_close_pid(m_pid);
  }
  bool started() const { return m_pid > 0; }

 private:
  GPid m_pid = 0;
};

TEST(NotifierDunstTest, PostsClicksAndRemovesOnARealDaemon) {
  if (program("dunst").empty() || program("dunstctl").empty()) GTEST_SKIP() << "dunst is not installed";
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "dunst needs an X server";
  test::usePrivateSessionBus();

  const fs::path config = test::testHome() / "dunstrc";
  std::ofstream(config) << "[global]\n    markup = full\n    format = \"%s\\n%b\"\n";
  Dunst dunst(config);
  ASSERT_TRUE(dunst.started());
  ASSERT_TRUE(test::spinUntil(notificationServerUp)) << "dunst did not take the notification server's name";

  test::ManualClock clock;
  test::FreshStores stores(clock);
  Preferences& prefs = stores.prefs;
  prefs.notificationContent = NotificationContent::full;
  // No page sounds, and nothing to play: the test is about texts and clicks.
  struct Silent final : NotificationSoundHost {
    std::optional<std::string> pageSoundFile(const std::string&) override { return std::nullopt; }
    void playSound(const std::string&) override {}
  } sounds;
  Notifier notifier(std::make_unique<DesktopNotifications>(), sounds, prefs, stores.state, stores.accounts, clock);
  std::vector<std::string> clicks;
  notifier.signalClick().connect([&](const std::string& id, const std::string& account, const std::string& chat) {
    clicks.push_back(id + "@" + account + " in " + chat);
  });

  const auto caps = notifier.server().capabilities();
  EXPECT_TRUE(caps.count("actions"));
  EXPECT_TRUE(caps.count("body-markup")) << "markup = full";

  WebNotification n;
  n.id = "m1";
  n.title = "Alice";
  n.body = "<b>5 pm</b> & bring the map";
  notifier.post(n, "main");
  ASSERT_EQ(notifier.delivered().size(), 1u);
  ASSERT_TRUE(test::spinUntil([] { return dunstctl({"count", "displayed"}) == "1"; }));

  // dunst runs the "default" action of the newest notification.
  dunstctl({"action", "0"});
  ASSERT_TRUE(test::spinUntil([&] { return !clicks.empty(); }));
  EXPECT_EQ(clicks, std::vector<std::string>{"m1@main in Alice"});
  // The user closes it on the daemon's side; Quvo lets go of it.
  dunstctl({"close"});
  ASSERT_TRUE(test::spinUntil([&] { return notifier.delivered().empty(); }));

  // What dunst kept of it: with markup on, it got the body escaped, so it shows the page's
  // text rather than applying the page's tags.
  const std::string history = dunstctl({"history"});
  EXPECT_NE(history.find("\"Alice\""), std::string::npos) << history;
  EXPECT_NE(history.find("\"&lt;b&gt;5 pm&lt;/b&gt; &amp; bring the map\""), std::string::npos) << history;

  // Different texts: dunst stacks identical notifications into one.
  n.id = "m2";
  n.body = "second";
  notifier.post(n, "main");
  n.id = "m3";
  n.tag = "g";
  n.body = "third";
  notifier.post(n, "main");
  ASSERT_TRUE(test::spinUntil([] { return dunstctl({"count", "displayed"}) == "2"; }));
  notifier.removeMessages("main");
  EXPECT_TRUE(notifier.delivered().empty());
  EXPECT_TRUE(test::spinUntil([] { return dunstctl({"count", "displayed"}) == "0"; }));
}

}  // namespace
}  // namespace quvo
