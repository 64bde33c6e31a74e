#pragma once

#include "platform/Defaults.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quvo {

// The reading rule of the settings: a stored object is used only when it converts to the
// setting's type without loss. A Boolean counts as the number 1 or 0; a Boolean setting
// takes only 1 and 0; an integer setting takes a whole number in its range (90.0 reads as
// 90, 90.5 does not); a floating-point setting takes any number it holds exactly; texts,
// lists of texts and data take only their own kind.
template <typename T>
struct StoredValue;

template <>
struct StoredValue<bool> {
  static std::optional<bool> read(const DefaultsValue& v);
  static DefaultsValue write(bool v) { return DefaultsValue(v); }
};
template <>
struct StoredValue<std::int64_t> {
  static std::optional<std::int64_t> read(const DefaultsValue& v);
  static DefaultsValue write(std::int64_t v) { return DefaultsValue(v); }
};
template <>
struct StoredValue<std::uint64_t> {
  static std::optional<std::uint64_t> read(const DefaultsValue& v);
  static DefaultsValue write(std::uint64_t v) { return DefaultsValue(DefaultsValue::UInt{v}); }
};
template <>
struct StoredValue<double> {
  static std::optional<double> read(const DefaultsValue& v);
  static DefaultsValue write(double v) { return DefaultsValue(v); }
};
template <>
struct StoredValue<std::string> {
  static std::optional<std::string> read(const DefaultsValue& v);
  static DefaultsValue write(const std::string& v) { return DefaultsValue(v); }
};
template <>
struct StoredValue<std::vector<std::string>> {
  static std::optional<std::vector<std::string>> read(const DefaultsValue& v);
  // The texts of a list, leaving out items of other kinds (`dropped` says whether any
  // were); none when the value is no list.
  static std::optional<std::vector<std::string>> readTexts(const DefaultsValue& v, bool& dropped);
  static DefaultsValue write(const std::vector<std::string>& v) { return DefaultsValue::textList(v); }
};
template <>
struct StoredValue<Bytes> {
  static std::optional<Bytes> read(const DefaultsValue& v);
  static DefaultsValue write(const Bytes& v) { return DefaultsValue(v); }
};

// The stored object under `key` by the reading rule, or the fallback.
template <typename T>
T readStored(const Defaults& defaults, const std::string& key, T fallback) {
  if (auto object = defaults.object(key)) {
    if (auto value = StoredValue<T>::read(*object)) return std::move(*value);
  }
  return fallback;
}

}  // namespace quvo
