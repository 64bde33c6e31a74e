// The autostart entry that opens Quvo at login: program paths with spaces, quotes, '%',
// backslashes and shell characters give an entry the desktop-file validator accepts, whose
// Exec reads back (by the Desktop Entry rules) to the same command and really starts the
// program with it; the entry is replaced whole, removed when switched off, and failures
// come back as text.
#include "platform/LoginItem.h"

#include "support/TestHome.h"

#include <gio/gdesktopappinfo.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quvo {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// The Exec value of the entry as the key file holds it, before any unescaping.
std::string rawExec(const std::string& entry) {
  std::istringstream lines(entry);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Exec=", 0) == 0) return line.substr(5);
  }
  return {};
}

// Reads an Exec value the way the Desktop Entry rules describe it, independently of how
// Quvo writes it: first the escapes of a string value (\s \n \t \r \\), then the command
// line: arguments apart by spaces, double-quoted ones with \" \` \$ \\ inside, "%%" for a
// '%'. Any other field code, or a reserved character outside quotes, is no command Quvo
// should write: none.
std::optional<std::vector<std::string>> parseExec(const std::string& raw) {
  std::string value;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      value += raw[i];
      continue;
    }
    if (++i == raw.size()) return std::nullopt;
    switch (raw[i]) {
      case 's':
        value += ' ';
        break;
      case 'n':
        value += '\n';
        break;
      case 't':
        value += '\t';
        break;
      case 'r':
        value += '\r';
        break;
      case '\\':
        value += '\\';
        break;
      default:
        return std::nullopt;
    }
  }
  const std::string reserved = "\t\n\"'\\><~|&;$*?#()`";
  std::vector<std::string> argv;
  size_t i = 0;
  while (i < value.size()) {
    if (value[i] == ' ') {
      ++i;
      continue;
    }
    std::string argument;
    if (value[i] == '"') {
      for (++i;; ++i) {
        if (i == value.size()) return std::nullopt;  // no closing quote
        const char c = value[i];
        if (c == '"') {
          ++i;
          break;
        }
        if (c == '\\') {
          if (i + 1 == value.size()) return std::nullopt;
          const char next = value[i + 1];
          if (next != '"' && next != '`' && next != '$' && next != '\\') return std::nullopt;
          argument += next;
          ++i;
        } else if (c == '%') {
          if (i + 1 == value.size() || value[i + 1] != '%') return std::nullopt;
          argument += '%';
          ++i;
        } else {
          argument += c;
        }
      }
      if (i < value.size() && value[i] != ' ') return std::nullopt;
    } else {
      for (; i < value.size() && value[i] != ' '; ++i) {
        const char c = value[i];
        if (reserved.find(c) != std::string::npos) return std::nullopt;
        if (c == '%') {
          if (i + 1 == value.size() || value[i + 1] != '%') return std::nullopt;
          ++i;
        }
        argument += c;
      }
    }
    argv.push_back(argument);
  }
  return argv;
}

// What desktop-file-validate says about a file: empty when it accepts it.
std::string validatorComplaints(const fs::path& file) {
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  const gchar* argv[] = {"desktop-file-validate", file.c_str(), nullptr};
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err,
                    &status, &error)) {
    std::string text = error->message;
    g_error_free(error);
    return "cannot run desktop-file-validate: " + text;
  }
  std::string text = std::string(out ? out : "") + (err ? err : "");
  g_free(out);
  g_free(err);
  if (!g_spawn_check_wait_status(status, nullptr) && text.empty()) text = "failed without a word";
  return text;
}

// A program at `path` that writes its own $0 and arguments, NUL-separated, to `record`.
void writeRecorder(const fs::path& path, const fs::path& record) {
  fs::create_directories(path.parent_path());
  std::string quotedRecord = "'";
  for (char c : record.string()) quotedRecord += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quotedRecord += "'";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\0' \"$a\"; done > " << quotedRecord << "\n";
  out.close();
  ::chmod(path.c_str(), 0755);
}

// Starts the entry the way a desktop built on GLib does and waits for the program to end;
// gives what the program recorded as its arguments, or why it could not start.
std::vector<std::string> launch(const fs::path& entry, const fs::path& record, std::string& failure) {
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
  if (!info) {
    failure = "GLib does not load the entry";
    return {};
  }
  GPid pid = 0;
  GError* error = nullptr;
  const gboolean ok = g_desktop_app_info_launch_uris_as_manager(
      info, nullptr, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
      [](GDesktopAppInfo*, GPid started, gpointer out) { *static_cast<GPid*>(out) = started; }, &pid, &error);
  g_object_unref(info);
  if (!ok) {
    failure = error->message;
    g_error_free(error);
    return {};
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  g_spawn_close_pid(pid);
  std::vector<std::string> argv;
  const std::string text = readFile(record);
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') {
      argv.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return argv;
}

class LoginItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = test::testHome() / "login-item" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root);
    fs::create_directories(root);
  }
  fs::path root;
};

TEST_F(LoginItemTest, ProgramPathsOfEveryKindStartTheProgramWithExactlyThatCommand) {
  struct Case {
    const char* label;
    std::string folder;  // under the test's root
    std::vector<std::string> arguments;
  };
  const std::vector<Case> cases = {
      {"a plain path", "bin", {}},
      {"spaces", "My Apps/Quvo R7", {}},
      {"double and single quotes", "it's \"quoted\"", {}},
      {"percent signs that look like field codes", "100% %u %%f", {}},
      {"a backslash", "back\\slash\\\\twice", {}},
      {"shell characters", "$HOME `id` $(x) a|b;c&d>e<f*?#~", {}},
      {"a tab", "tab\there", {}},
      {"everything at once, with arguments", "a \"b\" 'c' 50% d\\e $f `g`", {"--flag", "x %f y", "q\"\\`$"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path program = root / c.folder / "quvo";
    const fs::path record = root / "argv";
    fs::remove(record);
    writeRecorder(program, record);
    std::vector<std::string> command = {program.string()};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    const LoginItem item("app.quvo.QuvoLoginTest", command, root / "autostart");

    ASSERT_EQ(item.setEnabled(true), "");
    EXPECT_TRUE(item.enabled());
    EXPECT_EQ(item.file(), root / "autostart" / "app.quvo.QuvoLoginTest.desktop");
    EXPECT_EQ(validatorComplaints(item.file()), "") << readFile(item.file());

    // Read back by the rules, the Exec holds the command, behind a shell only where
    // GLib-based desktops would otherwise not find a program with a '%' in its path.
    const std::string exec = rawExec(readFile(item.file()));
    const auto parsed = parseExec(exec);
    ASSERT_TRUE(parsed.has_value()) << exec;
    const bool wrapped = program.string().find('%') != std::string::npos;
    std::vector<std::string> expected = command;
    if (wrapped) expected.insert(expected.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\""});
    EXPECT_EQ(*parsed, expected) << exec;

    // And the desktop really starts the program with exactly that command.
    std::string failure;
    EXPECT_EQ(launch(item.file(), record, failure), command) << failure << "\n" << exec;

    ASSERT_EQ(item.setEnabled(false), "");
    EXPECT_FALSE(fs::exists(item.file())) << "switching off removes the entry";
    EXPECT_FALSE(item.enabled());
  }
}

TEST_F(LoginItemTest, TheEntryIsReplacedWholeAndLeavesNothingBehind) {
  const LoginItem item("app.quvo.QuvoLoginTest", {"/bin/true"}, root / "autostart");
  ASSERT_EQ(item.setEnabled(true), "");
  // A second name for the first entry: a rewrite in place would change it too.
  const fs::path earlier = root / "earlier.desktop";
  fs::create_hard_link(item.file(), earlier);
  const std::string first = readFile(item.file());
  ASSERT_EQ(item.setEnabled(true), "");
  EXPECT_EQ(readFile(earlier), first) << "the new entry is a new file renamed over the old one";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root / "autostart")) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"app.quvo.QuvoLoginTest.desktop"}) << "no temporary file is left";
  EXPECT_EQ(fs::status(item.file()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // Switching off an entry that is already gone is no failure.
  ASSERT_EQ(item.setEnabled(false), "");
  EXPECT_EQ(item.setEnabled(false), "");
}

TEST_F(LoginItemTest, EnabledOnlyForAnEntryTheDesktopWouldStart) {
  const LoginItem item("app.quvo.QuvoLoginTest", {"/usr/bin/quvo"}, root / "autostart");
  struct Case {
    const char* label;
    std::optional<std::string> text;  // none: no file
    bool enabled;
  };
  const std::string head = "[Desktop Entry]\nType=Application\nName=Quvo R7\nExec=/usr/bin/quvo\n";
  const std::vector<Case> cases = {
      {"no entry", std::nullopt, false},
      {"an entry", head, true},
      {"hidden by the user", head + "Hidden=true\n", false},
      {"switched off in the desktop's settings", head + "X-GNOME-Autostart-enabled=false\n", false},
      {"switched on in the desktop's settings", head + "X-GNOME-Autostart-enabled=true\nHidden=false\n", true},
      {"not a desktop entry", std::string("just text\n"), false},
  };
  for (const Case& c : cases) {
    fs::remove_all(root / "autostart");
    if (c.text) {
      fs::create_directories(root / "autostart");
      std::ofstream(item.file()) << *c.text;
    }
    EXPECT_EQ(item.enabled(), c.enabled) << c.label;
  }
}

TEST_F(LoginItemTest, FailuresComeBackAsTextAndChangeNothing) {
  // A file where the autostart folder should be: the entry cannot be written.
  std::ofstream(root / "autostart") << "in the way";
  const LoginItem blocked("app.quvo.QuvoLoginTest", {"/usr/bin/quvo"}, root / "autostart");
  EXPECT_NE(blocked.setEnabled(true), "");
  EXPECT_FALSE(blocked.enabled());

  // A folder with something in it where the entry should be: it cannot be removed.
  const LoginItem stuck("app.quvo.QuvoLoginTest", {"/usr/bin/quvo"}, root / "other");
  fs::create_directories(stuck.file() / "inside");
  EXPECT_NE(stuck.setEnabled(false), "");
  EXPECT_TRUE(fs::exists(stuck.file() / "inside"));

  // A program path that is no text cannot be written in an entry.
  const LoginItem binary("app.quvo.QuvoLoginTest", {std::string("/opt/q\xff\xfe/quvo")}, root / "third");
  EXPECT_NE(binary.setEnabled(true), "");
  EXPECT_FALSE(fs::exists(binary.file()));

  // A program that is no longer there: an entry would start nothing at the next login.
  const LoginItem gone("app.quvo.QuvoLoginTest", {(root / "removed" / "quvo").string()}, root / "fourth");
  EXPECT_NE(gone.setEnabled(true).find("no longer at " + (root / "removed" / "quvo").string()), std::string::npos);
  EXPECT_FALSE(fs::exists(gone.file()));
}

TEST(LoginItemOfThisProgram, StartsThisExecutableFromTheUsersAutostartFolder) {
  const LoginItem item = LoginItem::forThisProgram("app.quvo.Quvo");
  EXPECT_EQ(item.file(), fs::path(g_get_user_config_dir()) / "autostart" / "app.quvo.Quvo.desktop");
  ASSERT_EQ(item.command().size(), 1u);
  EXPECT_TRUE(fs::equivalent(item.command().front(), "/proc/self/exe"));
}

// A running program whose file an upgrade replaced (or an uninstall removed) is switched to
// open at login: the entry starts the program from where it was started, never from the
// kernel's "<path> (deleted)", and a program that is gone is refused, not reported done.
// The program here is a small one that records how it was started and, when told, switches
// its own login item on.
TEST_F(LoginItemTest, TheEntryStartsTheProgramFromWhereItWasStartedAfterAnUpgrade) {
  enum class Then { upgraded, removed, untouched };
  struct Case {
    const char* label;
    std::string startAs;  // argv[0], relative to `root` when not bare
    bool bare;            // found through PATH
    Then then;
    std::string entryStarts;  // relative to `root`; "" when no entry may be written
  };
  const std::vector<Case> cases = {
      {"replaced by an upgrade", "opt/quvo/quvo", false, Then::upgraded, "opt/quvo/quvo"},
      {"started through a link", "bin/quvo", false, Then::upgraded, "bin/quvo"},
      {"started by name from the search path", "quvo", true, Then::upgraded, "bin/quvo"},
      {"started under a name that is not the program", "bin/other", false, Then::untouched, "opt/quvo/quvo"},
      {"removed while it ran", "opt/quvo/quvo", false, Then::removed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(root);
    const fs::path program = root / "opt" / "quvo" / "quvo";
    fs::create_directories(program.parent_path());
    fs::create_directories(root / "bin");
    fs::copy_file(LOGIN_ITEM_APP, program);
    fs::create_symlink(program, root / "bin" / "quvo");
    fs::copy_file("/bin/true", root / "bin" / "other");
    const fs::path config = root / "config";

    const std::string argv0 = c.bare ? c.startAs : (root / c.startAs).string();
    const std::string path = "PATH=" + (root / "bin").string() + ":/usr/bin:/bin";
    const std::string xdg = "XDG_CONFIG_HOME=" + config.string();
    std::vector<std::string> args = {argv0};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envs = {path, xdg, "HOME=" + root.string()};
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      // "other" is not this program: it is started as itself, and then the program runs
      // under that name, as `exec -a` would.
      const std::string file = c.then == Then::untouched ? program.string() : argv0;
      ::setenv("PATH", path.c_str() + 5, 1);  // the search of a bare name uses this one
      ::execvpe(file.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    std::string said;
    char ch;
    while (said.find("ready\n") == std::string::npos && ::read(out[0], &ch, 1) == 1) said += ch;
    ASSERT_NE(said.find("ready"), std::string::npos) << "the program did not start: " << said;

    if (c.then == Then::upgraded) {
      // As a package manager does: the new file beside the old, renamed over it.
      fs::copy_file(LOGIN_ITEM_APP, program.string() + ".new");
      fs::rename(program.string() + ".new", program);
    } else if (c.then == Then::removed) {
      fs::remove(program);
    }
    if (c.then != Then::untouched) {
      gchar* link = g_file_read_link(("/proc/" + std::to_string(child) + "/exe").c_str(), nullptr);
      EXPECT_NE(std::string(link ? link : "").find(" (deleted)"), std::string::npos) << "the kernel's view";
      g_free(link);
    }
    ASSERT_EQ(::write(in[1], "go\n", 3), 3);
    std::string answer;
    while (::read(out[0], &ch, 1) == 1) answer += ch;
    ::close(in[1]);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);

    const fs::path entry = config / "autostart" / "app.quvo.QuvoLoginTest.desktop";
    if (c.entryStarts.empty()) {
      EXPECT_NE(answer.find("error: Quvo's program is no longer at " + program.string()), std::string::npos) << answer;
      EXPECT_FALSE(fs::exists(entry)) << "an entry that starts nothing";
      continue;
    }
    EXPECT_EQ(answer, "ok\n");
    const auto command = parseExec(rawExec(readFile(entry)));
    ASSERT_TRUE(command.has_value()) << readFile(entry);
    EXPECT_EQ(*command, std::vector<std::string>{(root / c.entryStarts).string()});
  }
}

}  // namespace
}  // namespace quvo
