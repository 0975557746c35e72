#pragma once

#include <cstdint>

#include "core/api_error.hpp"
#include "state/app_state.hpp"

namespace tavro {

// An operation still `processing` this long after it was taken was interrupted.
inline constexpr std::int64_t kStuckAfterSeconds = 900;

inline constexpr std::string_view kStuckText =
    "Proses terhenti; sinkronkan untuk memeriksa hasil di Zoom";

// Settles the operations left `processing` by a program that ended during their Zoom work, as
// the stuck rule settles them (`uncertain`, a sync `failed`), and queues a sync, which then
// finds out what became of them in Zoom. Only for the start of the one program that holds the
// database: nothing else can be working on them. Gives how many were settled.
Result<int> settle_interrupted_operations(const AppState& state);

// One call of the queue: ends stuck operations, takes the oldest due `queued` operation, does
// its Zoom work outside any transaction and hands the outcome to the completion or the failure
// settling. At most one operation per call; an error is for the worker to log.
Result<void> process_operation_queue(const AppState& state);

}  // namespace tavro
