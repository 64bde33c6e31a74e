#pragma once

#include "platform/Clock.h"

#include <memory>
#include <vector>

namespace quvo::test {

// A clock that stands still until the test moves it. Work comes due in time order and
// runs with now() set to its due time.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(double start = 1'700'000'000.0) : m_now(start) {}

  double now() const override { return m_now; }
  Timer after(double seconds, Task task) override;
  Timer every(double seconds, Task task) override;

  void advance(double seconds);
  size_t pendingCount() const;

 private:
  struct Entry {
    double due;
    double interval;  // 0 for one-shot work
    unsigned long order;
    std::shared_ptr<Timer::State> state;
    Task task;
  };
  Timer add(double seconds, double interval, Task task);

  double m_now;
  unsigned long m_order = 0;
  std::vector<Entry> m_entries;
};

// Installs a manual clock as the shared clock for the life of a test.
class ScopedManualClock {
 public:
  ScopedManualClock() { Clock::setShared(&clock); }
  ~ScopedManualClock() { Clock::setShared(nullptr); }
  ManualClock clock;
};

}  // namespace quvo::test
