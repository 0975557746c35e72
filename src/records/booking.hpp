#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/body_reader.hpp"
#include "records/json.hpp"
#include "records/meeting.hpp"
#include "records/recurrence.hpp"

namespace tavro {

// Body of POST /api/meetings and PATCH /api/meetings/{id}: the booking fields at the top level.
struct Booking {
  MeetingInput input;
  std::string idempotency_key;
  std::optional<Recurrence> recurrence;
  std::optional<std::int64_t> revision;
};

// What a booking answers (new meetings, a series, a change, a move, an approval), and answers
// again to a repeat of it under the same key. Every member is written, a missing one as null.
struct BookingAnswer {
  std::optional<std::string> meeting_id;
  std::optional<std::vector<std::string>> meeting_ids;
  std::string operation_id;
  std::optional<std::string> series_id;

  friend bool operator==(const BookingAnswer&, const BookingAnswer&) = default;
};

void to_json(nlohmann::json& out, const BookingAnswer& answer);
void from_json(const nlohmann::json& value, BookingAnswer& answer);

// Body of PATCH /api/v1/meetings/{id}: members 1 to 15 laid over the stored meeting.
struct MeetingPatch {
  std::optional<std::string> topic;
  std::optional<std::string> division;
  std::optional<std::string> requester;
  std::optional<std::string> contact;
  std::optional<std::string> pic;
  std::optional<std::string> agenda;
  std::optional<std::int64_t> start_at;
  std::optional<std::int64_t> end_at;
  std::optional<std::int64_t> participants;
  std::optional<Word<StartMethod>> start_method;
  std::optional<bool> waiting_room;
  std::optional<std::string> alternative_host;
  std::optional<std::string> recording;
  std::optional<bool> mute_on_entry;
  std::optional<std::string> custom_passcode;
  std::int64_t revision = 0;
  std::string idempotency_key;
};

// Body of POST /api/v1/meetings.
struct NewMeeting {
  std::string topic;
  std::string division;
  std::string requester;
  std::string contact;
  std::string pic;
  std::string agenda;
  std::optional<std::string> host_id;
  std::int64_t start_at = 0;
  std::int64_t end_at = 0;
  std::int64_t participants = 0;
  std::optional<Word<StartMethod>> start_method;
  std::optional<bool> waiting_room;
  std::string alternative_host;
  std::optional<std::string> recording;
  std::optional<bool> mute_on_entry;
  std::string custom_passcode;
  std::optional<Recurrence> recurrence;
  std::string idempotency_key;
};

// URL query of the availability routes.
struct AvailabilityQuery {
  std::int64_t start_at = 0;
  std::int64_t end_at = 0;
  std::int64_t participants = 0;
  std::optional<std::string> exclude;
};

BodyResult<Booking> decode_booking(std::string_view content_type, std::string_view body,
                                   std::size_t limit = kBodyLimit);
BodyResult<MeetingPatch> decode_meeting_patch(std::string_view content_type, std::string_view body,
                                              std::size_t limit = kBodyLimit);
// `query` is the part of the URL after '?'.
BodyResult<AvailabilityQuery> decode_availability_query(std::string_view query);

// The stored input with the patch's members laid over it; `host_id` stays.
MeetingInput apply_meeting_patch(const MeetingInput& stored, const MeetingPatch& patch);

}  // namespace tavro
