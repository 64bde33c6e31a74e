#pragma once

#include <glibmm/datetime.h>

#include <string>

namespace quvo::TimeFormat {

// A time of day as the user's locale writes it: on a twelve-hour clock ("3:05 PM") where
// the locale's own time format uses one, else on a twenty-four-hour clock ("15:05").
std::string timeOfDay(const Glib::DateTime &moment);

}  // namespace quvo::TimeFormat
