/*
 * Wraps the two Zoom calls that attendance needs: the list of a past meeting's instances, and the
 * paged participant report of one instance. Both calls go through zoom_request on the host's
 * connection. The report path is built with session_path_segment.
 */
#include "attendance/zoom_reports.hpp"

#include "http/path_segment.hpp"
#include "records/json_members.hpp"
#include "zoom/zoom_calls.hpp"
#include "zoom/zoom_client.hpp"

namespace tavro {

std::string session_path_segment(std::string_view uuid) {
  std::string once = encode_path_segment(uuid);
  // Here the already-encoded text is encoded once more.
  if (uuid.starts_with('/') || uuid.find("//") != std::string_view::npos) {
    return encode_path_segment(once);
  }
  return once;
}

ZoomResult<nlohmann::json> zoom_past_instances(const AppState& state, const Host& host,
                                               std::string_view zoom_id) {
  return zoom_request(state, host, "GET",
                      "/past_meetings/" + encode_path_segment(zoom_id) + "/instances");
}

ZoomResult<std::vector<nlohmann::json>> zoom_report_participants(const AppState& state,
                                                                 const Host& host,
                                                                 std::string_view uuid) {
  const std::string path = "/report/meetings/" + session_path_segment(uuid) + "/participants";
  std::vector<nlohmann::json> rows;
  std::string token;
  while (true) {
    // The first request sends an empty next_page_token.
    ZoomQuery query = {{"page_size", std::string(kParticipantsPageSize)},
                       {"next_page_token", token}};
    auto page = zoom_request(state, host, "GET", path, query);
    // Any failing page discards the rows already gathered and returns only the error.
    if (!page) return page.error();
    if (const auto* list = json_member(*page, "participants"); list && list->is_array()) {
      rows.insert(rows.end(), list->begin(), list->end());
    }
    auto next = json_text(json_member(*page, "next_page_token"));
    // A token equal to the previous one would loop forever. The row limit is checked after a page
    // is appended, so up to one page over 10,000 rows can be kept.
    if (!next || next->empty() || *next == token || rows.size() > kParticipantRowLimit) break;
    token = std::move(*next);
  }
  return rows;
}

}  // namespace tavro
