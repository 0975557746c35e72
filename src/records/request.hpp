#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/json.hpp"
#include "records/meeting.hpp"
#include "records/recurrence.hpp"
#include "records/status_words.hpp"

namespace tavro {

// A booking request waiting for an operator's decision (kind `request`).
struct RequestRecord {
  std::string id;
  MeetingInput data;
  Word<RequestStatus> status;
  std::string note;
  std::int64_t created_at = 0;
  std::optional<std::string> meeting_id;
  std::optional<std::string> owner_id;
  std::optional<Recurrence> recurrence;

  friend bool operator==(const RequestRecord&, const RequestRecord&) = default;
};

// The record the creating routes start from; `data` is the booking code's default input.
RequestRecord default_request_record(const MeetingInput& default_input);

JsonResult<RequestRecord> decode_request_record(std::string_view text);
nlohmann::json request_record_to_value(const RequestRecord& record);

// A JSON answer of a route: status, "application/json", body.
struct JsonAnswer {
  std::uint16_t status = 200;
  std::string body;
};
// The stored request as the answer of the request-creating routes: 200 on /api/requests, 201 on
// /api/v1/requests (the caller passes its route's status).
JsonAnswer write_request_record_json(const RequestRecord& record, std::uint16_t status);

}  // namespace tavro
