#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/json.hpp"
#include "records/status_words.hpp"

namespace tavro {

// What a person fills in to book a meeting. The reader accepts any text and any integer; the
// booking rules check lengths, times and value sets.
struct MeetingInput {
  std::string topic;
  std::string division;
  std::string requester;
  std::string contact;
  std::string pic;
  std::string agenda;
  std::string host_id;
  std::int64_t start_at = 0;
  std::int64_t end_at = 0;
  std::int64_t participants = 0;
  Word<StartMethod> start_method;
  bool waiting_room = false;
  std::string alternative_host;
  std::string recording = "none";  // none, local, cloud
  bool mute_on_entry = true;
  std::string custom_passcode;

  friend bool operator==(const MeetingInput&, const MeetingInput&) = default;
};

std::string default_recording();

// One booked Zoom meeting on one account; the booking fields are flattened after `id`.
struct Meeting {
  std::string id;
  MeetingInput input;
  std::optional<std::string> zoom_id;
  std::optional<std::string> join_url;
  Word<MeetingStatus> status;
  Word<MeetingExecution> execution;
  Word<MeetingSource> source;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::int64_t revision = 0;
  std::optional<std::int64_t> actual_start;
  std::optional<std::int64_t> actual_end;
  std::optional<std::string> session_uuid;
  std::int64_t event_at = 0;  // milliseconds
  bool needs_review = false;
  std::optional<std::string> passcode;
  std::optional<std::string> series_id;
  std::optional<std::string> occurrence_id;
  std::optional<std::string> replaces;
  std::optional<std::string> moved_to;

  friend bool operator==(const Meeting&, const Meeting&) = default;
};

JsonResult<Meeting> decode_meeting(std::string_view text);
nlohmann::json meeting_to_value(const Meeting& meeting);
// The public API's form: without `session_uuid` and `event_at`, with `host_name` (null when the
// host does not exist).
nlohmann::json public_meeting_value(const Meeting& meeting,
                                    const std::optional<std::string>& host_name);

JsonResult<MeetingInput> decode_meeting_input(const nlohmann::json& value);
JsonResult<MeetingInput> decode_stored_meeting_input(std::string_view text);
nlohmann::json meeting_input_to_value(const MeetingInput& input);
// Field number 0..15 of a MeetingInput key, or -1 when the key names no field.
int meeting_input_field_from_name(std::string_view key);

}  // namespace tavro
