/*
 * Wraps single Zoom REST calls for meetings and account users on top of zoom_request and
 * zoom_send, which supply the token, the URL base and the error mapping. Meeting calls go through
 * a host, whose connection is looked up in the registry on each call; user calls take a connection
 * directly. The two listings follow Zoom's next_page_token pages, stop at a page bound, and treat
 * a missing array or a token equal to the one just sent as a dropped answer. Users become ZoomUser
 * records with fallbacks for missing fields, and capacity is read from a user's settings.
 */
#include "zoom/zoom_calls.hpp"

#include <algorithm>
#include <limits>

#include "core/unicode.hpp"
#include "http/path_segment.hpp"
#include "records/json_members.hpp"
#include "zoom/zoom_client.hpp"

namespace tavro {

ZoomResult<nlohmann::json> zoom_get_meeting(const AppState& state, const Host& host,
                                            std::string_view zoom_meeting_id) {
  return zoom_request(state, host, "GET", "/meetings/" + encode_path_segment(zoom_meeting_id));
}

ZoomResult<nlohmann::json> zoom_delete_meeting(const AppState& state, const Host& host,
                                               std::string_view zoom_meeting_id,
                                               std::optional<std::string_view> occurrence_id) {
  ZoomQuery query;
  // Without an occurrence id the query stays empty, so zoom_send adds no '?' and the call targets
  // the meeting as a whole.
  if (occurrence_id) query.emplace_back("occurrence_id", std::string(*occurrence_id));
  auto answer = zoom_request(state, host, "DELETE",
                             "/meetings/" + encode_path_segment(zoom_meeting_id), query);
  // Only a 404 becomes success, answered as the same empty object zoom_send gives for a 204; any
  // other failure, including status 0, is passed on, so a call that got no answer is never
  // mistaken for a deletion.
  if (!answer && answer.error().status == 404) return nlohmann::json::object();
  return answer;
}

ZoomResult<nlohmann::json> zoom_create_meeting(const AppState& state, const Host& host,
                                               const nlohmann::json& body) {
  // The Zoom user comes from the host record, so the meeting is created under that host's own
  // user.
  return zoom_request(state, host, "POST",
                      "/users/" + encode_path_segment(host.zoom_user_id) + "/meetings", {}, body);
}

ZoomResult<nlohmann::json> zoom_update_meeting(const AppState& state, const Host& host,
                                               std::string_view zoom_meeting_id,
                                               const nlohmann::json& body,
                                               std::optional<std::string_view> occurrence_id) {
  ZoomQuery query;
  if (occurrence_id) query.emplace_back("occurrence_id", std::string(*occurrence_id));
  return zoom_request(state, host, "PATCH", "/meetings/" + encode_path_segment(zoom_meeting_id),
                      query, body);
}

ZoomResult<std::vector<nlohmann::json>> zoom_list_user_meetings(const AppState& state,
                                                                const Host& host) {
  std::vector<nlohmann::json> out;
  // Empty at first, so the first request sends next_page_token with an empty value.
  std::string token;
  std::string path = "/users/" + encode_path_segment(host.zoom_user_id) + "/meetings";
  // Zoom's page tokens normally end the listing long before this; the bound keeps a misbehaving
  // peer from holding the worker forever.
  for (int page = 0; page < kZoomUserPageLimit; ++page) {
    auto answer =
        zoom_request(state, host, "GET", path,
                     {{"type", "scheduled"}, {"page_size", "300"}, {"next_page_token", token}});
    if (!answer) return answer.error();
    const auto* meetings = json_member(*answer, "meetings");
    // A bad page fails the whole listing; the elements gathered from earlier pages are dropped
    // with it.
    if (meetings == nullptr || !meetings->is_array()) return zoom_dropped_message();
    for (const auto& m : *meetings) out.push_back(m);
    auto next = json_text(json_member(*answer, "next_page_token"));
    // A missing or empty token is the normal end: two pages of 300 and 12 meetings, the second
    // without a token, give 612 elements.
    if (!next || next->empty()) return out;
    // A token equal to the one just sent would fetch the same page again, so it ends the listing
    // as a dropped answer.
    if (*next == token) return zoom_dropped_message();
    token = std::move(*next);
  }
  // Reached only when all 40 pages each carried a new token.
  return zoom_dropped_message();
}

ZoomResult<std::int64_t> zoom_count_users(const AppState& state, const Connection& connection) {
  // Dropping the cached token makes zoom_send go to the token endpoint, so new or changed
  // credentials are tested rather than answered from the cache.
  forget_zoom_token(state, connection.id);
  auto answer =
      zoom_send(state, connection, "GET", "/users", {{"status", "active"}, {"page_size", "1"}});
  if (!answer) return answer.error();
  if (auto total = json_i64(json_member(*answer, "total_records"))) return *total;
  // Used only when total_records is missing or not an integer.
  if (const auto* users = json_member(*answer, "users"); users != nullptr && users->is_array()) {
    return static_cast<std::int64_t>(users->size());
  }
  // Neither member present counts as zero users, not as an error.
  return std::int64_t{0};
}

std::optional<ZoomUser> zoom_user_from_value(const nlohmann::json& value) {
  auto id = json_text(json_member(value, "id"));
  if (!id) return std::nullopt;
  ZoomUser user;
  user.id = *id;
  auto email = json_text(json_member(value, "email"));
  user.email = email.value_or("");
  // A non-blank display_name wins; otherwise first and last names are joined and trimmed, so only
  // first_name "Ana" gives "Ana".
  if (auto display = json_text(json_member(value, "display_name"));
      display && !is_blank(*display)) {
    user.name = *display;
  } else {
    std::string joined = json_text(json_member(value, "first_name")).value_or("") + " " +
                         json_text(json_member(value, "last_name")).value_or("");
    user.name = std::string(trim_white_space(joined));
    // With both names missing the joined text is a single space, trimmed to empty, and the email
    // is used, else the id.
    if (user.name.empty()) user.name = email ? *email : *id;
  }
  // Missing status and type fall back to "active" and 1.
  user.status = json_text(json_member(value, "status")).value_or("active");
  user.type = json_i64(json_member(value, "type")).value_or(1);
  return user;
}

ZoomResult<std::vector<ZoomUser>> zoom_list_users(const AppState& state,
                                                  const Connection& connection) {
  std::vector<ZoomUser> users;
  std::string page_token;
  for (int page = 0;; ++page) {
    // Tokens that alternate (a, b, a, ...) never repeat the one just used; the page bound ends
    // such a listing instead of looping for ever.
    if (page == kZoomUserPageLimit) return zoom_dropped_message();
    auto answer =
        zoom_send(state, connection, "GET", "/users",
                  {{"status", "active"}, {"page_size", "300"}, {"next_page_token", page_token}});
    if (!answer) return answer.error();
    const auto* list = json_member(*answer, "users");
    if (list == nullptr || !list->is_array()) return zoom_dropped_message();
    for (const auto& element : *list) {
      // Elements without a string id are skipped without failing the page.
      if (auto user = zoom_user_from_value(element)) users.push_back(std::move(*user));
    }
    auto next = json_text(json_member(*answer, "next_page_token"));
    if (!next || next->empty()) return users;
    // Checked after a whole page is added, so the result can pass the limit by up to a page: after
    // 16 full pages there are 4800 users, after 17 there are 5100, which is above 5000 and ends
    // the listing.
    if (users.size() > kZoomUserListLimit) return users;
    // Same guard as in the meeting listing: repeating the token just used would loop on one page.
    if (*next == page_token) return zoom_dropped_message();
    page_token = std::move(*next);
  }
}

std::optional<std::int64_t> zoom_user_capacity(const AppState& state, const Connection& connection,
                                               std::string_view zoom_user_id) {
  auto answer = zoom_send(state, connection, "GET",
                          "/users/" + encode_path_segment(zoom_user_id) + "/settings");
  // Any failure, including an error answer from Zoom, gives no capacity; the ZoomError is dropped.
  if (!answer) return std::nullopt;
  const auto* feature = json_member(*answer, "feature");
  if (feature == nullptr) return std::nullopt;
  auto meeting = json_i64(json_member(*feature, "meeting_capacity"));
  if (!meeting) return std::nullopt;
  // Stays 0 unless large_meeting is the boolean true; any other value counts as off.
  std::int64_t large = 0;
  if (const auto* on = json_member(*feature, "large_meeting");
      on != nullptr && on->is_boolean() && on->get<bool>()) {
    large = json_i64(json_member(*feature, "large_meeting_capacity")).value_or(0);
  }
  // The larger of the two: meeting_capacity 300 with large_meeting true and large_meeting_capacity
  // 500 gives 500; with large_meeting false it gives 300.
  return std::max(*meeting, large);
}

}  // namespace tavro
