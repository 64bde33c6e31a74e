#include "support/ui/MainLoop.h"

#include <gtkmm/main.h>
#include <gtk/gtk.h>

namespace quvo::test {

void ensureGtk() {
  static bool done = [] {
    gtk_init(nullptr, nullptr);
    // The C++ wrappers too, for tests that make gtkmm widgets without a Gtk::Application.
    Gtk::Main::init_gtkmm_internals();
    return true;
  }();
  (void)done;
}

bool spinUntil(const std::function<bool()>& done, double seconds) {
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
  while (!done()) {
    if (g_get_monotonic_time() >= end) return false;
    // Wake at least every 10 ms, so a condition met outside the loop is seen too.
    GSource* tick = g_timeout_source_new(10);
    g_source_set_callback(tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
  }
  return true;
}

::testing::AssertionResult waitFor(std::string_view awaited, const std::function<bool()>& done,
                                   const std::function<std::string()>& seen) {
  const gint64 start = g_get_monotonic_time();
  if (spinUntil(done)) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  failure << "waited " << static_cast<double>(g_get_monotonic_time() - start) / G_USEC_PER_SEC << " s for " << awaited
          << ", in vain";
  if (seen) failure << "; seen: " << seen();
  return failure;
}

void spinFor(double seconds) {
  spinUntil([] { return false; }, seconds);
}

void settle() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace quvo::test
