#pragma once

#include <string>
#include <string_view>

namespace quvo::SystemError {

// What a system error number means to the user, as a short phrase that fits inside a
// sentence ("Quvo couldn't save its settings ({})."): the English source text, which the
// string tables translate like every other interface text. Numbers the table does not know
// share one general phrase; the system's own wording (always English, and technical) goes
// to the log only.
std::string_view phrase(int errorNumber);

// The phrase in the interface's language.
std::string said(int errorNumber);

}  // namespace quvo::SystemError
