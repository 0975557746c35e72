#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "records/host.hpp"
#include "records/recurrence.hpp"
#include "state/sync_period.hpp"
#include "store/pool.hpp"

namespace tavro {

struct SlotQuery {
  std::int64_t start_at = 0;
  std::int64_t end_at = 0;
  std::int64_t participants = 0;
  std::optional<std::string> exclude;
};

struct HostAvailability {
  Host host;
  bool available = false;
  std::string reason;
  std::int64_t booked_minutes = 0;
};

// Every host with whether it can take the slot, sorted so the first is the recommended one.
Result<std::vector<HostAvailability>> compute_availability(Pool& pool, const SlotQuery& query,
                                                           const SyncPeriod& sync);
// The answer's array: host, available, reason, booked_minutes per entry, in that order.
std::string availability_json(const std::vector<HostAvailability>& entries);

// The dates of a series and, per host, whether it is free on all of them.
Result<std::string> preview_series(Pool& pool, const SyncPeriod& sync, std::int64_t start_at,
                                   std::int64_t end_at, std::int64_t participants,
                                   const Recurrence& recurrence);

}  // namespace tavro
