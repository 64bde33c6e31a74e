#include "platform/Clock.h"

#include "platform/Wakeups.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

namespace quvo {

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    cancel();
    m_state = std::move(other.m_state);
  }
  return *this;
}

Timer::~Timer() { cancel(); }

void Timer::cancel() {
  if (m_state) {
    m_state->cancelled = true;
    m_state.reset();
  }
}

namespace {

Clock* g_override = nullptr;

struct Pending {
  std::shared_ptr<Timer::State> state;
  Clock::Task task;
  bool repeat;
};

guint toMilliseconds(double seconds) {
  if (!(seconds > 0)) return 0;
  return static_cast<guint>(std::min(std::llround(seconds * 1000.0), static_cast<long long>(G_MAXUINT)));
}

gboolean runPending(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (pending->state->cancelled) return G_SOURCE_REMOVE;
  // The task may cancel its own timer; keep what we need before calling it.
  auto task = pending->task;
  const bool repeat = pending->repeat;
  if (!repeat) pending->state->cancelled = true;
  Wakeups::note(task.target_type());
  task();
  return (repeat && !pending->state->cancelled) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

Timer schedule(double seconds, Clock::Task task, bool repeat) {
  auto state = std::make_shared<Timer::State>();
  auto* pending = new Pending{state, std::move(task), repeat};
  g_timeout_add_full(G_PRIORITY_DEFAULT, toMilliseconds(seconds), runPending, pending,
                     [](gpointer data) { delete static_cast<Pending*>(data); });
  return Timer(state);
}

}  // namespace

Clock& Clock::shared() {
  static MainLoopClock mainLoop;
  return g_override ? *g_override : mainLoop;
}

void Clock::setShared(Clock* clock) { g_override = clock; }

double MainLoopClock::now() const { return static_cast<double>(g_get_real_time()) / 1e6; }

Timer MainLoopClock::after(double seconds, Task task) { return schedule(seconds, std::move(task), false); }

Timer MainLoopClock::every(double seconds, Task task) { return schedule(seconds, std::move(task), true); }

}  // namespace quvo
