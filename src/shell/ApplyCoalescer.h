#pragma once

#include "model/Observable.h"
#include "platform/Clock.h"

#include <functional>

namespace quvo {

// Applies a store's changes once per main-loop turn: the first announcement of a burst
// schedules one apply for the next turn; the flag is cleared before the apply runs, so a
// change announced during the apply schedules exactly one more.
class ApplyCoalescer {
 public:
  ApplyCoalescer(Observable& store, Clock& clock, std::function<void()> apply);
  ~ApplyCoalescer();
  ApplyCoalescer(const ApplyCoalescer&) = delete;
  ApplyCoalescer& operator=(const ApplyCoalescer&) = delete;

  bool dirty() const { return m_dirty; }

 private:
  void announced();

  Clock& m_clock;
  std::function<void()> m_apply;
  sigc::connection m_connection;
  Timer m_pending;
  bool m_dirty = false;
};

}  // namespace quvo
