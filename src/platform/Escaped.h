#pragma once

#include <string_view>

namespace quvo {

// The main loop enters this program's code through glibmm's proxies (which hand an
// escaping exception to the handlers Glib::add_exception_handler installs) and through
// plain C callbacks: timeouts, idle sources, the engine's and GIO's signals and async
// replies. An exception that reaches a C frame ends the process, so every such callback
// catches what escapes its body and calls this from the catch block: it logs one line
// naming `place` and what was thrown, and the callback then returns its safe answer so
// the loop goes on. Must be called from inside a catch block; never throws.
void logEscaped(std::string_view place) noexcept;

}  // namespace quvo
