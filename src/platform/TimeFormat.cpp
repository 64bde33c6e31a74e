#include "platform/TimeFormat.h"

#include <langinfo.h>

#include <cstring>

namespace quvo::TimeFormat {

namespace {

// Whether the user's locale writes times on a twelve-hour clock.
bool twelveHourClock() {
  const char *format = nl_langinfo(T_FMT);
  if (!format) return false;
  return std::strstr(format, "%I") || std::strstr(format, "%l") || std::strstr(format, "%r") ||
         std::strstr(format, "%p");
}

}  // namespace

std::string timeOfDay(const Glib::DateTime &moment) { return moment.format(twelveHourClock() ? "%-l:%M %p" : "%H:%M"); }

}  // namespace quvo::TimeFormat
