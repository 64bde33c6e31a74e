/*
 * Sets up a scratch environment and hosts one page with its tools in a GTK window, then runs
 * scripts in it for a benchmark. The home must be set first, since the settings live below it.
 * Construction starts the load without waiting, so callers poll through ask(), which spins the
 * main loop until the answer arrives.
 */
#include "ToolsPage.h"

#include "platform/Clock.h"
#include "support/ui/MainLoop.h"
#include "tools/R7Host.h"
#include "web/PrivacyEngine.h"

#include <glib.h>

#include <cstdlib>
#include <optional>

namespace quvo::bench {

namespace fs = std::filesystem;

// GLib caches the user directories on first use, so call this before GTK starts.
fs::path scratchHome(const char* pattern) {
  char* scratch = g_dir_make_tmp(pattern, nullptr);
  if (!scratch) return {};
  const fs::path home = scratch;
  g_free(scratch);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  return home;
}

ToolsPage::ToolsPage(const fs::path& home, test::FixtureServer& server)
    : clock(Clock::shared()),
      m_defaults(home / "config" / "Quvo"),
      m_prefs(m_defaults, {"en"}),
      m_state(m_prefs, clock),
      m_accounts(m_defaults, clock),
      m_sounds(m_device) {
  m_controller = std::make_unique<WebController>(
      std::make_unique<PrivacyEngine>(m_prefs, m_state), m_accounts.all().front(), m_prefs, m_state, m_accounts, clock,
      panels, m_opener, [this](const PageToolsSite& site) {
        return std::make_unique<R7Host>(site, m_prefs, m_state, clock, panels, m_files, m_sounds);
      });
  // Must precede load(), or the first request meets an untrusted certificate.
  test::trustFixtureCertificate(server, webkit_web_view_get_context(m_controller->webView()));
  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(m_window), 1200, 800);
  gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_controller->webView()));
  gtk_widget_show_all(m_window);
  m_controller->load();
}

ToolsPage::~ToolsPage() {
  // Destroying a window destroys its children; the view is taken out first because m_controller
  // outlives this body.
  gtk_container_remove(GTK_CONTAINER(m_window), GTK_WIDGET(m_controller->webView()));
  gtk_widget_destroy(m_window);
}

PageAnswer ToolsPage::ask(const std::string& code, double seconds) {
  // Shared with the callback, so an answer after the timeout still writes to live memory.
  auto answer = std::make_shared<std::optional<PageAnswer>>();
  test::evaluateScript(m_controller->webView(), code, [answer](const PageAnswer& a) { *answer = a; });
  test::spinUntil([&] { return answer->has_value(); }, seconds);
  // A timeout yields a default PageAnswer.
  return answer->value_or(PageAnswer{});
}

}  // namespace quvo::bench
