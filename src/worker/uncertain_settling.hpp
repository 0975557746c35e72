#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "records/host.hpp"
#include "state/app_state.hpp"

namespace tavro {

// Completes the host's uncertain operations whose effect can be seen in Zoom's `details` (or in
// a meeting asked for by id). Each completion commits by itself and stays whatever happens later
// in the sync.
Result<void> settle_uncertain_operations(const AppState& state, const Host& host,
                                         const std::vector<nlohmann::json>& details);

}  // namespace tavro
