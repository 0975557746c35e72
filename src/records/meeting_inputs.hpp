#pragma once

#include <cstdint>
#include <string>

#include "records/json.hpp"
#include "records/recurrence.hpp"

namespace tavro {

// Body of POST /api/meetings/{id}/move.
struct MoveInput {
  std::string host_id;
  std::string idempotency_key;
};

// Body of PATCH /api/meetings/{id}/info.
struct MeetingInfo {
  std::string division;
  std::string requester;
  std::string contact;
  std::string pic;
  std::int64_t participants = 0;
  bool reviewed = false;
};

// Body of POST /api/series/preview.
struct SeriesPreviewInput {
  std::int64_t start_at = 0;
  std::int64_t end_at = 0;
  std::int64_t participants = 0;
  Recurrence recurrence;
};

}  // namespace tavro
