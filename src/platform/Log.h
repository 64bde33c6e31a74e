#pragma once

#include <functional>
#include <string>

namespace quvo {

// The program's log lines. Every line the program writes starts with "Quvo: " (or
// "Quvo R7: " for the page-tools files); callers pass the whole line.
namespace Log {

void line(const std::string& text);

// Tests swap the destination to read what was logged; an empty function restores the
// system log.
using Sink = std::function<void(const std::string&)>;
void setSink(Sink sink);

}  // namespace Log

}  // namespace quvo
