#include "worker/zoom_import.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "meetings/meeting_rules.hpp"
#include "meetings/meeting_store.hpp"
#include "meetings/operations.hpp"
#include "org/policy.hpp"
#include "records/json_members.hpp"
#include "store/audit.hpp"
#include "store/decoded_items.hpp"
#include "store/items.hpp"
#include "store/meeting_items.hpp"
#include "store/reservations.hpp"
#include "store/store_errors.hpp"
#include "store/write_tx.hpp"
#include "worker/booking_reference.hpp"
#include "worker/schedule_entry.hpp"
#include "worker/uncertain_settling.hpp"
#include "worker/zoom_schedule_read.hpp"
#include "zoom/zoom_client.hpp"

namespace tavro {
namespace {

using Json = nlohmann::json;

bool is_number(const Json* value, std::int64_t wanted) { return json_i64(value) == wanted; }

// What identifies a stored meeting's state when Zoom was first read.
struct SnapshotState {
  std::int64_t revision = 0;
  Word<MeetingStatus> status;
  std::int64_t updated_at = 0;
};
using Snapshot = std::unordered_map<std::string, SnapshotState>;

Snapshot snapshot_of(const std::vector<Meeting>& meetings) {
  Snapshot out;
  for (const auto& m : meetings)
    out.emplace(m.id, SnapshotState{m.revision, m.status, m.updated_at});
  return out;
}

// A meeting that someone changed while Zoom was being read is left for the next sync, so a
// user's edit is never overwritten by what Zoom said before it.
bool unchanged_since(const Snapshot& snapshot, const Meeting& m) {
  auto it = snapshot.find(m.id);
  return it != snapshot.end() && it->second.revision == m.revision &&
         it->second.status == m.status && it->second.updated_at == m.updated_at;
}

Meeting imported_meeting(const Host& host, std::string id, const std::string& zoom_id,
                         const ScheduleEntry& when, std::int64_t now) {
  Meeting m;
  m.id = std::move(id);
  m.input = default_meeting_input();
  m.input.division = "Belum dikategorikan";
  m.input.requester = "Dibuat di Zoom";
  m.input.pic = "Belum ditentukan";
  m.input.host_id = host.id;
  m.input.participants = 1;
  m.input.waiting_room = true;
  m.input.start_at = when.start_at;
  m.input.end_at = when.end_at;
  m.zoom_id = zoom_id;
  m.status = MeetingStatus::confirmed;
  m.execution = MeetingExecution::scheduled;
  m.source = MeetingSource::external;
  m.created_at = now;
  m.updated_at = now;
  return m;
}

// What the steps of the write transaction share.
struct Apply {
  WriteTx& tx;
  const Host& host;
  const Snapshot& snapshot;
  Policy policy;
  std::vector<Meeting> meetings;
  std::int64_t now = 0;
  std::unordered_set<std::string> seen;
  std::unordered_set<std::string> written;
  bool unresolved = false;
};

// Zoom's times, topic and link on the meeting, then its reservation rewritten and checked
// against the host's other reservations.
Result<void> write_from_zoom(Apply& a, Meeting& m, const Json& zoom, const ScheduleEntry& when) {
  std::string topic = json_text(json_member(zoom, "topic")).value_or("Meeting Zoom");
  bool changed =
      m.input.start_at != when.start_at || m.input.end_at != when.end_at || m.input.topic != topic;
  m.input.start_at = when.start_at;
  m.input.end_at = when.end_at;
  m.input.topic = std::move(topic);
  m.input.waiting_room =
      json_bool(json_member(json_member(zoom, "settings"), "waiting_room")).value_or(true);
  m.join_url = json_text(json_member(zoom, "join_url"));
  if (auto password = json_text(json_member(zoom, "password"))) m.passcode = std::move(*password);
  m.updated_at = a.now;
  if (changed) m.revision += 1;
  if (json_text(json_member(zoom, "status")) == "started") {
    m.execution = MeetingExecution::live;
  } else if (m.execution == MeetingExecution::live) {
    m.execution = MeetingExecution::unknown;
  }

  if (auto r = delete_meeting_reservations(a.tx, m.id); !r) return r.error();
  auto clash =
      host_reservation_overlaps(a.tx, a.host.id, m.input.start_at - a.policy.before_minutes * 60,
                                m.input.end_at + a.policy.after_minutes * 60);
  if (!clash) return clash.error();
  m.needs_review = *clash;
  if (auto r = insert_reservation(a.tx, m.id, m.id, m.input, a.policy); !r) return r.error();
  return put_meeting(a.tx, m);
}

Result<void> apply_schedule_entry(Apply& a, const Json& zoom, const std::string& zoom_id,
                                  const Json& entry) {
  if (json_text(json_member(entry, "status")) == "deleted") return ok();
  auto when = schedule_entry(entry, a.policy);
  if (!when) {
    a.unresolved = true;
    return ok();
  }
  std::string external_id =
      fmt::format("external-{}-{}-{}", a.host.id, zoom_id, when->occurrence_id);

  // An imported meeting is known only by its id; a booked one by its Zoom meeting and date.
  std::optional<std::size_t> match;
  for (std::size_t i = 0; i < a.meetings.size(); ++i) {
    const Meeting& m = a.meetings[i];
    if (m.input.host_id != a.host.id || m.zoom_id != zoom_id) continue;
    if (m.id == external_id || (m.source != MeetingSource::external &&
                                m.occurrence_id.value_or("") == when->occurrence_id)) {
      match = i;
      break;
    }
  }

  Meeting meeting;
  if (match) {
    const Meeting& found = a.meetings[*match];
    if (found.status != MeetingStatus::confirmed || !unchanged_since(a.snapshot, found))
      return ok();
    meeting = found;
  } else {
    meeting = imported_meeting(a.host, external_id, zoom_id, *when, a.now);
  }
  a.written.insert(meeting.id);
  if (auto r = write_from_zoom(a, meeting, zoom, *when); !r) return r.error();
  if (match) {
    a.meetings[*match] = std::move(meeting);
  } else {
    a.meetings.push_back(std::move(meeting));
  }
  return ok();
}

// A Zoom meeting that no stored meeting knows by its id, yet whose agenda carries the reference
// line of one of our own meetings or series: Zoom made it for a booking whose operation has not
// finished (a crash or a lost answer mid-creation). It is ours, not an outside meeting: the
// operation's completion gives it to the booked meeting, and importing a copy would hold the
// slot twice.
bool belongs_to_own_booking(const Apply& a, const Json& zoom, const std::string& zoom_id) {
  for (const auto& m : a.meetings) {
    if (m.zoom_id == zoom_id) return false;
  }
  for (const auto& reference : booking_references(zoom)) {
    for (const auto& m : a.meetings) {
      if (m.source == MeetingSource::external) continue;
      if (m.id == reference || m.series_id == reference) return true;
    }
  }
  return false;
}

Result<void> apply_zoom_meetings(Apply& a, const std::vector<Json>& details) {
  for (const auto& zoom : details) {
    auto zoom_id = json_id_text(zoom);
    if (!zoom_id) continue;
    a.seen.insert(*zoom_id);
    if (belongs_to_own_booking(a, zoom, *zoom_id)) continue;
    const Json* type = json_member(zoom, "type");
    // A recurring meeting without fixed times has no slot that could be held.
    if (is_number(type, 3)) {
      a.unresolved = true;
      continue;
    }
    if (is_number(type, 8)) {
      const Json* occurrences = json_member(zoom, "occurrences");
      if (occurrences == nullptr || !occurrences->is_array()) {
        a.unresolved = true;
        continue;
      }
      for (const auto& occurrence : *occurrences) {
        if (auto r = apply_schedule_entry(a, zoom, *zoom_id, occurrence); !r) return r.error();
      }
      continue;
    }
    if (auto r = apply_schedule_entry(a, zoom, *zoom_id, zoom); !r) return r.error();
  }
  return ok();
}

// Confirmed upcoming meetings that Zoom no longer shows: cancelled when Zoom says they are
// gone, flagged for a person to look at when they merely went out of sight.
Result<void> settle_vanished_meetings(Apply& a, const std::unordered_set<std::string>& missing) {
  for (auto& m : a.meetings) {
    if (m.input.host_id != a.host.id || m.status != MeetingStatus::confirmed ||
        m.input.end_at <= a.now) {
      continue;
    }
    if (!unchanged_since(a.snapshot, m)) continue;
    if (m.zoom_id && missing.contains(*m.zoom_id)) {
      m.status = MeetingStatus::cancelled;
      m.updated_at = a.now;
      if (auto r = delete_meeting_reservations(a.tx, m.id); !r) return r.error();
      if (auto r = put_meeting(a.tx, m); !r) return r.error();
      if (m.source != MeetingSource::external) {
        auto detail = fmt::format("{} ({})", m.input.topic, a.host.name);
        if (auto r = append_audit(a.tx, ActingUser{}, "Meeting dihapus di Zoom", detail); !r) {
          return r.error();
        }
      }
      continue;
    }
    bool in_sight = !m.zoom_id || a.seen.contains(*m.zoom_id);
    if (in_sight && (m.source != MeetingSource::external || a.written.contains(m.id))) continue;
    m.needs_review = true;
    if (auto r = put_meeting(a.tx, m); !r) return r.error();
    a.unresolved = true;
  }
  return ok();
}

// The stored meetings the steps below can look at, in id order, each found through an index:
// those of every Zoom id read (a match, or a sign that Zoom's meeting is known), those the
// booking references name by id or series, and the host's confirmed meetings still ahead (the
// vanished ones). Any other meeting is one that no step would touch.
Result<std::vector<Meeting>> meetings_concerned(WriteTx& tx, const Host& host,
                                                const std::vector<Json>& details,
                                                std::int64_t now) {
  std::vector<Meeting> out;
  if (auto r = append_decoded(out, list_meeting_texts_of_host_ending_after(
                                       tx, host.id, word_text(MeetingStatus::confirmed), now));
      !r) {
    return r.error();
  }
  std::unordered_set<std::string> asked;
  for (const auto& zoom : details) {
    auto zoom_id = json_id_text(zoom);
    if (zoom_id && asked.insert("zoom:" + *zoom_id).second) {
      if (auto r = append_decoded(out, list_meeting_texts_by_zoom_id(tx, *zoom_id)); !r) {
        return r.error();
      }
    }
    for (const auto& reference : booking_references(zoom)) {
      if (!asked.insert("reference:" + reference).second) continue;
      if (auto r = append_decoded(out, list_meeting_texts_of_series(tx, reference)); !r) {
        return r.error();
      }
      auto meeting = get_item<Meeting>(tx, reference);
      if (meeting) {
        out.push_back(std::move(*meeting));
      } else if (meeting.error().status != 404) {
        return meeting.error();
      }
    }
  }
  order_by_id(out);
  return out;
}

}  // namespace

Result<void> import_zoom_meetings(const AppState& state, const Host& host) {
  // Only the host's confirmed meetings are ever compared with the snapshot: a meeting that was
  // not one of them then has changed since, as one missing from the snapshot counts.
  auto first = decode_bodies<Meeting>(
      list_meeting_texts_of_host(*state.pool, host.id, word_text(MeetingStatus::confirmed)));
  if (!first) return first.error();
  const Snapshot snapshot = snapshot_of(*first);
  const std::int64_t started = state.clock.now_unix();

  auto details = read_zoom_schedule(state, host);
  if (!details) return details.error();
  if (auto r = settle_uncertain_operations(state, host, *details); !r) return r.error();
  std::unordered_set<std::string> missing;
  if (auto r = fetch_unlisted_meetings(state, host, *details, missing); !r) return r.error();

  // Zoom has been read completely; from here on nothing leaves the process until the commit.
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  auto policy = get_policy_tx(*tx);
  if (!policy) return policy.error();
  const std::int64_t now = tx->clock().now_unix();
  auto meetings = meetings_concerned(*tx, host, *details, now);
  if (!meetings) return meetings.error();
  Apply a{*tx, host, snapshot, *policy, std::move(*meetings), now, {}, {}, false};

  if (auto r = apply_zoom_meetings(a, *details); !r) return r.error();
  if (auto r = settle_vanished_meetings(a, missing); !r) return r.error();

  auto stored_host = get_host_tx(*tx, host.id);
  if (!stored_host) return stored_host.error();
  stored_host->health = HostHealth::healthy;
  stored_host->last_sync = started;
  stored_host->unresolved_schedule = a.unresolved;
  if (auto r = put_item(*tx, stored_host->id, *stored_host); !r) return r.error();
  return tx->commit();
}

}  // namespace tavro
