#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "records/host.hpp"
#include "state/app_state.hpp"

namespace tavro {

// The host's scheduled meetings, each with its full details, in list order.
Result<std::vector<nlohmann::json>> read_zoom_schedule(const AppState& state, const Host& host);

// Confirmed meetings of the host that the scheduled list leaves out (started or past ones, or
// ones deleted in Zoom) are asked for one by one: found ones join the details, 404s are missing.
Result<void> fetch_unlisted_meetings(const AppState& state, const Host& host,
                                     std::vector<nlohmann::json>& details,
                                     std::unordered_set<std::string>& missing);

}  // namespace tavro
