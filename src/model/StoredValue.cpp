/*
 * Decides whether a value from the defaults can become a setting's type without loss. The numeric
 * reads first sort the value into a signed, unsigned or real number, then test that kind against
 * the target's range before converting; the other reads ask for their own kind directly. A value
 * that does not fit gives none rather than a rounded or clamped one, and readStored then uses the
 * fallback.
 */
#include "model/StoredValue.h"

#include <cmath>
#include <limits>

namespace quvo {

namespace {

// A stored number as the kinds the reading rule compares; Booleans count as 1 and 0.
struct Number {
  enum class Kind { Signed, Unsigned, Real } kind;
  std::int64_t s = 0;
  std::uint64_t u = 0;
  double r = 0;
};

// Only the field named by `kind` carries the value; the other two stay 0. Texts, lists and data
// give none.
std::optional<Number> number(const DefaultsValue& v) {
  if (auto b = v.get<bool>()) return Number{Number::Kind::Signed, *b ? 1 : 0, 0, 0};
  if (auto i = v.get<std::int64_t>()) return Number{Number::Kind::Signed, *i, 0, 0};
  if (auto u = v.get<DefaultsValue::UInt>()) return Number{Number::Kind::Unsigned, 0, *u, 0};
  if (auto d = v.get<double>()) return Number{Number::Kind::Real, 0, 0, *d};
  return std::nullopt;
}

// 2^63 and 2^64, the first values past the signed and unsigned ranges. The largest integers have
// no exact double, so upper bounds are tested with < against these.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

}  // namespace

std::optional<bool> StoredValue<bool>::read(const DefaultsValue& v) {
  auto n = number(v);
  if (!n) return std::nullopt;
  switch (n->kind) {
    // Other numbers are not taken as true: a stored 2 gives none.
    case Number::Kind::Signed:
      if (n->s == 0 || n->s == 1) return n->s == 1;
      break;
    case Number::Kind::Unsigned:
      if (n->u == 0 || n->u == 1) return n->u == 1;
      break;
    case Number::Kind::Real:
      if (n->r == 0.0 || n->r == 1.0) return n->r == 1.0;
      break;
  }
  return std::nullopt;
}

std::optional<std::int64_t> StoredValue<std::int64_t>::read(const DefaultsValue& v) {
  auto n = number(v);
  if (!n) return std::nullopt;
  switch (n->kind) {
    case Number::Kind::Signed:
      return n->s;
    case Number::Kind::Unsigned:
      // A larger value would turn negative in the cast.
      if (n->u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(n->u);
      break;
    case Number::Kind::Real:
      // Must pass before the cast, which is undefined for a double out of range. -2^63 is itself a
      // valid integer, so the lower bound is included.
      if (std::isfinite(n->r) && std::trunc(n->r) == n->r && n->r >= -kTwo63 && n->r < kTwo63)
        return static_cast<std::int64_t>(n->r);
      break;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> StoredValue<std::uint64_t>::read(const DefaultsValue& v) {
  auto n = number(v);
  if (!n) return std::nullopt;
  switch (n->kind) {
    case Number::Kind::Signed:
      // A negative number would wrap round: -1 would become 2^64 - 1.
      if (n->s >= 0) return static_cast<std::uint64_t>(n->s);
      break;
    case Number::Kind::Unsigned:
      return n->u;
    case Number::Kind::Real:
      if (std::isfinite(n->r) && std::trunc(n->r) == n->r && n->r >= 0 && n->r < kTwo64)
        return static_cast<std::uint64_t>(n->r);
      break;
  }
  return std::nullopt;
}

std::optional<double> StoredValue<double>::read(const DefaultsValue& v) {
  auto n = number(v);
  if (!n) return std::nullopt;
  switch (n->kind) {
    // Above 2^53 not every integer has a double: 9007199254740993 becomes 9007199254740992,
    // differs on the way back and gives none.
    case Number::Kind::Signed: {
      const double d = static_cast<double>(n->s);
      // Exact only when the conversion comes back to the same integer (2^63 itself would
      // overflow the way back, so it is ruled out first).
      if (d < kTwo63 && static_cast<std::int64_t>(d) == n->s) return d;
      break;
    }
    case Number::Kind::Unsigned: {
      const double d = static_cast<double>(n->u);
      // The largest unsigned value rounds up to 2^64, which the first test stops before the cast
      // back.
      if (d < kTwo64 && static_cast<std::uint64_t>(d) == n->u) return d;
      break;
    }
    case Number::Kind::Real:
      return n->r;
  }
  return std::nullopt;
}

std::optional<std::string> StoredValue<std::string>::read(const DefaultsValue& v) {
  if (auto s = v.get<std::string>()) return *s;
  return std::nullopt;
}

std::optional<std::vector<std::string>> StoredValue<std::vector<std::string>>::read(const DefaultsValue& v) {
  auto list = v.get<DefaultsValue::List>();
  if (!list) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(list->size());
  for (const auto& item : *list) {
    auto s = item.get<std::string>();
    // One item of another kind fails the whole list here, where readTexts skips it.
    if (!s) return std::nullopt;
    out.push_back(*s);
  }
  return out;
}

// `dropped` is set but never cleared, so the caller must start it at false.
std::optional<std::vector<std::string>> StoredValue<std::vector<std::string>>::readTexts(const DefaultsValue& v,
                                                                                        bool& dropped) {
  auto list = v.get<DefaultsValue::List>();
  if (!list) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(list->size());
  for (const auto& item : *list) {
    if (auto s = item.get<std::string>()) out.push_back(*s);
    else dropped = true;
  }
  return out;
}

std::optional<Bytes> StoredValue<Bytes>::read(const DefaultsValue& v) {
  if (auto b = v.get<Bytes>()) return *b;
  return std::nullopt;
}

}  // namespace quvo
