#include "platform/Clock.h"

#include "platform/Escaped.h"
#include "platform/Wakeups.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
    if (auto release = std::move(m_state->release)) {
      m_state->release = nullptr;
      release();
    }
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
  if (!repeat) {
    pending->state->cancelled = true;
    pending->state->release = nullptr;
  }
  Wakeups::note(task.target_type());
  // A plain GLib source: an exception thrown through it would end the program. A task that
  // fails is logged and the loop goes on; a repeating one comes again at its next time.
  try {
    task();
  } catch (...) {
    logEscaped("a timed task");
  }
  return (repeat && !pending->state->cancelled) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

Timer schedule(double seconds, Clock::Task task, bool repeat) {
  auto state = std::make_shared<Timer::State>();
  auto* pending = new Pending{state, std::move(task), repeat};
  const guint source = g_timeout_add_full(G_PRIORITY_DEFAULT, toMilliseconds(seconds), runPending, pending,
                                          [](gpointer data) { delete static_cast<Pending*>(data); });
  state->release = [source] { g_source_remove(source); };
  return Timer(state);
}

// A wall-clock deadline: a timer of the system's real-time clock, which the kernel fires on
// time across a suspend and reports as cancelled when the clock is set.
struct Deadline {
  std::shared_ptr<Timer::State> state;
  Clock::Task task;
  double when;
  int fd;
};

bool armDeadline(int fd, double when) {
  itimerspec spec{};
  const double whole = std::floor(when);
  spec.it_value.tv_sec = static_cast<time_t>(whole);
  spec.it_value.tv_nsec = static_cast<long>((when - whole) * 1e9);
  // Zero would disarm the timer: a time at or before the epoch is simply past.
  if (spec.it_value.tv_sec <= 0) {
    spec.it_value.tv_sec = 0;
    spec.it_value.tv_nsec = 1;
  }
  return timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
}

gboolean runDeadline(gint fd, GIOCondition, gpointer data) {
  auto* deadline = static_cast<Deadline*>(data);
  uint64_t expirations = 0;
  const ssize_t got = read(fd, &expirations, sizeof expirations);
  if (deadline->state->cancelled) return G_SOURCE_REMOVE;
  if (got < 0 && errno == EAGAIN) return G_SOURCE_CONTINUE;
  // The clock was set: still early, wait on; otherwise the time has come.
  if (got < 0 && errno == ECANCELED && static_cast<double>(g_get_real_time()) / 1e6 < deadline->when &&
      armDeadline(fd, deadline->when)) {
    return G_SOURCE_CONTINUE;
  }
  auto task = deadline->task;
  deadline->state->cancelled = true;
  deadline->state->release = nullptr;
  Wakeups::note(task.target_type());
  // As with the other timed tasks: a failure is logged and the loop goes on.
  try {
    task();
  } catch (...) {
    logEscaped("a task at a time of day");
  }
  return G_SOURCE_REMOVE;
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

Timer MainLoopClock::at(double when, Task task) {
  const int fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd < 0 || !std::isfinite(when) || !armDeadline(fd, when)) {
    if (fd >= 0) close(fd);
    return after(when - now(), std::move(task));
  }
  auto state = std::make_shared<Timer::State>();
  auto* deadline = new Deadline{state, std::move(task), when, fd};
  const guint source = g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, G_IO_IN, runDeadline, deadline, [](gpointer data) {
    auto* deadline = static_cast<Deadline*>(data);
    close(deadline->fd);
    delete deadline;
  });
  state->release = [source] { g_source_remove(source); };
  return Timer(state);
}

}  // namespace quvo
