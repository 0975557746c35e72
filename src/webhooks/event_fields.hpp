#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tavro {

// An integer that fits a signed 64-bit number, else 0: how event and item time stamps are read.
std::int64_t json_i64_or_zero(const nlohmann::json* value);

// The instant of an RFC 3339 text member in Unix seconds; otherwise the event's millisecond
// stamp divided by 1000 (truncated toward zero).
std::int64_t event_time(const nlohmann::json& object, const char* member, std::int64_t event_ts);

// The stored event as the inbox job reads it.
struct InboxEvent {
  std::string event;          // empty when missing or not text
  std::int64_t event_ts = 0;  // milliseconds
  nlohmann::json object;      // null when missing
  std::optional<std::string> zoom_id;
  std::optional<std::string> uuid;  // the object's uuid when it is text
};

InboxEvent read_inbox_event(const nlohmann::json& stored);

}  // namespace tavro
