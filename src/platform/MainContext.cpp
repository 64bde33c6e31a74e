/*
 * Carries a closure to the default main context as a one-shot source, which owns it until it has
 * run or is destroyed.
 */
#include "platform/MainContext.h"

#include "platform/Escaped.h"

#include <glib.h>

namespace quvo::MainContext {

void post(std::function<void()> work, const char* what) {
  struct Delivery {
    std::function<void()> work;
    const char* what;
  };
  GSource* source = g_idle_source_new();
  // Idle sources start at a lower priority, where busier sources could hold the work back.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* delivery = static_cast<Delivery*>(data);
        try {
          // An exception must not unwind through GLib's C frames.
          delivery->work();
        } catch (...) {
          logEscaped(delivery->what);
        }
        return G_SOURCE_REMOVE;
      },
      new Delivery{std::move(work), what}, [](gpointer data) { delete static_cast<Delivery*>(data); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace quvo::MainContext
