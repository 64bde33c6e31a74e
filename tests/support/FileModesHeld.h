#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

namespace quvo::test {

// While it lives, the calling thread is held to file modes as a user is, also when the tests
// run as root: its effective capabilities lose the two that pass over them (a read-only
// folder is written, a mode-0000 file read). They come back when it goes. Only this thread:
// the toolkit's and the engine's own threads keep theirs.
class FileModesHeld {
 public:
  FileModesHeld() {
    m_header.version = _LINUX_CAPABILITY_VERSION_3;
    m_header.pid = 0;
    m_valid = ::syscall(SYS_capget, &m_header, m_saved) == 0;
    if (!m_valid) return;
    __user_cap_data_struct held[2];
    std::memcpy(held, m_saved, sizeof held);
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) held[cap / 32].effective &= ~(1u << (cap % 32));
    ::syscall(SYS_capset, &m_header, held);
  }
  ~FileModesHeld() {
    if (m_valid) ::syscall(SYS_capset, &m_header, m_saved);
  }
  FileModesHeld(const FileModesHeld&) = delete;
  FileModesHeld& operator=(const FileModesHeld&) = delete;

 private:
  __user_cap_header_struct m_header{};
  __user_cap_data_struct m_saved[2]{};
  bool m_valid = false;
};

}  // namespace quvo::test
