#pragma once

#include <sigc++/sigc++.h>

namespace quvo {

// An object whose observers learn of every assignment before the new value is visible.
class Observable {
 public:
  using SignalWillChange = sigc::signal<void()>;
  SignalWillChange& signalWillChange() { return m_willChange; }

 protected:
  void willChange() { m_willChange.emit(); }

 private:
  SignalWillChange m_willChange;
};

// A published field of an observable object: every assignment announces the change
// (also when the value is equal), stores the value, then tells the field's own
// listeners.
template <typename T>
class Published {
 public:
  using SignalChanged = sigc::signal<void()>;

  Published(sigc::slot<void()> announce, T initial) : m_announce(std::move(announce)), m_value(std::move(initial)) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  const T& operator()() const { return m_value; }
  const T& get() const { return m_value; }

  Published& operator=(T value) {
    m_announce();
    m_value = std::move(value);
    m_changed.emit();
    return *this;
  }

  SignalChanged& signalChanged() { return m_changed; }

 private:
  sigc::slot<void()> m_announce;
  T m_value;
  SignalChanged m_changed;
};

}  // namespace quvo
