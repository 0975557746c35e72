#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/host.hpp"
#include "state/app_state.hpp"
#include "zoom/zoom_error.hpp"

namespace tavro {

inline constexpr std::string_view kParticipantsPageSize = "300";
// Paging stops once more rows than this are gathered.
inline constexpr std::size_t kParticipantRowLimit = 10'000;

// A session uuid as a path segment: Zoom wants a uuid that begins with "/" or holds "//"
// encoded twice, every other uuid once.
std::string session_path_segment(std::string_view uuid);

// GET /past_meetings/{zoom_id}/instances on the host's connection: the decoded answer.
ZoomResult<nlohmann::json> zoom_past_instances(const AppState& state, const Host& host,
                                               std::string_view zoom_id);

// Every participant row of one session's report, page after page, as Zoom gave them. A page
// without a new, non-empty token is the last.
ZoomResult<std::vector<nlohmann::json>> zoom_report_participants(const AppState& state,
                                                                 const Host& host,
                                                                 std::string_view uuid);

}  // namespace tavro
