#pragma once

#include "platform/Defaults.h"

#include <optional>
#include <string>
#include <vector>

namespace quvo {

// A reminder to send a message to a phone number at a given time.
struct ScheduledMessage {
  std::string id;     // canonical upper-case UUID
  std::string phone;  // digits, as Phone::normalize gives them
  std::string label;
  std::string text;
  double fireAt = 0;  // seconds since 1970
  bool notified = false;
  std::optional<std::string> account;  // none stands for "main"

  bool operator==(const ScheduledMessage&) const = default;

  // A new record with a fresh random id, not yet notified.
  static ScheduledMessage make(std::string phone, std::string label, std::string text, double fireAt,
                               std::optional<std::string> account);
};

// The stored JSON form of a list of reminders: an array of objects keyed by the field
// names, "fireAt" in seconds since 2001, "id" in upper case, "account" left out when
// none. Reading is strict: one record with a missing key, a value of another type or an
// id that is no UUID makes the whole list unreadable.
namespace ScheduledMessages {
std::optional<std::vector<ScheduledMessage>> decode(const Bytes& data);
// None when a record cannot be written (a fire time that is not a finite number).
std::optional<Bytes> encode(const std::vector<ScheduledMessage>& list);
}  // namespace ScheduledMessages

}  // namespace quvo
