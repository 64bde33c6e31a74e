#include "web/ExternalOpener.h"

#include "platform/Log.h"

#include <gtk/gtk.h>

namespace quvo {

bool DesktopOpener::open(const std::string& address, GtkWindow* parent) {
  const char* scheme = g_uri_peek_scheme(address.c_str());
  if (!scheme) return false;
  const std::string name = scheme;  // lower-cased and interned by GLib
  // Without a handler GTK would only fail; some schemes ("facetime") have none on Linux.
  GAppInfo* handler = g_app_info_get_default_for_uri_scheme(name.c_str());
  if (!handler) {
    Log::line("Quvo: no application opens " + name + " addresses");
    return false;
  }
  g_object_unref(handler);
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(parent, address.c_str(), GDK_CURRENT_TIME, &error)) {
    // The message may quote the address, which stays out of the log.
    Log::line("Quvo: could not open a " + name + " address outside");
    g_clear_error(&error);
    return false;
  }
  return true;
}

}  // namespace quvo
