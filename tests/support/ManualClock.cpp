/*
 * Work waits in an unsorted list and runs inside advance(), on the caller's thread. The entry and
 * its Timer share one state, whose cancelled flag retires the entry.
 */
#include "support/ManualClock.h"

#include <algorithm>

namespace quvo::test {

Timer ManualClock::add(double seconds, double interval, Task task) {
  auto state = std::make_shared<Timer::State>();
  m_entries.push_back(Entry{m_now + std::max(0.0, seconds), interval, m_order++, state, std::move(task)});
  return Timer(state);
}

Timer ManualClock::after(double seconds, Task task) { return add(seconds, 0, std::move(task)); }

// The floor keeps every(0) repeating, since an interval of 0 means one-shot.
Timer ManualClock::every(double seconds, Task task) { return add(seconds, std::max(seconds, 1e-6), std::move(task)); }

void ManualClock::advance(double seconds) {
  const double end = m_now + seconds;
  for (;;) {
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return e.state->cancelled; }),
                    m_entries.end());
    auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
      // Ties run in the order they were added.
      return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    if (next == m_entries.end() || next->due > end) break;
    m_now = std::max(m_now, next->due);
    // Copied because the task may add work, and a growing vector would invalidate `next`.
    Task task = next->task;
    auto state = next->state;
    if (next->interval > 0) {
      // Counted from the due time: every(2) under advance(5) runs at 2 and 4, then waits for 6.
      next->due += next->interval;
    } else {
      state->cancelled = true;
    }
    task();  // may add or cancel work; entries are looked up afresh each turn
  }
  m_now = end;
}

size_t ManualClock::pendingCount() const {
  return std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return !e.state->cancelled; });
}

}  // namespace quvo::test
