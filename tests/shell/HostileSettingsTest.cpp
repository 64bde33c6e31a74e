// The real program started on hostile and damaged settings files: it must start, keep every
// value the damage did not touch, keep hidden chats hidden, never change the folder's mode,
// keep every file it could not read aside, and say what happened: in its log, and once in
// its window.
#include "model/Preferences.h"
#include "platform/Defaults.h"
#include "shell/LaunchedApp.h"
#include "shell/MainWindowController.h"
#include "support/TestHome.h"
#include "support/ui/MainLoop.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quvo {
namespace {

namespace fs = std::filesystem;
using Values = std::map<std::string, DefaultsValue>;

std::string fileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string stored(const std::string& values) {
  return R"({"format":"quvo-defaults","version":1,"values":{)" + values + "}}";
}

// A value nested `levels` deep in lists.
std::string nested(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += R"({"list":[)";
  for (int i = 0; i < levels; ++i) text += "]}";
  return text;
}

constexpr const char* kSalt = "0B7F3C52-6D1E-4A8B-9C2D-5E4F3A2B1C0D";

// What an earlier run of the program left: settings of several kinds, hidden chats, and
// the first-launch mark (so this run changes nothing of its own accord).
Values earlierRun() {
  return {
      {"hiddenChatSalt", DefaultsValue(kSalt)},
      {"hiddenChatHashes", DefaultsValue::textList({"fp-a", "fp-b"})},
      {"customCSS", DefaultsValue("body{}")},
      {"idleSeconds", DefaultsValue(std::int64_t{45})},
      {"language", DefaultsValue("en")},
      {"quickReplies", DefaultsValue::textList({"Mine"})},
      {"zoom", DefaultsValue(1.25)},
      {"categories", DefaultsValue::textList({"media", "names"})},
      {"categoriesVersion", DefaultsValue(std::int64_t{2})},
      {"lockOnByDefault", DefaultsValue(true)},
  };
}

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
  // The tests run as root, which reads a mode-0000 file and writes a read-only folder
  // anyway. Without these two capabilities in its bounding set (and so in what it gets at
  // exec) the program is held to the file modes as a user is; it still owns the files.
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
    if (entry.path().filename().string().find(Defaults::kAsideInfix) != std::string::npos) out.push_back(entry.path());
  }
  return out;
}

unsigned modeOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The settings file with `key` replaced by the raw stored text `raw`.
std::string withRaw(const Values& values, const std::string& key, const std::string& raw) {
  Values rest = values;
  rest.erase(key);
  std::string text = Defaults::encode(rest);
  const std::string at = "\"values\": {";
  const std::size_t open = text.find(at);
  text.insert(open + at.size(), "\"" + key + "\":" + raw + ",");
  return text;
}

TEST(HostileSettings, TheProgramKeepsEveryUndamagedValueAndHiddenChatsStayHidden) {
  enum class Kept { moved, copied, inPlace };
  struct Case {
    const char* what;
    std::function<void(const fs::path& folder, const fs::path& file)> damage;
    std::set<std::string> lost;  // keys the damage cost
    Kept kept;
    std::vector<std::string> says;
    bool withoutFileAccessOverride = false;
    unsigned folderMode = 0700;
  };
  const Values earlier = earlierRun();
  auto write = [](std::string text) {
    return [text](const fs::path&, const fs::path& file) { std::ofstream(file, std::ios::binary) << text; };
  };
  const std::vector<Case> cases = {
      {"a value nested 30,000 deep", write(withRaw(earlier, "customCSS", nested(30000))), {"customCSS"}, Kept::copied,
       {"the values of \"customCSS\" are nested deeper than the 32 levels", "copied to"}},
      {"a value of 3 MB", write(withRaw(earlier, "customCSS", R"({"text":")" + std::string(3u << 20, 'x') + "\"}")),
       {"customCSS"}, Kept::copied, {"the values of \"customCSS\" are larger than the 2 MB", "copied to"}},
      {"a file of mode 0000",
       [](const fs::path&, const fs::path& file) { fs::permissions(file, fs::perms::none); },
       {"customCSS", "idleSeconds", "language", "quickReplies", "zoom", "categories", "categoriesVersion",
        "lockOnByDefault"},
       Kept::moved, {"cannot be opened (Permission denied)", "was moved to"}, true},
      {"a folder Quvo cannot write", [](const fs::path&, const fs::path&) {}, {}, Kept::inPlace,
       {"cannot be written (Permission denied); Quvo runs on the settings it read and keeps changes in memory"}, true,
       0500},
      {"a file of garbage", write(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR garbage", 24)),
       {"customCSS", "idleSeconds", "language", "quickReplies", "zoom", "categories", "categoriesVersion",
        "lockOnByDefault"},
       Kept::moved, {"is not a Quvo settings file", "was moved to"}},
      {"one value of the wrong kind", write(withRaw(earlier, "idleSeconds", R"({"int":"ninety"})")), {"idleSeconds"},
       Kept::copied, {"the values of \"idleSeconds\" could not be read", "copied to"}},
      {"a file cut short in its last value",
       [&](const fs::path&, const fs::path& file) {
         const std::string whole = Defaults::encode(earlier);
         // The keys are written in order: "zoom" is the last.
         std::ofstream(file, std::ios::binary) << whole.substr(0, whole.find("\"zoom\"") + 12);
       },
       {"zoom"}, Kept::copied, {"ends in the middle, and what follows was lost", "copied to"}},
      {"a folder in the file's place",
       [](const fs::path&, const fs::path& file) {
         fs::remove(file);
         fs::create_directories(file / "x");
       },
       {"customCSS", "idleSeconds", "language", "quickReplies", "zoom", "categories", "categoriesVersion",
        "lockOnByDefault"},
       Kept::moved, {"is a folder, not a file", "was moved to"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path home = test::testHome() / "hostile-program";
    if (fs::exists(home / "config" / "Quvo")) fs::permissions(home / "config" / "Quvo", fs::perms::owner_all);
    fs::remove_all(home);
    const fs::path folder = home / "config" / "Quvo";
    // What the earlier run wrote: the settings file, and the hidden chats kept apart.
    {
      Defaults before(folder);
      before.keepApart(Preferences::kHiddenChatsFile, {"hiddenChatSalt", "hiddenChatHashes"});
      for (const auto& [key, value] : earlier) before.set(key, value);
    }
    const fs::path file = folder / Defaults::kFileName;
    const fs::path hidden = folder / Preferences::kHiddenChatsFile;
    c.damage(folder, file);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    const std::string fileBefore = fs::is_regular_file(fs::symlink_status(file)) ? fileText(file) : "";
    const std::string hiddenBefore = fileText(hidden);

    const ProgramRun run = runProgram(home, c.withoutFileAccessOverride);
    EXPECT_TRUE(run.started) << "the program did not start:\n" << run.log.substr(0, 4000);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "status " << run.status;
    for (const auto& part : c.says) EXPECT_NE(run.log.find(part), std::string::npos) << part << "\n" << run.log;
    EXPECT_EQ(modeOf(folder), c.folderMode) << "the folder's mode was changed";
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);

    const auto kept = asides(folder);
    if (c.kept == Kept::inPlace) {
      EXPECT_TRUE(kept.empty());
      EXPECT_EQ(fileText(file), fileBefore) << "a folder it cannot write was written";
      EXPECT_EQ(fileText(hidden), hiddenBefore);
      continue;
    }
    ASSERT_EQ(kept.size(), 1u) << "the file it could not read is kept aside";
    EXPECT_NE(run.log.find(kept[0].string()), std::string::npos) << "the log names the copy";
    if (!fileBefore.empty()) {
      EXPECT_EQ(fileText(kept[0]), fileBefore) << "the copy is the whole file";
    }

    // What the program holds, as it wrote it: every value the damage did not touch.
    const auto after = Defaults::decode(fileText(file));
    ASSERT_TRUE(after) << "the program left no readable settings";
    for (const auto& [key, value] : earlier) {
      SCOPED_TRACE(key);
      if (c.lost.count(key)) continue;
      ASSERT_TRUE(after->count(key)) << "an undamaged value was lost";
      EXPECT_EQ(after->at(key), value);
    }
    // Hidden chats stay hidden: the same salt and list, in both files.
    for (const fs::path& holder : {file, hidden}) {
      SCOPED_TRACE(holder.filename().string());
      const auto values = Defaults::decode(fileText(holder));
      ASSERT_TRUE(values);
      ASSERT_TRUE(values->count("hiddenChatSalt"));
      EXPECT_EQ(values->at("hiddenChatSalt"), DefaultsValue(kSalt)) << "a new salt: hidden chats come back";
      ASSERT_TRUE(values->count("hiddenChatHashes"));
      EXPECT_EQ(values->at("hiddenChatHashes"), DefaultsValue::textList({"fp-a", "fp-b"}));
    }
  }
}

// The window says it once: a notice over the page names where the old settings are; a
// clean start shows none. The program makes one application per process, so one each.
std::vector<std::string> noticesAtLaunch(const std::function<void(const fs::path& folder)>& make,
                                         const std::string& name, fs::path& folder) {
  test::ensureGtk();
  // Named as the real folder is: the path must be shown as it is, not branded.
  folder = test::testHome() / name / "Quvo";
  fs::create_directories(folder);
  make(folder);
  test::LaunchedApp app(folder);
  AppDelegate& delegate = app.launch("app.quvo." + name, true);
  if (!delegate.mainWindow()) return {"no main window"};
  return delegate.mainWindow()->notices();
}

TEST(HostileSettings, TheWindowSaysOnceWhereTheDamagedSettingsAre) {
  fs::path folder;
  const auto shown = noticesAtLaunch(
      [](const fs::path& f) {
        std::ofstream(f / Defaults::kFileName) << stored(R"("customCSS":)" + nested(100) + R"(,"zoom":{"real":1.1})");
      },
      "DamagedNotice", folder);
  ASSERT_EQ(shown.size(), 1u);
  // The path reads left to right in either language: it stands in a left-to-right isolate.
  const std::string expected =
      "Some settings couldn't be read and are back to their defaults. The old settings file was kept at \u2066" +
      (folder / Defaults::kAsidePrefix).string();
  EXPECT_EQ(shown[0].rfind(expected, 0), 0u) << shown[0];
}

TEST(HostileSettings, ACleanStartShowsNoNotice) {
  fs::path folder;
  EXPECT_EQ(noticesAtLaunch([](const fs::path&) {}, "CleanNotice", folder), std::vector<std::string>{});
}

}  // namespace
}  // namespace quvo
