#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/json.hpp"
#include "records/meeting.hpp"
#include "records/recurrence.hpp"
#include "records/status_words.hpp"

namespace tavro {

// What an operation carries for the worker. Each action writes its own members: create,
// create_series and update `data` to `series_id` (all six, `recurrence` and `series_id` null
// when there is none); cancel `meeting_id`, with `moved` when it ends a move; cancel_series
// `meeting_id`, `meeting_ids` and `series_id`; sync none. Stored in the value form (members in
// byte order), and read back member for member, so a payload is written back as it was read.
struct OperationPayload {
  std::optional<MeetingInput> data;
  std::optional<std::string> meeting_id;
  std::optional<std::vector<std::string>> meeting_ids;
  std::optional<bool> moved;
  // The outer optional tells a present null from an absent member.
  std::optional<std::optional<Recurrence>> recurrence;
  std::optional<std::string> reservation_id;
  std::optional<std::optional<std::string>> series_id;
  // The members that did not read as one of the above (another name, or a value of another
  // type), or the whole value when it is not an object: kept as they were, written back as they
  // were, and left for the readers of `operations` to refuse as before.
  nlohmann::json kept = nlohmann::json::object();

  friend bool operator==(const OperationPayload&, const OperationPayload&) = default;
};

void to_json(nlohmann::json& out, const OperationPayload& payload);
// Never fails: what does not read goes to `kept`.
void from_json(const nlohmann::json& value, OperationPayload& payload);

// One queued Zoom call (kind `operation`).
struct Operation {
  std::string id;
  Word<OperationAction> action;
  Word<OperationStatus> status;
  OperationPayload payload;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::string error;
  std::int64_t attempts = 0;
  std::int64_t next_at = 0;

  friend bool operator==(const Operation&, const Operation&) = default;
};

nlohmann::json operation_to_value(const Operation& operation);

}  // namespace tavro
