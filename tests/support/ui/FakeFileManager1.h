#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

namespace quvo::test {

// A stand-in for the desktop's file manager: owns org.freedesktop.FileManager1 on the
// session bus, on a connection of its own, and records what it is asked to show. It answers
// each call at once, or holds it to answer late, or never (the caller's time-out then ends
// it), as the test chooses.
class FakeFileManager1 {
 public:
  enum class Answers { atOnce, late };

  explicit FakeFileManager1(Answers answers = Answers::atOnce);
  ~FakeFileManager1();
  FakeFileManager1(const FakeFileManager1&) = delete;
  FakeFileManager1& operator=(const FakeFileManager1&) = delete;

  struct Call {
    std::string method;
    std::vector<std::string> uris;
  };
  std::vector<Call> calls;
  bool owned = false;

  // Answers the calls held so far: done, or failed as a file manager that could not show
  // the items. Gives how many were answered.
  std::size_t answerHeld(bool shown);

 private:
  Answers m_answers;
  GDBusConnection* m_bus = nullptr;
  GDBusNodeInfo* m_info = nullptr;
  guint m_object = 0;
  guint m_name = 0;
  std::vector<GDBusMethodInvocation*> m_held;
};

}  // namespace quvo::test
