/*
 * Works on the records of a set of hosts inside one write transaction. count_host_open_meetings
 * uses is_open to tell whether any host still has meetings in flight. remove_host_records deletes
 * the reservations of each matching meeting, the external meetings themselves and the matching
 * live-block items, and last each host's reservations and host item. It returns at the first error
 * without committing.
 */
#include "hosts/host_records.hpp"

#include <algorithm>

#include "store/items.hpp"
#include "store/reservations.hpp"

namespace tavro {

namespace {

// Exact string match against each id.
bool names_one_of(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Pending, updating and cancelling meetings count whatever their time or source. Confirmed ones
// count only when not external and either ending after now or marked live, so a live meeting with
// end_at at now-1 still counts.
bool is_open(const Meeting& m, std::int64_t now) {
  if (m.status == MeetingStatus::pending || m.status == MeetingStatus::updating ||
      m.status == MeetingStatus::cancelling)
    return true;
  return m.status == MeetingStatus::confirmed && m.source != MeetingSource::external &&
         (m.input.end_at > now || m.execution == MeetingExecution::live);
}

}  // namespace

std::uint64_t count_host_open_meetings(const std::vector<Meeting>& meetings,
                                       const std::vector<std::string>& host_ids, std::int64_t now) {
  return static_cast<std::uint64_t>(
      std::count_if(meetings.begin(), meetings.end(), [&](const Meeting& m) {
        return names_one_of(host_ids, m.input.host_id) && is_open(m, now);
      }));
}

Result<void> remove_host_records(WriteTx& tx, const std::vector<std::string>& host_ids) {
  auto meetings = list_items<Meeting>(tx);
  if (!meetings) return meetings.error();
  for (const auto& m : *meetings) {
    if (!names_one_of(host_ids, m.input.host_id)) continue;
    // Reservations go for every matching meeting, but only external meetings are deleted.
    if (auto r = delete_meeting_reservations(tx, m.id); !r) return r.error();
    if (m.source == MeetingSource::external) {
      if (auto r = delete_item<Meeting>(tx, m.id); !r) return r.error();
    }
  }
  // Blocks are read as plain values: a block whose host_id is not a text belongs to no host.
  auto ids = tx.run("SELECT id, body FROM items WHERE kind=$1 ORDER BY id", {kLiveBlockKind});
  if (!ids) return storage_error(ids.error());
  for (const auto& row : ids->rows) {
    auto id = row.text(0);
    auto body = row.text(1);
    if (!id) return storage_error(id.error());
    if (!body) return storage_error(body.error());
    // Decoded as generic JSON instead of a typed block, so a block with an odd host_id is skipped
    // and does not fail the removal.
    auto value = decode_item<nlohmann::json>(kLiveBlockKind, *id, *body);
    if (!value) return value.error();
    auto it = value->find("host_id");
    if (it == value->end() || !it->is_string()) continue;
    if (names_one_of(host_ids, it->get_ref<const std::string&>())) {
      if (auto r = delete_item(tx, kLiveBlockKind, *id); !r) return r.error();
    }
  }
  // Runs after the meeting and block passes, once per id in host_ids.
  for (const auto& id : host_ids) {
    if (auto r = delete_host_reservations(tx, id); !r) return r.error();
    if (auto d = delete_item<Host>(tx, id); !d) return d.error();
  }
  return ok();
}

}  // namespace tavro
