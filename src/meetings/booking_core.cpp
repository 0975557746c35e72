/*
 * Records new meetings, series, edits, moves and request approvals in two phases. prepare_booking
 * reads policy and organisation settings from the pool, checks the input and key, expands dates,
 * checks horizon and work hours and computes the fingerprint, all before any transaction.
 * record_booking opens one write transaction. There it replays an earlier answer for the same key
 * and fingerprint, rechecks moves and host conflicts with the policy read inside the transaction,
 * and writes meetings, reservations, one operation, the key entry, an approved request and an
 * audit entry before committing. submit_booking chains the two phases.
 */
#include "meetings/booking_core.hpp"

#include <fmt/format.h>

#include "core/uuid.hpp"
#include "core/zone_time.hpp"
#include "meetings/idempotency.hpp"
#include "meetings/meeting_rules.hpp"
#include "meetings/meeting_store.hpp"
#include "meetings/operations.hpp"
#include "meetings/recurrence.hpp"
#include "meetings/slot_check.hpp"
#include "org/org_settings.hpp"
#include "org/policy.hpp"
#include "org/work_hours.hpp"
#include "records/json.hpp"
#include "records/request.hpp"
#include "state/app_state.hpp"
#include "store/audit.hpp"
#include "store/decoded_items.hpp"
#include "store/items.hpp"
#include "store/meeting_items.hpp"
#include "store/reservations.hpp"
#include "store/write_tx.hpp"

namespace tavro {

namespace {

// Seconds in a day, used to turn horizon_days into seconds.
constexpr std::int64_t kDay = 86400;

// The view points into the optional's string, so the optional must outlive every use of the view.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// Copies the input with the occurrence's times. The meeting starts pending, scheduled, at revision
// 1 and not flagged for review, with a demo source in practice mode.
Meeting new_meeting(const MeetingInput& input, const Occurrence& when, std::string id,
                    std::int64_t now, bool practice, const std::optional<std::string>& series_id,
                    const std::optional<std::string>& replaces) {
  Meeting m;
  m.id = std::move(id);
  m.input = input;
  m.input.start_at = when.start_at;
  m.input.end_at = when.end_at;
  m.status = MeetingStatus::pending;
  m.execution = MeetingExecution::scheduled;
  m.source = practice ? MeetingSource::demo : MeetingSource::app;
  m.created_at = now;
  m.updated_at = now;
  m.revision = 1;
  m.event_at = 0;
  m.needs_review = false;
  m.series_id = series_id;
  m.replaces = replaces;
  return m;
}

// A move leaves the old meeting confirmed until the new one is confirmed; a second move in
// that window would otherwise book a third meeting for the same slot.
Result<void> refuse_second_move(WriteTx& tx, std::string_view moved_id) {
  auto meetings = decode_bodies<Meeting>(list_meeting_texts_replacing(tx, moved_id));
  if (!meetings) return meetings.error();
  for (const auto& m : *meetings) {
    // Only meetings whose replaces field names this one count. A cancelled or failed replacement
    // no longer holds the slot, so a fresh move is allowed.
    if (m.replaces && *m.replaces == moved_id && m.status != MeetingStatus::cancelled &&
        m.status != MeetingStatus::failed) {
      return conflict_error("Meeting ini sudah dipindahkan");
    }
  }
  return ok();
}

// Dates of one series are written together: each is held apart from the ones before it as it
// would be from a stored reservation, the gaps of both sides between them.
bool overlaps_earlier_date(const std::vector<Occurrence>& dates, std::size_t n,
                           const Policy& policy) {
  // The policy gaps are converted from minutes to seconds.
  const std::int64_t before = policy.before_minutes * 60;
  const std::int64_t after = policy.after_minutes * 60;
  for (std::size_t k = 0; k < n; ++k) {
    // For example, with 10-minute gaps (600 s), an earlier date from 9:00 to 10:00 ends at 10:10
    // padded, while a later date at 10:15 starts at 10:05 padded. The intervals cross, so the
    // later date is refused.
    if (dates[k].end_at + after > dates[n].start_at - before &&
        dates[k].start_at - before < dates[n].end_at + after) {
      return true;
    }
  }
  return false;
}

}  // namespace

// The refusals are tested in order: a wrong status, live or external meeting first, then a series,
// then an existing move, then the same target host. Only the first one found is returned.
Result<void> check_movable(const Meeting& meeting, std::string_view target_host_id) {
  if (meeting.status != MeetingStatus::confirmed || meeting.execution == MeetingExecution::live ||
      meeting.source == MeetingSource::external) {
    return conflict_error("Hanya meeting terjadwal buatan Tavro Meeting yang dapat dipindahkan");
  }
  if (meeting.series_id) {
    return conflict_error(
        "Meeting berulang belum dapat dipindahkan; batalkan seri lalu buat ulang di akun lain");
  }
  if (meeting.moved_to) return conflict_error("Meeting ini sudah dipindahkan");
  if (target_host_id == meeting.input.host_id) {
    return bad_input_error("Pilih akun Zoom yang berbeda");
  }
  return ok();
}

Result<PreparedBooking> prepare_booking(Pool& pool, const BookingSubmission& s) {
  const Clock& clock = pool.clock();
  auto policy = load_policy(pool);
  if (!policy) return policy.error();
  auto org = get_org_settings(pool);
  if (!org) return org.error();

  // Validation uses the gaps and horizon of the policy read from the pool.
  if (auto r = validate_meeting_input(s.input, policy->before_minutes, policy->horizon_days, clock);
      !r) {
    return r.error();
  }
  if (!is_valid_idempotency_key(s.idempotency_key)) {
    return bad_input_error("Kunci pemesanan tidak valid");
  }
  PreparedBooking prepared;
  if (s.recurrence) {
    auto expanded =
        expand_recurrence(*s.recurrence, s.input.start_at, s.input.end_at, org->timezone);
    if (!expanded) return expanded.error();
    prepared.dates = std::move(*expanded);
  } else {
    // Without a recurrence, the single date is the input's own slot.
    prepared.dates.push_back({s.input.start_at, s.input.end_at});
  }
  for (const auto& date : prepared.dates) {
    // The check is per date because later dates can pass the horizon when the first does not. For
    // example, a 30-day horizon refuses a weekly series whose sixth date falls five weeks out.
    if (date.start_at > clock.now_unix() + policy->horizon_days * kDay) {
      return bad_input_error("Sebagian jadwal berada di luar horizon pemesanan");
    }
    if (auto refusal = check_work_hours(*org, date.start_at, date.end_at)) {
      return bad_input_error(std::move(*refusal));
    }
  }
  // The fingerprint covers the input, the edited and moved meeting ids, the recurrence, the
  // request and the revision, so it changes whenever any of these changes.
  prepared.fingerprint = booking_fingerprint(s.input, view_of(s.existing), s.recurrence,
                                             view_of(s.replaces), view_of(s.request), s.revision);
  prepared.submission = s;
  prepared.timezone = org->timezone;
  prepared.policy = *policy;
  return prepared;
}

BookingPlace booking_place_of(const AppState& state) {
  return BookingPlace{*state.pool, state.practice(), state.sync};
}

Result<BookingAnswer> record_booking(BookingPlace place, const PreparedBooking& prepared,
                                     std::string_view actor) {
  const BookingSubmission& s = prepared.submission;
  const auto& dates = prepared.dates;
  const std::string& fingerprint = prepared.fingerprint;
  Pool& pool = place.pool;
  const Clock& clock = pool.clock();
  // The first reads of the checks below go to the server with the transaction's start.
  auto tx = begin_write(pool, [&](WriteTx& ahead) {
    read_idempotency_ahead(ahead, s.idempotency_key);
    read_policy_ahead(ahead);
    read_item_ahead<Host>(ahead, s.input.host_id);
    // With the gaps read before the transaction; a policy changed since reads again.
    for (const auto& date : dates) {
      read_host_conflicts_ahead(ahead, s.input.host_id, prepared.policy, date.start_at,
                                date.end_at);
    }
  });
  if (!tx) return tx.error();
  {
    // A key already stored with this fingerprint commits and returns the earlier answer, writing
    // nothing new.
    auto earlier = lookup_idempotency(*tx, s.idempotency_key, fingerprint);
    if (!earlier) return earlier.error();
    if (*earlier) {
      if (auto r = tx->commit(); !r) return r.error();
      return std::move(**earlier);
    }
  }
  if (s.replaces) {
    // The meeting was checked on a read before this transaction; a cancel committed since
    // then would otherwise come back as a meeting on the other account.
    auto replaced = get_meeting_tx(*tx, *s.replaces);
    if (!replaced) return replaced.error();
    if (auto r = check_movable(*replaced, s.input.host_id); !r) return r.error();
    if (auto r = refuse_second_move(*tx, *s.replaces); !r) return r.error();
  }
  // The gaps are those in force now: a change of the policy may have committed since the read
  // above, and every reservation must carry the gaps its slot was checked with.
  auto tx_policy = get_policy_tx(*tx);
  if (!tx_policy) return tx_policy.error();

  auto host = get_host_tx(*tx, s.input.host_id);
  if (!host) return host.error();
  // Each date is checked with the policy read in this transaction. An edited meeting is excluded
  // so that it does not conflict with its own slot.
  for (std::size_t n = 0; n < dates.size(); ++n) {
    const auto& date = dates[n];
    auto refusal = check_host_conflicts(*tx, *host, place.sync, *tx_policy, date.start_at,
                                        date.end_at, s.input.participants, view_of(s.existing));
    if (!refusal) return refusal.error();
    // Dates of the same submission are not yet stored, so each is also held apart from the earlier
    // dates here; the first date has none.
    if (!*refusal && overlaps_earlier_date(dates, n, *tx_policy)) {
      *refusal = "Bentrok dengan jadwal atau jeda antarmeeting";
    }
    if (*refusal) {
      // A single date reports the bare reason. A series prefixes the date formatted in the
      // organisation's timezone.
      if (dates.size() == 1) return conflict_error(std::move(**refusal));
      return conflict_error(fmt::format(
          "{}: {}", format_indonesian_date(prepared.timezone, date.start_at), **refusal));
    }
  }

  std::optional<RequestRecord> request;
  if (s.request) {
    auto loaded = get_request_tx(*tx, *s.request);
    if (!loaded) return loaded.error();
    // A request already past submitted is refused, so a request is approved at most once.
    if (loaded->status != RequestStatus::submitted)
      return conflict_error("Permintaan sudah diproses");
    request = std::move(*loaded);
  }

  const std::int64_t now = clock.now_unix();
  // One id serves as the operation id, the first reservation id and the target of the idempotency
  // entry.
  const std::string operation_id = new_uuid();
  std::optional<std::string> series_id;
  if (s.recurrence) series_id = new_uuid();
  std::vector<std::string> meeting_ids;

  if (s.existing) {
    auto meeting = get_meeting_tx(*tx, *s.existing);
    if (!meeting) return meeting.error();
    if (meeting->status != MeetingStatus::confirmed ||
        meeting->execution == MeetingExecution::live) {
      return conflict_error("Meeting sedang diproses, dibatalkan, atau berlangsung");
    }
    // A missing revision is refused as surely as a stale one.
    if (!s.revision || *s.revision != meeting->revision) {
      return conflict_error("Meeting berubah. Muat ulang sebelum mengedit");
    }
    if (meeting->source == MeetingSource::external) {
      return conflict_error("Jadwal impor dikelola melalui Zoom pada versi ini");
    }
    if (s.input.host_id != meeting->input.host_id) {
      return bad_input_error("Gunakan Pindahkan ke akun lain untuk mengganti akun Zoom");
    }
    // The meeting becomes updating and its reservation takes the new input's times. Its revision
    // is left unchanged here, and only this one meeting id is recorded.
    meeting->status = MeetingStatus::updating;
    meeting->updated_at = now;
    if (auto r = insert_reservation(*tx, operation_id, meeting->id, s.input, *tx_policy); !r) {
      return r.error();
    }
    if (auto r = put_meeting(*tx, *meeting); !r) return r.error();
    meeting_ids.push_back(meeting->id);
  } else {
    for (std::size_t n = 0; n < dates.size(); ++n) {
      Meeting m =
          new_meeting(s.input, dates[n], new_uuid(), now, place.practice, series_id, s.replaces);
      // The first date's reservation reuses the operation id, and later ones add their index, as
      // in "op:1" and "op:2".
      const std::string reservation_id =
          n == 0 ? operation_id : fmt::format("{}:{}", operation_id, n);
      if (auto r = insert_reservation(*tx, reservation_id, m.id, m.input, *tx_policy); !r) {
        return r.error();
      }
      if (auto r = put_meeting(*tx, m); !r) return r.error();
      meeting_ids.push_back(m.id);
    }
  }

  OperationPayload payload;
  payload.data = s.input;
  payload.meeting_id = meeting_ids.front();
  payload.meeting_ids = meeting_ids;
  payload.recurrence.emplace(s.recurrence);
  payload.reservation_id = operation_id;
  payload.series_id.emplace(series_id);
  // An edit outranks a series; a new meeting without a recurrence is a plain create.
  const OperationAction action = s.existing     ? OperationAction::update
                                 : s.recurrence ? OperationAction::create_series
                                                : OperationAction::create;
  const Operation op = new_operation(operation_id, action, std::move(payload), now);
  if (auto r = put_operation(*tx, op); !r) return r.error();
  if (auto r = insert_idempotency(*tx, s.idempotency_key, fingerprint, operation_id); !r) {
    return r.error();
  }
  if (request) {
    request->status = RequestStatus::approved;
    request->meeting_id = meeting_ids.front();
    if (auto r = put_request(*tx, *request); !r) return r.error();
  }
  // The audit label is chosen in the order edit, move, series, plain booking. The detail adds the
  // date count only when more than one meeting was written.
  const char* audit_action = s.existing   ? "Perubahan dijadwalkan"
                             : s.replaces ? "Pemindahan akun dijadwalkan"
                             : series_id  ? "Meeting berulang dibuat"
                                          : "Pemesanan dibuat";
  const std::string detail =
      meeting_ids.size() == 1 ? s.input.topic
                              : fmt::format("{} ({} tanggal)", s.input.topic, meeting_ids.size());
  if (auto r = insert_audit_entry(*tx, audit_action, detail, actor); !r) return r.error();
  if (auto r = tx->commit(); !r) return r.error();

  return BookingAnswer{meeting_ids.front(), meeting_ids, operation_id, series_id};
}

Result<BookingAnswer> submit_booking(BookingPlace place, const BookingSubmission& submission,
                                     std::string_view actor) {
  auto prepared = prepare_booking(place.pool, submission);
  if (!prepared) return prepared.error();
  return record_booking(place, *prepared, actor);
}

}  // namespace tavro
