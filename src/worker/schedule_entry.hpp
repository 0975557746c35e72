#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "records/org.hpp"

namespace tavro {

// One dated entry of a Zoom meeting: the meeting itself, or one occurrence of a series.
struct ScheduleEntry {
  std::int64_t start_at = 0;
  std::int64_t end_at = 0;
  std::string occurrence_id;
};

// Start, end and occurrence of an entry; none when it has no usable time. A duration so large
// that the held span would leave the 64-bit range counts as unusable rather than failing the
// whole transaction.
std::optional<ScheduleEntry> schedule_entry(const nlohmann::json& entry, const Policy& policy);

}  // namespace tavro
