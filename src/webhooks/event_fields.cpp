/*
 * Reads the time and identity members of a stored webhook event, using zero, empty or null where a
 * member is missing or malformed.
 */
#include "webhooks/event_fields.hpp"

#include "core/rfc3339.hpp"
#include "records/json_members.hpp"
#include "zoom/zoom_client.hpp"

namespace tavro {

std::int64_t json_i64_or_zero(const nlohmann::json* value) { return json_i64(value).value_or(0); }

std::int64_t event_time(const nlohmann::json& object, const char* member, std::int64_t event_ts) {
  if (auto text = json_text(json_member(object, member))) {
    if (auto at = parse_rfc3339(*text)) return *at;
  }
  // With no parseable text member, the event's millisecond stamp gives whole seconds: an event_ts
  // of 5999 gives 5.
  return event_ts / 1000;
}

InboxEvent read_inbox_event(const nlohmann::json& stored) {
  InboxEvent out;
  out.event = json_text(json_member(stored, "event")).value_or(std::string());
  out.event_ts = json_i64_or_zero(json_member(stored, "event_ts"));
  if (const auto* object = json_member(stored, "object")) out.object = *object;
  // The ids are read from the event's object, not from the stored envelope.
  out.zoom_id = json_id_text(out.object);
  out.uuid = json_text(json_member(out.object, "uuid"));
  return out;
}

}  // namespace tavro
