#pragma once

#include <cstdint>

#include "core/api_error.hpp"
#include "state/app_state.hpp"

namespace tavro {

// An operation still `processing` this long after it was taken was interrupted.
inline constexpr std::int64_t kStuckAfterSeconds = 900;

inline constexpr std::string_view kStuckText =
    "Proses terhenti; sinkronkan untuk memeriksa hasil di Zoom";

// One call of the queue: ends stuck operations, takes the oldest due `queued` operation, does
// its Zoom work outside any transaction and hands the outcome to the completion or the failure
// settling. At most one operation per call; an error is for the worker to log.
Result<void> process_operation_queue(const AppState& state);

}  // namespace tavro
