#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/body_reader.hpp"
#include "records/json.hpp"
#include "records/recurrence.hpp"
#include "records/status_words.hpp"

namespace tavro {

// Body of POST /api/portal/requests: what a signed-in member of staff may ask for. The requester,
// host, alternative host, mute setting and passcode are the portal's own.
struct PortalRequest {
  std::string topic;
  std::string division;
  std::string contact;
  std::string pic;
  std::string agenda;
  std::int64_t start_at = 0;
  std::int64_t end_at = 0;
  std::int64_t participants = 0;
  std::optional<Word<StartMethod>> start_method;
  std::optional<bool> waiting_room;
  std::optional<std::string> recording;
  std::optional<Recurrence> recurrence;
};

// Body of POST /api/v1/requests: a meeting wish of another application, without host, recording,
// passcode, series or key.
struct NewRequest {
  std::string topic;
  std::string division;
  std::string requester;
  std::string pic;
  std::int64_t start_at = 0;
  std::int64_t end_at = 0;
  std::int64_t participants = 0;
  std::string contact;
  std::string agenda;
  std::string alternative_host;
  std::optional<Word<StartMethod>> start_method;
  std::optional<bool> waiting_room;
};

// URL query of GET /api/v1/meetings.
struct MeetingListQuery {
  std::optional<std::int64_t> from;
  std::optional<std::int64_t> to;
  std::optional<std::string> host_id;
  std::optional<std::string> status;
};

BodyResult<MeetingListQuery> decode_meeting_list_query(std::string_view query);

}  // namespace tavro
