#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "store/pool.hpp"

namespace tavro {

// Marks one confirmed meeting `cancelling` and queues its cancel operation.
Result<nlohmann::json> submit_meeting_cancel(Pool& pool, std::string_view meeting_id,
                                             std::string_view actor);

// Marks every confirmed, not running date of a series whose end is ahead `cancelling` and
// queues one cancel_series operation.
Result<nlohmann::json> submit_series_cancel(Pool& pool, std::string_view series_id,
                                            std::string_view actor);

}  // namespace tavro
