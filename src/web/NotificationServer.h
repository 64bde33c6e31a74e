#pragma once

#include <sigc++/sigc++.h>

#include <functional>
#include <set>
#include <string>

namespace quvo {

// One desktop notification as it goes to the server.
struct NotificationRequest {
  // How the notification sounds.
  enum class Sound {
    none,           // the server is asked for silence
    serverDefault,  // whatever the server plays by default
    file,           // the sound file at `soundFile`
  };

  std::string summary;    // plain text, never markup
  std::string body;       // as the server reads it: escaped by the caller where it reads markup
  std::string category;   // empty: none
  std::string openLabel;  // the visible action that opens the message
  Sound sound = Sound::none;
  std::string soundFile;  // absolute path, for `Sound::file`

  bool operator==(const NotificationRequest&) const = default;
};

// The desktop's notification server, behind an interface so that the notifier's rules can be
// exercised with a stand-in. Notifications are kept apart by the caller's identifier; the
// server side keeps no list of what it delivered, so each implementation tracks its own.
class NotificationServer {
 public:
  // The identifier of a notification the user clicked (its default or its open action).
  using SignalActivated = sigc::signal<void(const std::string& identifier)>;
  // The identifier of a notification the server closed: dismissed, expired or clicked away.
  using SignalClosed = sigc::signal<void(const std::string& identifier)>;

  virtual ~NotificationServer() = default;

  // What the server offers ("actions", "body-markup", "sound", ...); empty when none answers.
  virtual std::set<std::string> capabilities() = 0;
  // Shows the request under `identifier`, replacing the notification shown under it rather
  // than adding another. False when the server did not take it.
  virtual bool show(const std::string& identifier, const NotificationRequest& request) = 0;
  // Takes the notification shown under `identifier` off the screen; unknown ones are ignored.
  virtual void close(const std::string& identifier) = 0;
  // Asks whether a server answers. `done` gets an empty text when one does, the error
  // otherwise. It runs on the main loop and never after this object is gone.
  virtual void check(std::function<void(const std::string& error)> done) = 0;

  SignalActivated& signalActivated() { return m_activated; }
  SignalClosed& signalClosed() { return m_closed; }

 protected:
  SignalActivated m_activated;
  SignalClosed m_closed;
};

}  // namespace quvo
