/*
 * Switches a program's start at login on and off through a desktop entry, and tells whether it is
 * on. For this program, the name it was started by is kept if it leads to the same file as
 * /proc/self/exe; otherwise the kernel's link gives the path. Switching on turns the command into
 * an Exec value, checks that the program is there, then writes the entry atomically. The recorded
 * path is one static string shared by all instances, so it has to be recorded before the program's
 * file or the working folder changes.
 */
#include "platform/LoginItem.h"

#include "platform/Paths.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <sys/stat.h>

namespace quvo {

namespace {

// The characters a quoted Exec argument escapes with a backslash.
bool escapedInQuotes(char c) { return c == '"' || c == '`' || c == '$' || c == '\\'; }

// The first of two escaping layers: /opt/a$b 5% comes out as "/opt/a\$b 5%%", with the quotes
// included.
std::string quoted(const std::string& argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (escapedInQuotes(c)) {
      out += '\\';
      out += c;
    } else if (c == '%') {
      out += "%%";  // a lone '%' would start a field code
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// The escapes of a string value in a key file, applied after the quoting: the desktop reads
// the value first and only then splits the command.
std::string keyFileEscaped(const std::string& value) {
  // Backslashes added by quoted() are doubled here: a '$' that became \$ is stored as \\$, and a
  // literal backslash ends up as four.
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The file the kernel started. Once that file is replaced (an upgrade renames a new one
// over it) or removed, the link reads "<path> (deleted)": the path is still where the
// program is installed.
std::string kernelsProgram() {
  gchar* link = g_file_read_link("/proc/self/exe", nullptr);
  if (!link) return {};
  std::string path = link;
  g_free(link);
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    path.resize(path.size() - kDeleted.size());
  return path;
}

std::string programStartedAs(const char* argv0) {
  const std::string kernels = kernelsProgram();
  struct stat self {};
  // Following this link reaches the running file itself even after its name was removed or given
  // to another file, so the comparison below is with what is really executing.
  if (!argv0 || !*argv0 || ::stat("/proc/self/exe", &self) != 0) return kernels;
  std::filesystem::path named;
  if (std::strchr(argv0, '/')) {
    std::error_code error;
    // A relative name is resolved against the current working folder, and links are not followed.
    // On failure the path stays empty and the kernel's answer is used.
    named = std::filesystem::absolute(argv0, error).lexically_normal();
  } else if (gchar* found = g_find_program_in_path(argv0)) {
    named = std::filesystem::path(found).lexically_normal();
    g_free(found);
  }
  struct stat there {};
  // Device and inode together identify a file, so another program of the same name on the search
  // path is turned down.
  if (!named.empty() && ::stat(named.c_str(), &there) == 0 && there.st_dev == self.st_dev &&
      there.st_ino == self.st_ino)
    return named.string();
  return kernels;
}

std::string& recorded() {
  static std::string path;
  return path;
}

}  // namespace

// m_file is built from m_appId because the parameter has been moved from by then; this relies on
// m_appId being declared before m_file.
LoginItem::LoginItem(std::string appId, std::vector<std::string> command, std::filesystem::path folder)
    : m_appId(std::move(appId)), m_command(std::move(command)), m_file(std::move(folder) / (m_appId + ".desktop")) {}

LoginItem LoginItem::forThisProgram(std::string appId) {
  return LoginItem(std::move(appId), {startedAs()}, Paths::config() / "autostart");
}

void LoginItem::recordStart(const char* argv0) { recorded() = programStartedAs(argv0); }

std::string LoginItem::startedAs() {
  if (recorded().empty()) recordStart(program_invocation_name);
  return recorded();
}

std::string LoginItem::execValue(const std::vector<std::string>& argv) {
  if (argv.empty()) return {};
  std::string line;
  for (const std::string& argument : argv) {
    // A key file holds UTF-8 only; a path that is not would be read back as something else.
    if (!g_utf8_validate(argument.data(), static_cast<gssize>(argument.size()), nullptr)) return {};
    if (!line.empty()) line += ' ';
    line += quoted(argument);
  }
  return keyFileEscaped(line);
}

std::vector<std::string> LoginItem::execArguments() const {
  // Only the program's own path matters here; a '%' in a later argument is left to the doubling in
  // quoted(). With the shell in front, {"/opt/5%/quvo", "-x"} makes the path $0 and "-x" the first
  // of $@.
  if (m_command.empty() || m_command.front().find('%') == std::string::npos) return m_command;
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\""};
  argv.insert(argv.end(), m_command.begin(), m_command.end());
  return argv;
}

std::string LoginItem::entryText() const {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quvo R7\n"
         "Exec=" +
         execValue(execArguments()) +
         "\n"
         "Icon=" +
         m_appId +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool LoginItem::enabled() const {
  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), g_key_file_free);
  if (!g_key_file_load_from_file(file.get(), m_file.c_str(), G_KEY_FILE_NONE, nullptr)) return false;
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  if (!g_key_file_has_group(file.get(), group)) return false;
  // A missing key and a value that does not parse as a Boolean both set the error, so both count
  // as `absent`.
  auto flag = [&](const char* key, bool absent) {
    GError* error = nullptr;
    const gboolean value = g_key_file_get_boolean(file.get(), group, key, &error);
    if (error) {
      g_error_free(error);
      return absent;
    }
    return value != FALSE;
  };
  return !flag("Hidden", false) && flag("X-GNOME-Autostart-enabled", true);
}

std::string LoginItem::setEnabled(bool on) const {
  if (!on) {
    // An entry that is already gone counts as switched off.
    if (g_remove(m_file.c_str()) != 0 && errno != ENOENT) return std::strerror(errno);
    return {};
  }
  const std::string exec = execValue(execArguments());
  // The test for an empty value comes first: an empty command gives one, so front() is never
  // reached without an element.
  if (exec.empty() || m_command.front().empty()) return "The program's path cannot be written in a desktop entry.";
  const std::string& program = m_command.front();
  // Tests the program itself, not execArguments().front(), which may be /bin/sh. Both tests are
  // needed, since a folder can be executable too.
  if (!g_file_test(program.c_str(), G_FILE_TEST_IS_REGULAR) || !g_file_test(program.c_str(), G_FILE_TEST_IS_EXECUTABLE))
    return "Quvo's program is no longer at " + program +
           " (it was moved or removed while Quvo ran). Start Quvo again, then switch this on.";
  if (g_mkdir_with_parents(m_file.parent_path().c_str(), 0700) != 0) return std::strerror(errno);
  return Paths::writeFileAtomically(m_file, entryText(), 0644);
}

}  // namespace quvo
