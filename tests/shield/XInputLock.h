#pragma once

// The test programs run side by side on one X server, and real input through it is shared:
// a pointer moved by one test lands in another's window, and a held key or an open menu
// grabs the keyboard and pointer away from the others. Tests that send real input
// (xdotool) or take grabs hold this lock for their whole run, so they take turns. The lock
// is a file per display. The clipboard is shared the same way: tests that read it back take
// the lock named "clipboard".

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quvo::test {

class XInputLock {
 public:
  explicit XInputLock(const std::string& what = "xinput") {
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "none";
    for (char& c : display)
      if (c == '/' || c == ':' || c == '.') c = '_';
    const std::string path = "/tmp/quvo-" + what + display + ".lock";
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd >= 0) ::flock(m_fd, LOCK_EX);
  }
  ~XInputLock() {
    if (m_fd >= 0) ::close(m_fd);  // closing lets the lock go
  }
  XInputLock(const XInputLock&) = delete;
  XInputLock& operator=(const XInputLock&) = delete;

 private:
  int m_fd = -1;
};

}  // namespace quvo::test
