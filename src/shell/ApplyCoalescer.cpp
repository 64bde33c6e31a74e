/*
 * Turns a store's change signal into deferred callback runs, with a flag that merges bursts.
 */
#include "shell/ApplyCoalescer.h"

namespace quvo {

ApplyCoalescer::ApplyCoalescer(Observable& store, Clock& clock, std::function<void()> apply)
    : m_clock(clock), m_apply(std::move(apply)) {
  m_connection = store.signalWillChange().connect(sigc::mem_fun(*this, &ApplyCoalescer::announced));
}

// Destroying a sigc::connection does not disconnect it; without this the store could signal a
// destroyed object.
ApplyCoalescer::~ApplyCoalescer() { m_connection.disconnect(); }

void ApplyCoalescer::announced() {
  if (m_dirty) return;
  m_dirty = true;
  m_pending = m_clock.after(0, [this] {
    m_dirty = false;
    m_apply();
  });
}

}  // namespace quvo
