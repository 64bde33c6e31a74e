// One Quvo of one session on a home that several sessions share, for the ownership test. It
// makes its settings the way Quvo's entry does (the store, a QuitGuard on it, then the
// application, which claims the store at its launch), then takes commands on its standard
// input, one a line:
//   hide FINGERPRINT  hides a chat, stored as the hidden-chats command stores it
//   zoom VALUE        changes a setting
//   quit              quits as the Quit command does: the settings are written (or handed
//                     over) first; while they cannot be, it says "asked" and stays
// It says "owner" or "handing over" once launched, "done" after each change, "bye" on its
// way out.
//   home_session_app CONFIG-HOME
#include "model/Preferences.h"
#include "shell/QuitGuard.h"

#include <giomm.h>
#include <glib-unix.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

void say(const char* text) {
  std::puts(text);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  setenv("XDG_CONFIG_HOME", argv[1], 1);
  quvo::Preferences& prefs = quvo::Preferences::shared();
  quvo::QuitGuard quitGuard(prefs.defaults());
  Gio::init();
  auto app = Gio::Application::create("app.quvo.HomeSession");
  auto command = [&](const std::string& line) {
    const std::string verb = line.substr(0, line.find(' '));
    const std::string value = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
    if (verb == "hide") {
      auto hashes = prefs.hiddenChatHashes();
      if (std::find(hashes.begin(), hashes.end(), value) == hashes.end()) hashes.push_back(value);
      prefs.hiddenChatHashes = hashes;
      say("done");
    } else if (verb == "zoom") {
      prefs.zoom = std::stod(value);
      say("done");
    } else if (verb == "quit") {
      prefs.defaults().flush();
      if (!prefs.defaults().writeError().empty()) {
        say("asked");
        return;
      }
      app->quit();
    }
  };
  struct Input {
    std::string pending;
    std::function<void(const std::string&)> run;
  } input{{}, command};
  app->signal_activate().connect([&] {
    quvo::Defaults& home = prefs.defaults();
    say(home.claim() ? "owner" : home.handingOver() ? "handing over" : "neither");
    app->hold();
    g_unix_fd_add(
        STDIN_FILENO, G_IO_IN,
        +[](gint fd, GIOCondition, gpointer data) -> gboolean {
          auto* in = static_cast<Input*>(data);
          char buffer[512];
          const ssize_t got = ::read(fd, buffer, sizeof buffer);
          if (got <= 0) return G_SOURCE_REMOVE;
          in->pending.append(buffer, static_cast<std::size_t>(got));
          for (std::size_t end; (end = in->pending.find('\n')) != std::string::npos;) {
            const std::string line = in->pending.substr(0, end);
            in->pending.erase(0, end + 1);
            in->run(line);
          }
          return G_SOURCE_CONTINUE;
        },
        &input);
  });
  char* args[] = {argv[0], nullptr};
  const int status = app->run(1, args);
  say("bye");
  return status;
}
