#pragma once

#include "core/api_error.hpp"
#include "records/operation.hpp"
#include "state/app_state.hpp"
#include "zoom/zoom_error.hpp"

namespace tavro {

// Rate-limit waits are kept between these bounds, whatever Zoom asks for.
inline constexpr std::int64_t kMinRetryAfter = 30;
inline constexpr std::int64_t kMaxRetryAfter = 86'400;

// Records a failed Zoom call on the operation, its meetings and the audit trail, in one write
// transaction: 429 queues it again, another answer below 500 fails it and sets the meetings
// back, no answer or a server error leaves it uncertain. Nothing is stored when this fails.
Result<void> settle_failed_operation(const ZoomError& error, const AppState& state,
                                     const Operation& operation);

}  // namespace tavro
