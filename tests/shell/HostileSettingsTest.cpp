// The real program started on hostile and damaged settings files: it must start, keep what
// could be kept, keep every file it could not read aside, and say in its log what happened.
#include "platform/Defaults.h"
#include "support/TestHome.h"
#include "support/ui/MainLoop.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quvo {
namespace {

namespace fs = std::filesystem;

std::string fileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string stored(const std::string& values) {
  return R"({"format":"quvo-defaults","version":1,"values":{)" + values + "}}";
}

constexpr const char* kSalt = "0B7F3C52-6D1E-4A8B-9C2D-5E4F3A2B1C0D";
const std::string kKeep = std::string(R"("hiddenChatSalt":{"text":")") + kSalt +
                          R"("},"hiddenChatHashes":{"list":[{"text":"fp-a"},{"text":"fp-b"}]})";

// One run of the program in a home of its own, ended the way a desktop ends it.
struct ProgramRun {
  bool started = false;
  int status = 0;
  std::string log;
};

bool busNameOwned(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

ProgramRun runProgram(const fs::path& home, bool withoutFileAccessOverride) {
  const fs::path logFile = home / "program.log";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    for (const char* replaced : {"HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=", "QUVO_WEB_HOME="}) {
      if (entry.rfind(replaced, 0) == 0) goto skip;
    }
    env.push_back(entry);
  skip:;
  }
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  env.push_back("XDG_DATA_HOME=" + (home / "data").string());
  env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
  env.push_back("QUVO_WEB_HOME=https://127.0.0.1:9/");  // nothing there: no network needed
  std::vector<std::string> args;
  // Root reads a mode-0000 file anyway; without these two capabilities it cannot, as a user.
  if (withoutFileAccessOverride && ::geteuid() == 0) {
    args = {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search"};
  }
  args.push_back(QUVO_APP);
  args.push_back("--background-test");

  ProgramRun run;
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  bool exited = false;
  run.started = test::spinUntil(
      [&] {
        if (::waitpid(child, &run.status, WNOHANG) == child) {
          exited = true;
          return true;
        }
        return busNameOwned(bus, QUVO_APP_ID);
      });
  run.started = run.started && !exited;
  if (!exited) {
    ::kill(child, SIGTERM);
    test::spinUntil([&] { return ::waitpid(child, &run.status, WNOHANG) == child; });
  }
  if (bus) g_object_unref(bus);
  run.log = fileText(logFile);
  return run;
}

std::vector<fs::path> asides(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(Defaults::kAsidePrefix, 0) == 0) out.push_back(entry.path());
  }
  return out;
}

TEST(HostileSettings, TheProgramStartsKeepsWhatItCanAndSaysWhatHappened) {
  enum class Kept { moved, copied };
  struct Case {
    const char* what;
    std::function<void(const fs::path& file)> make;
    Kept kept;
    std::vector<std::string> says;
    bool keepsSaltAndHiddenChats;
    bool withoutFileAccessOverride = false;
  };
  auto write = [](std::string text) {
    return [text](const fs::path& file) { std::ofstream(file, std::ios::binary) << text; };
  };
  std::string deep;
  for (int i = 0; i < 30000; ++i) deep += R"({"list":[)";
  for (int i = 0; i < 30000; ++i) deep += "]}";
  const std::vector<Case> cases = {
      {"30,000 deep", write(stored(kKeep + R"(,"customCSS":)" + deep)), Kept::moved,
       {"is nested deeper than 64 levels", "was moved to"}, false},
      {"100 MB",
       [&](const fs::path& file) {
         write(stored(kKeep))(file);
         fs::resize_file(file, 100u << 20);
       },
       Kept::moved, {"larger than the 8 MB", "was moved to"}, false},
      {"mode 0000",
       [&](const fs::path& file) {
         write(stored(kKeep))(file);
         fs::permissions(file, fs::perms::none);
       },
       Kept::moved, {"cannot be opened (Permission denied)", "was moved to"}, false, true},
      {"one bad value", write(stored(kKeep + R"(,"idleSeconds":{"int":"ninety"})")), Kept::copied,
       {"the values of \"idleSeconds\" could not be read", "copied to"}, true},
      {"one bad list item",
       write(stored(std::string(R"("hiddenChatSalt":{"text":")") + kSalt +
                    R"("},"hiddenChatHashes":{"list":[{"text":"fp-a"},{"odd":1},{"text":"fp-b"}]})")),
       Kept::copied, {"items of \"hiddenChatHashes\" could not be read", "copied to"}, true},
      {"bad UTF-8", write(stored(kKeep + ",\"customCSS\":{\"text\":\"a{}\xff\xfe\"}")), Kept::copied,
       {"text that was not UTF-8 was replaced", "copied to"}, true},
      {"a directory in its place", [](const fs::path& file) { fs::create_directories(file / "x"); }, Kept::moved,
       {"is a folder, not a file", "was moved to"}, false},
      {"a symlink",
       [&](const fs::path& file) {
         write(stored(kKeep))(file.parent_path().parent_path() / "elsewhere.json");
         fs::create_symlink(file.parent_path().parent_path() / "elsewhere.json", file);
       },
       Kept::moved, {"was a symbolic link; its settings were read, the link was moved to"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path home = test::testHome() / "hostile-program";
    fs::remove_all(home);
    const fs::path folder = home / "config" / "Quvo";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    const fs::path file = folder / Defaults::kFileName;
    c.make(file);
    const bool regular = fs::is_regular_file(fs::symlink_status(file));
    const auto size = regular ? fs::file_size(file) : 0;

    const ProgramRun run = runProgram(home, c.withoutFileAccessOverride);
    EXPECT_TRUE(run.started) << "the program did not start:\n" << run.log.substr(0, 4000);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "status " << run.status;
    for (const auto& part : c.says) EXPECT_NE(run.log.find(part), std::string::npos) << part << "\n" << run.log;

    const auto kept = asides(folder);
    ASSERT_EQ(kept.size(), 1u) << "the file it could not read is kept aside";
    EXPECT_NE(run.log.find(kept[0].string()), std::string::npos) << "the log names the copy";
    if (regular) {
      fs::permissions(kept[0], fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_EQ(fs::file_size(kept[0]), size) << "the copy is the whole file";
    }

    // What the program saved when it quit.
    const auto values = Defaults::decode(fileText(file));
    ASSERT_TRUE(values) << "the program left no readable settings";
    ASSERT_TRUE(values->count("hiddenChatSalt"));
    if (c.keepsSaltAndHiddenChats) {
      EXPECT_EQ(values->at("hiddenChatSalt"), DefaultsValue(kSalt)) << "a new salt: hidden chats come back";
      ASSERT_TRUE(values->count("hiddenChatHashes"));
      EXPECT_EQ(values->at("hiddenChatHashes"), DefaultsValue::textList({"fp-a", "fp-b"}));
    }
  }
}

}  // namespace
}  // namespace quvo
