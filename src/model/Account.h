#pragma once

#include "platform/Defaults.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quvo {

// One linked messaging number.
struct Account {
  static constexpr const char* kMainID = "main";

  std::string id;     // "main" for the first number, otherwise an upper-case UUID; fixed
  std::string name;   // shown in menus, the toolbar and notifications
  std::string color;  // "#" and six hexadecimal digits

  bool operator==(const Account&) const = default;

  // The character on the number's avatar: the first letter or number of the name,
  // upper-cased (with any accents that belong to it), or "#" when the name has none.
  std::string initial() const;

  // The name as the user meant it: white space and line breaks (every Unicode White_Space
  // character) cut from both ends. Broken UTF-8 is kept as it is.
  static std::string trimName(std::string_view name);

  // The stored form of the numbers list: a JSON array of objects with the string keys
  // "id", "name" and "color". Reading is strict: an entry that is not an object, lacks a
  // key or holds a value of another type makes the whole list unreadable; other keys are
  // ignored.
  static std::optional<std::vector<Account>> decodeList(const Bytes& data);
  // Broken UTF-8 in a name is written as a replacement character rather than losing the
  // list; none only when the list cannot be written at all.
  static std::optional<Bytes> encodeList(const std::vector<Account>& list);
};

}  // namespace quvo
