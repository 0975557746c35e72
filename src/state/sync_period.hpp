#pragma once

#include <cstdint>

namespace tavro {

inline constexpr std::int64_t kDefaultSyncInterval = 300;

// The period of the worker's Zoom sync pass (SYNC_INTERVAL_SECONDS) and how long a host's
// schedule counts as read after its last sync. Every check that asks whether a host's schedule
// is fresh enough to book on reads the limit from here, so that a host whose sync runs as the
// office set it is never turned away, while one whose sync has stopped still is.
struct SyncPeriod {
  std::int64_t interval = kDefaultSyncInterval;
  std::int64_t host_fresh_seconds = 600;

  // Whether a schedule last synced at `last_sync` still counts as read at `now`.
  bool fresh(std::int64_t last_sync, std::int64_t now) const {
    return last_sync >= now - host_fresh_seconds;
  }
};

// The larger of 600 seconds and the period plus 300 seconds. A host's next sync is due a period
// after its last one, but comes later by the worker's pause (700 ms), the operations queued
// before the sync operation and the Zoom reads of the hosts synced before it in the same pass;
// 300 seconds covers those with room, and is the slack the default period of 300 always had.
SyncPeriod sync_period_of(std::int64_t interval);

}  // namespace tavro
