/*
 * Converts OperationPayload to and from nlohmann::json. Members with the expected type fill typed
 * fields, and everything else is held in kept. Codec<OperationPayload> plugs this into the record
 * codec, so an Operation's payload is parsed as a free value and rewritten through dump_json_to.
 * read_member takes a member only when it reads, and to_json lays the typed members back over
 * kept, which makes the two conversions inverses.
 */
#include "records/operation.hpp"

#include "records/record_codec.hpp"

namespace tavro {

void to_json(nlohmann::json& out, const OperationPayload& payload) {
  // Starting from kept restores the unread members first. When kept is not an object, from_json
  // left every typed member empty, so the value is returned as it is.
  out = payload.kept;
  if (!out.is_object()) return;
  if (payload.data) out["data"] = meeting_input_to_value(*payload.data);
  if (payload.meeting_id) out["meeting_id"] = *payload.meeting_id;
  if (payload.meeting_ids) out["meeting_ids"] = *payload.meeting_ids;
  if (payload.moved) out["moved"] = *payload.moved;
  if (payload.recurrence) out["recurrence"] = recurrence_to_value(*payload.recurrence);
  if (payload.reservation_id) out["reservation_id"] = *payload.reservation_id;
  if (payload.series_id) {
    // A present outer with an empty inner writes an explicit null, so a stored "series_id": null
    // never turns into an absent member.
    out["series_id"] = *payload.series_id ? nlohmann::json(**payload.series_id) : nullptr;
  }
}

namespace {

bool all_texts(const nlohmann::json& value) {
  if (!value.is_array()) return false;
  for (const auto& element : value) {
    // An empty array passes, so "meeting_ids": [] reads as an empty vector.
    if (!element.is_string()) return false;
  }
  return true;
}

// Reads one member into `payload`; false when it is not one of the payload's or does not read.
bool read_member(const std::string& name, const nlohmann::json& value, OperationPayload& payload) {
  if (name == "data") {
    auto input = decode_meeting_input(value);
    if (!input) return false;
    // A data member that fails to decode as MeetingInput returns false, so it is kept whole in
    // kept.
    payload.data = std::move(*input);
  } else if (name == "meeting_id") {
    if (!value.is_string()) return false;
    payload.meeting_id = value.get<std::string>();
  } else if (name == "meeting_ids") {
    if (!all_texts(value)) return false;
    payload.meeting_ids = value.get<std::vector<std::string>>();
  } else if (name == "moved") {
    if (!value.is_boolean()) return false;
    payload.moved = value.get<bool>();
  } else if (name == "recurrence") {
    if (value.is_null()) {
      // null becomes a present but empty rule, which recurrence_to_value writes back as null.
      payload.recurrence.emplace();
    } else {
      auto rule = decode_recurrence(value);
      if (!rule) return false;
      payload.recurrence.emplace(std::move(*rule));
    }
  } else if (name == "reservation_id") {
    if (!value.is_string()) return false;
    payload.reservation_id = value.get<std::string>();
  } else if (name == "series_id") {
    if (value.is_null()) {
      payload.series_id.emplace();
    } else if (value.is_string()) {
      payload.series_id.emplace(value.get<std::string>());
    } else {
      return false;
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace

void from_json(const nlohmann::json& value, OperationPayload& payload) {
  // The reset keeps a reused payload from carrying members of an earlier read.
  payload = OperationPayload{};
  if (!value.is_object()) {
    payload.kept = value;
    return;
  }
  for (const auto& [name, member] : value.items()) {
    // For example, {"moved":"yes"} fails the boolean check, so "moved" stays in kept as the string
    // and is written back unchanged.
    if (!read_member(name, member, payload)) payload.kept[name] = member;
  }
}

// The payload is a free value in the stored text: read and written through its JSON form.
template <>
struct Codec<OperationPayload> {
  static bool read(JsonReader& r, OperationPayload& out) {
    nlohmann::json value;
    // Only a syntax error in the value fails; its contents never do.
    if (!r.parse_any(value)) return false;
    from_json(value, out);
    return true;
  }
  static void write(std::string& out, const OperationPayload& v) {
    // Building nlohmann::json from v finds the to_json above by argument-dependent lookup.
    dump_json_to(out, nlohmann::json(v));
  }
  static nlohmann::json value(const OperationPayload& v) { return v; }
};

template <>
struct Record<Operation> {
  using T = Operation;
  static constexpr std::string_view name = "Operation";
  static constexpr auto fields = std::tuple{
      req("id", &T::id),
      req("action", &T::action),
      req("status", &T::status),
      req("payload", &T::payload),
      req("created_at", &T::created_at),
      req("updated_at", &T::updated_at),
      req("error", &T::error),
      req("attempts", &T::attempts),
      req("next_at", &T::next_at),
  };
};

nlohmann::json operation_to_value(const Operation& operation) { return to_value(operation); }

}  // namespace tavro

TAVRO_RECORD_CODEC(tavro::Operation)
