#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quvo::KeyTable {

// The stored panic shortcut keeps the key codes of the Mac keyboard (a code names a key
// by its place on an ANSI keyboard: 14 is E). These map them to X keysyms and back, and
// give the names shown for keys that print nothing.

// The keysym of the key with the given code, or none for a code the table lacks.
std::optional<unsigned> keysym(std::int64_t keyCode);
// The code of the key that types `keysym` without modifiers (letters in either case);
// none for a key the table lacks.
std::optional<std::int64_t> keyCode(unsigned keysym);
// The name of a key that prints nothing as GTK's shortcut labels write it ("Space",
// "Return", "F5", "Page Up", "BackSpace"); none for a key shown by the character it types.
std::optional<std::string> name(std::int64_t keyCode);

}  // namespace quvo::KeyTable
