#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/connection.hpp"
#include "records/host.hpp"
#include "state/app_state.hpp"
#include "zoom/zoom_error.hpp"

namespace tavro {

// One active user of a Zoom account.
struct ZoomUser {
  std::string id;
  std::string email;
  std::string name;
  std::string status;
  std::int64_t type = 1;

  friend bool operator==(const ZoomUser&, const ZoomUser&) = default;
};

// Listings stop after the page that brings the total above this many users.
inline constexpr std::size_t kZoomUserListLimit = 5000;
// A listing never asks for more pages than this, whatever tokens Zoom hands out.
inline constexpr int kZoomUserPageLimit = 40;

ZoomResult<nlohmann::json> zoom_get_meeting(const AppState& state, const Host& host,
                                            std::string_view zoom_meeting_id);
// A meeting that Zoom no longer knows (404) counts as deleted.
ZoomResult<nlohmann::json> zoom_delete_meeting(const AppState& state, const Host& host,
                                               std::string_view zoom_meeting_id,
                                               std::optional<std::string_view> occurrence_id);
// POST /users/{zoom_user_id}/meetings on the host's own Zoom user.
ZoomResult<nlohmann::json> zoom_create_meeting(const AppState& state, const Host& host,
                                               const nlohmann::json& body);
// PATCH /meetings/{id}; with an occurrence id only that date of a series changes.
ZoomResult<nlohmann::json> zoom_update_meeting(const AppState& state, const Host& host,
                                               std::string_view zoom_meeting_id,
                                               const nlohmann::json& body,
                                               std::optional<std::string_view> occurrence_id);
// Every element of the `meetings` pages of the host's scheduled meetings, page after page. A
// page without a `meetings` array or a repeating page token is the dropped-answer error.
ZoomResult<std::vector<nlohmann::json>> zoom_list_user_meetings(const AppState& state,
                                                                const Host& host);
// The credential probe: always asks the token endpoint first.
ZoomResult<std::int64_t> zoom_count_users(const AppState& state, const Connection& connection);
ZoomResult<std::vector<ZoomUser>> zoom_list_users(const AppState& state,
                                                  const Connection& connection);
// No capacity on any failure.
std::optional<std::int64_t> zoom_user_capacity(const AppState& state, const Connection& connection,
                                               std::string_view zoom_user_id);

// One element of Zoom's `users` array; none when it has no string `id`.
std::optional<ZoomUser> zoom_user_from_value(const nlohmann::json& value);

}  // namespace tavro
