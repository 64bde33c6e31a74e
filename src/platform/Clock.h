#pragma once

#include <functional>
#include <memory>

namespace quvo {

// Seconds between 1970-01-01 and 2001-01-01 (UTC). Dates inside the program are seconds
// since 1970; the few stored forms that count from 2001 convert at the edge.
inline constexpr double kSeconds1970To2001 = 978307200.0;

inline constexpr double toSince2001(double since1970) { return since1970 - kSeconds1970To2001; }
inline constexpr double fromSince2001(double since2001) { return since2001 + kSeconds1970To2001; }

// A pending piece of work. Cancelling is idempotent; destroying the handle cancels the
// work unless it was detached, so work never outlives the object that armed it by
// accident.
class Timer {
 public:
  struct State {
    bool cancelled = false;
    // Lets go of what waits for the work (the main loop's source), so work cancelled long
    // before its time wakes nothing; empty once the work ran.
    std::function<void()> release;
  };

  Timer() = default;
  explicit Timer(std::shared_ptr<State> state) : m_state(std::move(state)) {}
  Timer(Timer&&) noexcept = default;
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer();

  void cancel();
  // Lets the work run even after this handle is gone.
  void detach() { m_state.reset(); }
  bool pending() const { return m_state && !m_state->cancelled; }

 private:
  std::shared_ptr<State> m_state;
};

// The one source of time: what time it is, and work to run later on the main loop.
// Tests install a clock they move by hand, so no test sleeps.
class Clock {
 public:
  using Task = std::function<void()>;

  virtual ~Clock() = default;

  // Seconds since 1970-01-01 UTC, with fraction.
  virtual double now() const = 0;
  // Runs the task once, `seconds` from now.
  virtual Timer after(double seconds, Task task) = 0;
  // Runs the task every `seconds` until cancelled; the first run is one interval from now.
  virtual Timer every(double seconds, Task task) = 0;
  // Runs the task once, when the wall clock reaches `when` (seconds since 1970): on time
  // also when the system slept or the clock was set in between, which a delay counted from
  // now would miss. A time already past runs as soon as it can.
  virtual Timer at(double when, Task task) { return after(when - now(), std::move(task)); }

  static Clock& shared();
  // Replaces the shared clock (tests); null restores the main-loop clock.
  static void setShared(Clock* clock);
};

// The real clock: wall time and GLib main-loop timeouts. A task that throws, whichever way
// it was armed, is logged with logEscaped() and the loop goes on (a repeating task keeps its
// schedule).
class MainLoopClock final : public Clock {
 public:
  double now() const override;
  Timer after(double seconds, Task task) override;
  Timer every(double seconds, Task task) override;
  Timer at(double when, Task task) override;
};

}  // namespace quvo
