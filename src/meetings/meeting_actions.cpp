/*
 * Holds the changes that act on one stored meeting: moving it to another host by submitting a new
 * booking that replaces it, filling in its booking texts inside a write transaction with an audit
 * entry, and producing its invitation calendar. Each requires the meeting to pass a status check
 * before anything is written or produced.
 */
#include "meetings/meeting_actions.hpp"

#include "core/unicode.hpp"
#include "meetings/icalendar.hpp"
#include "meetings/meeting_store.hpp"
#include "store/audit.hpp"
#include "store/write_tx.hpp"

namespace tavro {

Result<BookingAnswer> move_meeting(BookingPlace place, std::string_view meeting_id,
                                   std::string_view target_host_id,
                                   std::string_view idempotency_key, std::string_view actor) {
  // Read on the pool, outside any transaction, then copied into a fresh submission whose only
  // changes are the host, the key and the meeting it replaces.
  auto meeting = get_meeting(place.pool, meeting_id);
  if (!meeting) return meeting.error();
  if (auto r = check_movable(*meeting, target_host_id); !r) return r.error();
  BookingSubmission s;
  s.input = meeting->input;
  s.input.host_id = std::string(target_host_id);
  s.idempotency_key = std::string(idempotency_key);
  s.replaces = std::string(meeting_id);
  return submit_booking(place, s, actor);
}

Result<Meeting> complete_meeting_info(Pool& pool, std::string_view meeting_id,
                                      const MeetingInfoUpdate& info, std::string_view actor) {
  // A text counts as filled when it has 1 to 100 bytes after trimming; contact is only capped at
  // 200 untrimmed bytes and may be empty.
  const auto filled = [](std::string_view text) {
    auto t = trim_white_space(text);
    return !t.empty() && t.size() <= 100;
  };
  if (!filled(info.division) || !filled(info.pic) || !filled(info.requester) ||
      info.contact.size() > 200 || info.participants < 1 || info.participants > 100000) {
    return bad_input_error("Lengkapi divisi, pemohon, dan PIC; peserta minimal 1");
  }
  // The transaction starts only after the input checks pass, so bad input never opens one.
  auto tx = begin_write(pool);
  if (!tx) return tx.error();
  auto meeting = get_meeting_tx(*tx, meeting_id);
  if (!meeting) return meeting.error();
  if (meeting->status != MeetingStatus::confirmed) {
    return conflict_error("Informasi dapat dilengkapi setelah meeting terkonfirmasi");
  }
  meeting->input.division = std::string(trim_white_space(info.division));
  meeting->input.requester = std::string(trim_white_space(info.requester));
  meeting->input.contact = std::string(trim_white_space(info.contact));
  meeting->input.pic = std::string(trim_white_space(info.pic));
  meeting->input.participants = info.participants;
  // An update without reviewed leaves needs_review as it was; only reviewed=true clears it.
  if (info.reviewed) meeting->needs_review = false;
  meeting->updated_at = tx->clock().now_unix();
  // Stored under the path id, which is the meeting's own.
  if (auto r = put_meeting(*tx, *meeting); !r) return r.error();
  if (auto r = insert_audit_entry(
          *tx, info.reviewed ? "Meeting ditinjau" : "Informasi meeting dilengkapi",
          meeting->input.topic, actor);
      !r) {
    return r.error();
  }
  if (auto r = tx->commit(); !r) return r.error();
  return std::move(*meeting);
}

Result<std::string> invitation_ics(Pool& pool, std::string_view meeting_id) {
  auto meeting = get_meeting(pool, meeting_id);
  if (!meeting) return meeting.error();
  // A meeting that is not confirmed answers 400 here, where complete_meeting_info answers 409 for
  // the same state.
  if (meeting->status != MeetingStatus::confirmed) {
    return bad_input_error("Undangan tersedia setelah meeting terkonfirmasi");
  }
  return write_icalendar_events({ics_event_of(*meeting)}, "PUBLISH", std::nullopt, pool.clock());
}

}  // namespace tavro
