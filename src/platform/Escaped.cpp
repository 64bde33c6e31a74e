#include "platform/Escaped.h"

#include "platform/Log.h"

#include <glibmm/exception.h>

#include <exception>
#include <string>

namespace quvo {

void logEscaped(std::string_view place) noexcept {
  try {
    std::string what;
    try {
      throw;
    } catch (const Glib::Exception& error) {  // not a std::exception in this glibmm
      what = error.what();
    } catch (const std::exception& error) {
      what = error.what();
    } catch (...) {
    }
    std::string line = "Quvo: " + std::string(place) + " failed and was stopped";
    if (!what.empty()) line += ": " + what;
    Log::line(line);
  } catch (...) {
    // Not even the line could be made (out of memory): going on matters more.
  }
}

}  // namespace quvo
