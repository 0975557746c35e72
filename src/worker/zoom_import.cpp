#include "worker/zoom_import.hpp"

#include <limits>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "booking/meeting_rules.hpp"
#include "booking/meeting_store.hpp"
#include "booking/operations.hpp"
#include "booking/policy.hpp"
#include "core/rfc3339.hpp"
#include "records/json_members.hpp"
#include "records/org.hpp"
#include "store/audit.hpp"
#include "store/items.hpp"
#include "store/reservations.hpp"
#include "store/store_errors.hpp"
#include "store/write_tx.hpp"
#include "worker/booking_reference.hpp"
#include "worker/operation_completion.hpp"
#include "zoom/zoom_calls.hpp"
#include "zoom/zoom_client.hpp"

namespace tavro {
namespace {

using Json = nlohmann::json;

bool is_number(const Json* value, std::int64_t wanted) { return json_i64(value) == wanted; }

ApiError zoom_failure(const ZoomError& error) { return outside_service_error(error.message); }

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

// The host's scheduled meetings, each with its full details, in list order.
Result<std::vector<Json>> read_zoom_schedule(const AppState& state, const Host& host) {
  auto listed = zoom_list_user_meetings(state, host);
  if (!listed) return zoom_failure(listed.error());
  std::vector<Json> details;
  details.reserve(listed->size());
  for (const auto& entry : *listed) {
    auto id = json_id_text(entry);
    if (!id) continue;
    auto answer = zoom_get_meeting(state, host, *id);
    if (!answer) return zoom_failure(answer.error());
    details.push_back(std::move(*answer));
  }
  return details;
}

// Whether Zoom now shows exactly the booked fields that an update sent.
bool update_took_effect(const Json& zoom, const MeetingInput& data) {
  if (json_text(json_member(zoom, "topic")) != data.topic) return false;
  auto start_text = json_text(json_member(zoom, "start_time"));
  if (!start_text) return false;
  auto start = parse_rfc3339(*start_text);
  if (!start || *start != data.start_at) return false;
  if (json_i64(json_member(zoom, "duration")) != (data.end_at - data.start_at) / 60) return false;
  const Json* settings = json_member(zoom, "settings");
  if (json_bool(json_member(settings, "waiting_room")) != data.waiting_room) return false;
  if (json_bool(json_member(settings, "join_before_host")) !=
      (data.start_method == "before_host")) {
    return false;
  }
  std::string alternative = json_text(json_member(settings, "alternative_hosts")).value_or("");
  std::string expected = data.start_method == "alternative" ? data.alternative_host : "";
  return alternative == expected;
}

// Completes the host's uncertain operations whose effect can be seen in Zoom. Each completion
// commits by itself and stays whatever happens later in the sync.
Result<void> settle_uncertain_operations(const AppState& state, const Host& host,
                                         const std::vector<Json>& details) {
  auto operations = list_operations_with_status(*state.pool, {OperationStatus::uncertain});
  if (!operations) return operations.error();
  for (const auto& op : *operations) {
    auto meeting_id = json_text(json_member(op.payload, "meeting_id"));
    if (!meeting_id) continue;
    auto meeting = get_meeting(*state.pool, *meeting_id);
    if (!meeting) return meeting.error();
    if (meeting->input.host_id != host.id) continue;

    if (op.action == OperationAction::create || op.action == OperationAction::create_series) {
      std::string reference = json_text(json_member(op.payload, "series_id")).value_or(*meeting_id);
      std::span<const Json> rest(details);
      const Json* found = find_by_booking_reference(rest, reference);
      // Two Zoom meetings with the same reference cannot both be ours: a person decides.
      if (found == nullptr || find_by_booking_reference(rest, reference) != nullptr) continue;
      if (auto r = finish_operation(state, op, *found); !r) return r.error();
      continue;
    }

    if (!meeting->zoom_id) continue;
    auto answer = zoom_get_meeting(state, host, *meeting->zoom_id);
    if (!answer) {
      if (answer.error().status == 404 && op.action == OperationAction::cancel) {
        if (auto r = finish_operation(state, op, Json::object()); !r) return r.error();
      }
      continue;
    }
    if (op.action != OperationAction::update) continue;
    auto data = operation_payload_meeting(op.payload);
    if (!data) return data.error();
    if (!update_took_effect(*answer, *data)) continue;
    if (auto r = finish_operation(state, op, *answer); !r) return r.error();
  }
  return ok();
}

// Confirmed meetings of the host that the scheduled list leaves out (started or past ones, or
// ones deleted in Zoom) are asked for one by one: found ones join the details, 404s are missing.
Result<void> fetch_unlisted_meetings(const AppState& state, const Host& host,
                                     std::vector<Json>& details,
                                     std::unordered_set<std::string>& missing) {
  auto stored = list_items<Meeting>(*state.pool, "meeting");
  if (!stored) return stored.error();
  std::unordered_set<std::string> asked;
  for (const auto& d : details) {
    if (auto id = json_id_text(d)) asked.insert(std::move(*id));
  }
  for (const auto& m : *stored) {
    if (m.input.host_id != host.id || m.status != MeetingStatus::confirmed || !m.zoom_id) continue;
    // The dates of a series share one Zoom meeting: one request answers for all of them.
    if (!asked.insert(*m.zoom_id).second) continue;
    auto answer = zoom_get_meeting(state, host, *m.zoom_id);
    if (answer) {
      details.push_back(std::move(*answer));
    } else if (answer.error().status == 404) {
      missing.insert(*m.zoom_id);
    } else {
      return zoom_failure(answer.error());
    }
  }
  return ok();
}

// One dated entry of a Zoom meeting: the meeting itself, or one occurrence of a series.
struct ScheduleEntry {
  std::int64_t start_at = 0;
  std::int64_t end_at = 0;
  std::string occurrence_id;
};

// Start, end and occurrence of an entry; none when it has no usable time. A duration so large
// that the held span would leave the 64-bit range counts as unusable rather than failing the
// whole transaction.
std::optional<ScheduleEntry> schedule_entry(const Json& entry, const Policy& policy) {
  auto start_text = json_text(json_member(entry, "start_time"));
  if (!start_text) return std::nullopt;
  auto start = parse_rfc3339(*start_text);
  if (!start) return std::nullopt;
  std::int64_t minutes = json_i64(json_member(entry, "duration")).value_or(60);
  if (minutes < 1) minutes = 1;
  ScheduleEntry out;
  out.start_at = *start;
  std::int64_t seconds = 0;
  std::int64_t gap_before = 0;
  std::int64_t gap_after = 0;
  std::int64_t held_start = 0;
  std::int64_t held_end = 0;
  if (__builtin_mul_overflow(minutes, std::int64_t{60}, &seconds) ||
      __builtin_add_overflow(out.start_at, seconds, &out.end_at) ||
      __builtin_mul_overflow(policy.before_minutes, std::int64_t{60}, &gap_before) ||
      __builtin_mul_overflow(policy.after_minutes, std::int64_t{60}, &gap_after) ||
      __builtin_sub_overflow(out.start_at, gap_before, &held_start) ||
      __builtin_add_overflow(out.end_at, gap_after, &held_end)) {
    return std::nullopt;
  }
  out.occurrence_id = json_text(json_member(entry, "occurrence_id")).value_or("");
  return out;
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
      a.tx.run("SELECT id FROM reservations WHERE host_id=$1 AND start_at<$2 AND end_at>$3",
               {std::string_view(a.host.id), m.input.end_at + a.policy.after_minutes * 60,
                m.input.start_at - a.policy.before_minutes * 60});
  if (!clash) return storage_error(clash.error());
  m.needs_review = !clash->rows.empty();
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

}  // namespace

Result<void> import_zoom_meetings(const AppState& state, const Host& host) {
  auto first = list_items<Meeting>(*state.pool, "meeting");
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
  auto meetings = list_meetings_tx(*tx);
  if (!meetings) return meetings.error();
  Apply a{*tx, host, snapshot, *policy, std::move(*meetings), tx->clock().now_unix(),
          {},  {},   false};

  if (auto r = apply_zoom_meetings(a, *details); !r) return r.error();
  if (auto r = settle_vanished_meetings(a, missing); !r) return r.error();

  auto stored_host = get_host_tx(*tx, host.id);
  if (!stored_host) return stored_host.error();
  stored_host->health = HostHealth::healthy;
  stored_host->last_sync = started;
  stored_host->unresolved_schedule = a.unresolved;
  if (auto r = put_item(*tx, "host", stored_host->id, *stored_host); !r) return r.error();
  return tx->commit();
}

}  // namespace tavro
