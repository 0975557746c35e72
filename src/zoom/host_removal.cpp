#include "zoom/host_removal.hpp"

#include <algorithm>

#include "store/items.hpp"
#include "store/reservations.hpp"
#include "store/store_errors.hpp"

namespace tavro {

namespace {

bool names_one_of(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

bool is_open_host_meeting(const Meeting& meeting, std::int64_t now) {
  if (meeting.status == "pending" || meeting.status == "updating" ||
      meeting.status == "cancelling") {
    return true;
  }
  if (meeting.status == "confirmed") {
    return meeting.source != "external" && (meeting.input.end_at > now || meeting.execution == "live");
  }
  return false;
}

std::uint64_t count_open_meetings(const std::vector<Meeting>& meetings,
                                  const std::vector<std::string>& host_ids, std::int64_t now) {
  if (host_ids.empty()) return 0;
  std::uint64_t count = 0;
  for (const auto& meeting : meetings) {
    if (names_one_of(host_ids, meeting.input.host_id) && is_open_host_meeting(meeting, now)) ++count;
  }
  return count;
}

Result<std::uint64_t> count_host_open_meetings(Pool& pool,
                                               const std::vector<std::string>& host_ids) {
  if (host_ids.empty()) return 0;
  auto meetings = list_items<Meeting>(pool, "meeting");
  if (!meetings) return meetings.error();
  return count_open_meetings(*meetings, host_ids, pool.clock().now_unix());
}

Result<std::uint64_t> count_host_open_meetings_tx(WriteTx& tx,
                                                  const std::vector<std::string>& host_ids) {
  if (host_ids.empty()) return 0;
  auto meetings = list_items<Meeting>(tx, "meeting");
  if (!meetings) return meetings.error();
  return count_open_meetings(*meetings, host_ids, tx.clock().now_unix());
}

Result<void> remove_host_records(WriteTx& tx, const std::vector<std::string>& host_ids) {
  auto meetings = list_items<Meeting>(tx, "meeting");
  if (!meetings) return meetings.error();
  for (const auto& meeting : *meetings) {
    if (!names_one_of(host_ids, meeting.input.host_id)) continue;
    if (auto r = delete_meeting_reservations(tx, meeting.id); !r) return r.error();
    if (meeting.source == "external") {
      if (auto r = delete_item(tx, "meeting", meeting.id); !r) return r.error();
    }
  }
  auto blocks = list_json_items(tx, "live_block");
  if (!blocks) return blocks.error();
  for (const auto& block : *blocks) {
    if (!block.is_object()) continue;
    auto host = block.find("host_id");
    if (host == block.end() || !host->is_string()) continue;
    if (!names_one_of(host_ids, host->get_ref<const std::string&>())) continue;
    auto id = block.find("id");
    const std::string block_id =
        id != block.end() && id->is_string() ? id->get<std::string>() : std::string();
    if (auto r = delete_item(tx, "live_block", block_id); !r) return r.error();
  }
  for (const auto& host_id : host_ids) {
    if (auto r = tx.run("DELETE FROM reservations WHERE host_id=$1", {host_id}); !r) {
      return storage_error(r.error());
    }
    if (auto r = delete_item(tx, "host", host_id); !r) return r.error();
  }
  return {};
}

}  // namespace tavro
