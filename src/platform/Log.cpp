#include "platform/Log.h"

#include <glib.h>

#include <mutex>

namespace quvo::Log {

namespace {
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}
Sink& currentSink() {
  static Sink s;
  return s;
}
}  // namespace

void line(const std::string& text) {
  Sink sink;
  {
    std::lock_guard lock(sinkMutex());
    sink = currentSink();
  }
  if (sink) {
    sink(text);
    return;
  }
  // Structured logging reaches the journal when there is one and stderr otherwise.
  g_log_structured("Quvo", G_LOG_LEVEL_MESSAGE, "MESSAGE", "%s", text.c_str());
}

void setSink(Sink sink) {
  std::lock_guard lock(sinkMutex());
  currentSink() = std::move(sink);
}

}  // namespace quvo::Log
