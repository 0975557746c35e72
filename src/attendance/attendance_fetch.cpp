#include "attendance/attendance_fetch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>

#include "attendance/attendance_report.hpp"
#include "attendance/zoom_reports.hpp"
#include "meetings/meeting_store.hpp"
#include "records/host.hpp"
#include "store/decoded_items.hpp"
#include "store/items.hpp"
#include "store/meeting_items.hpp"
#include "store/write_tx.hpp"

namespace tavro {
namespace {

const Attendance* record_of(const std::vector<Attendance>& records, std::string_view meeting_id) {
  for (const auto& r : records) {
    if (r.meeting_id == meeting_id) return &r;
  }
  return nullptr;
}

const Host* host_of(const std::vector<Host>& hosts, std::string_view id) {
  for (const auto& h : hosts) {
    if (h.id == id) return &h;
  }
  return nullptr;
}

// The meeting's stored record, if it has one, as the one entry of a list.
Result<std::vector<Attendance>> records_of(Pool& pool, std::string_view meeting_id) {
  auto record = get_item<Attendance>(pool, meeting_id);
  if (!record) {
    if (is_not_found(record.error())) return std::vector<Attendance>{};
    return record.error();
  }
  return std::vector<Attendance>{std::move(*record)};
}

Attendance new_record(const std::string& meeting_id) {
  Attendance a;
  a.meeting_id = meeting_id;
  a.status = AttendanceStatus::pending;
  return a;
}

struct NoSession {};
using Outcome = std::variant<std::vector<Participant>, NoSession, ZoomError>;

// Asks Zoom for the meeting's sessions and the report of the one that matches the booking.
Outcome fetch_report(const AppState& state, const Host& host, const Meeting& meeting,
                     std::string& uuid) {
  auto instances = zoom_past_instances(state, host, *meeting.zoom_id);
  if (!instances) return instances.error();
  auto session = choose_zoom_session(find_zoom_session(*instances), meeting.input.start_at,
                                     meeting.input.end_at);
  if (!session) return NoSession{};
  auto rows = zoom_report_participants(state, host, session->uuid);
  if (!rows) return rows.error();
  uuid = session->uuid;
  return merge_participants(*rows);
}

void settle(Attendance& record, Outcome outcome, std::string uuid, std::int64_t now) {
  const bool last_attempt = record.attempts >= kAttendanceMaxAttempts;
  if (auto* participants = std::get_if<std::vector<Participant>>(&outcome)) {
    set_attendance_report(record, std::move(uuid), std::move(*participants), now);
    record.status = AttendanceStatus::ready;
  } else if (std::holds_alternative<NoSession>(outcome)) {
    record.status = last_attempt ? AttendanceStatus::none : AttendanceStatus::pending;
    record.error = last_attempt ? "Tidak ada sesi Zoom tercatat untuk jadwal ini"
                                : "Laporan Zoom belum tersedia";
  } else {
    const auto& failure = std::get<ZoomError>(outcome);
    if (failure.status == 400 || failure.status == 401 || failure.status == 403) {
      record.status = AttendanceStatus::unavailable;
      record.error = fmt::format(
          "{}. Laporan kehadiran butuh paket Zoom Pro ke atas dan scope laporan.", failure.message);
    } else {
      record.status = last_attempt ? AttendanceStatus::none : AttendanceStatus::pending;
      record.error = failure.message;
    }
  }
}

// The meeting takes the report's times where it has none and is over unless Zoom said otherwise;
// a change made meanwhile by the inbox job is read back first and kept.
Result<void> mark_meeting(WriteTx& tx, const Attendance& record) {
  auto meeting = get_meeting_tx(tx, record.meeting_id);
  if (!meeting) return meeting.error();
  if (!meeting->actual_start) meeting->actual_start = record.actual_start;
  if (!meeting->actual_end) meeting->actual_end = record.actual_end;
  if (meeting->execution == MeetingExecution::scheduled ||
      meeting->execution == MeetingExecution::unknown) {
    meeting->execution = MeetingExecution::ended;
  }
  return put_meeting(tx, *meeting);
}

Result<void> attempt(const AppState& state, const Host& host, const Meeting& meeting,
                     const std::vector<Attendance>& records) {
  const Attendance* existing = record_of(records, meeting.id);
  Attendance record = existing ? *existing : new_record(meeting.id);
  const std::int64_t now = state.clock.now_unix();
  ++record.attempts;
  record.next_at = now + kAttendanceRetrySeconds;
  std::string uuid;
  Outcome outcome = fetch_report(state, host, meeting, uuid);
  settle(record, std::move(outcome), std::move(uuid), now);

  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  if (auto r = put_item(*tx, record.meeting_id, record); !r) return r;
  if (record.status == AttendanceStatus::ready) {
    if (auto r = mark_meeting(*tx, record); !r) return r;
  }
  return tx->commit();
}

}  // namespace

bool attendance_is_due(const Meeting& meeting, const std::vector<Attendance>& records,
                       std::int64_t now) {
  if (!(meeting.status == MeetingStatus::confirmed) || !meeting.zoom_id) return false;
  const std::int64_t end = meeting.input.end_at;
  if (end <= now - kAttendanceLatestAge || end >= now - kAttendanceEarliestAge) return false;
  const Attendance* record = record_of(records, meeting.id);
  return record == nullptr ||
         (record->status == AttendanceStatus::pending && record->next_at <= now);
}

Result<void> fetch_attendance(const AppState& state) {
  if (state.practice()) return ok();
  const std::int64_t now = state.clock.now_unix();
  // Only a meeting that ended inside the fetch window can be due: the others are not read.
  auto meetings = decode_bodies<Meeting>(list_meeting_texts_ending_between(
      *state.pool, now - kAttendanceLatestAge, now - kAttendanceEarliestAge));
  if (!meetings) return meetings.error();
  auto hosts = list_items<Host>(*state.pool);
  if (!hosts) return hosts.error();

  // Meetings of a host that no longer exists can never be fetched; letting them take places
  // would starve every other meeting for as long as they stay due.
  struct Taken {
    const Meeting* meeting;
    const Host* host;
    std::vector<Attendance> records;  // the meeting's own, if it has one
  };
  std::vector<Taken> taken;
  for (const auto& m : *meetings) {
    if (taken.size() == kAttendanceMeetingsPerPass) break;
    if (!attendance_is_due(m, {}, now)) continue;  // due at all, before its record is read
    const Host* host = host_of(*hosts, m.input.host_id);
    if (host == nullptr) continue;
    auto records = records_of(*state.pool, m.id);
    if (!records) return records.error();
    if (!attendance_is_due(m, *records, now)) continue;
    taken.push_back({&m, host, std::move(*records)});
  }
  for (const auto& t : taken) {
    if (auto r = attempt(state, *t.host, *t.meeting, t.records); !r) return r;
  }
  return ok();
}

}  // namespace tavro
