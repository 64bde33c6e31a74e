/*
 * Turns the list of reminders into the JSON bytes the settings store, and back, and makes new
 * records. Both directions are all or nothing: a record that cannot be converted gives none for
 * the whole list, which a caller can tell from an empty list. Fire times count from 1970 in memory
 * and from 2001 in the stored form, and are converted only here at the border.
 */
#include "model/ScheduledMessage.h"

#include "platform/Clock.h"
#include "platform/JsonText.h"
#include "platform/Uuid.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace quvo {

using json = nlohmann::json;

ScheduledMessage ScheduledMessage::make(std::string phone, std::string label, std::string text, double fireAt,
                                        std::optional<std::string> account) {
  return ScheduledMessage{Uuid::random(), std::move(phone), std::move(label), std::move(text), fireAt, false,
                          std::move(account)};
}

namespace ScheduledMessages {

namespace {
std::optional<ScheduledMessage> decodeOne(const json& j) {
  if (!j.is_object()) return std::nullopt;
  // Null for a missing key as well as for a value that is no text, so one check below covers both.
  auto text = [&](const char* key) -> const json* {
    auto it = j.find(key);
    return (it != j.end() && it->is_string()) ? &*it : nullptr;
  };
  const json* id = text("id");
  const json* phone = text("phone");
  const json* label = text("label");
  const json* body = text("text");
  auto fireAt = j.find("fireAt");
  auto notified = j.find("notified");
  if (!id || !phone || !label || !body) return std::nullopt;
  if (fireAt == j.end() || !fireAt->is_number()) return std::nullopt;
  if (notified == j.end() || !notified->is_boolean()) return std::nullopt;
  // The canonical spelling replaces the stored one, so ids can be compared as plain strings.
  auto uuid = Uuid::canonical(id->get<std::string>());
  if (!uuid) return std::nullopt;

  ScheduledMessage m;
  m.id = *uuid;
  m.phone = phone->get<std::string>();
  m.label = label->get<std::string>();
  m.text = body->get<std::string>();
  m.fireAt = fromSince2001(fireAt->get<double>());
  m.notified = notified->get<bool>();
  // A missing key and an explicit null both mean no account; another type still fails the record.
  if (auto account = j.find("account"); account != j.end() && !account->is_null()) {
    if (!account->is_string()) return std::nullopt;
    m.account = account->get<std::string>();
  }
  return m;
}
}  // namespace

std::optional<std::vector<ScheduledMessage>> decode(const Bytes& data) {
  // The last argument turns exceptions off, so broken text comes back as a discarded value. No
  // bytes at all count as broken too and give none, while "[]" gives an empty list.
  json doc = json::parse(data.begin(), data.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return std::nullopt;
  std::vector<ScheduledMessage> out;
  out.reserve(doc.size());
  for (const auto& item : doc) {
    auto m = decodeOne(item);
    if (!m) return std::nullopt;
    out.push_back(std::move(*m));
  }
  return out;
}

std::optional<Bytes> encode(const std::vector<ScheduledMessage>& list) {
  json doc = json::array();
  for (const auto& m : list) {
    const double since2001 = toSince2001(m.fireAt);
    // JSON has no number for infinity or NaN, and decodeOne takes only a number, so one such
    // record would make the whole list unreadable.
    if (!std::isfinite(since2001)) return std::nullopt;
    json item = {{"id", m.id},   {"phone", m.phone},       {"label", m.label},
                 {"text", m.text}, {"fireAt", since2001}, {"notified", m.notified}};
    if (m.account) item["account"] = *m.account;
    doc.push_back(std::move(item));
  }
  // Broken UTF-8 from a page becomes a replacement character instead of losing the list.
  const std::string text = JsonText::write(doc);
  return Bytes(text.begin(), text.end());
}

}  // namespace ScheduledMessages

}  // namespace quvo
