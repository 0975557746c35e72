/*
 * Queues cancellations of a single meeting or of a whole series. Each function runs one write
 * transaction: it marks the affected meetings cancelling, stores one operation naming them, adds
 * an audit entry and commits. Status checks happen inside the transaction, so they see commits
 * that landed before it.
 */
#include "meetings/cancellation.hpp"

#include <fmt/format.h>

#include "core/uuid.hpp"
#include "meetings/meeting_store.hpp"
#include "meetings/operations.hpp"
#include "store/audit.hpp"
#include "store/decoded_items.hpp"
#include "store/meeting_items.hpp"
#include "store/write_tx.hpp"

namespace tavro {

Result<nlohmann::json> submit_meeting_cancel(Pool& pool, std::string_view meeting_id,
                                             std::string_view actor) {
  auto tx = begin_write(pool);
  if (!tx) return tx.error();
  auto meeting = get_meeting_tx(*tx, meeting_id);
  if (!meeting) return meeting.error();
  // An already cancelled meeting is answered as cancelled without any write.
  if (meeting->status == MeetingStatus::cancelled) return nlohmann::json{{"status", "cancelled"}};
  // Only a confirmed, not running meeting made outside Zoom's own management can be cancelled;
  // pending, updating or cancelling ones are refused.
  if (meeting->status != MeetingStatus::confirmed || meeting->execution == MeetingExecution::live ||
      meeting->source == MeetingSource::external) {
    return conflict_error(
        "Meeting tidak dapat dibatalkan: sedang diproses, berlangsung, atau dikelola di Zoom");
  }
  const std::int64_t now = tx->clock().now_unix();
  meeting->status = MeetingStatus::cancelling;
  meeting->updated_at = now;
  if (auto r = put_meeting(*tx, *meeting); !r) return r.error();
  OperationPayload payload;
  payload.meeting_id = meeting->id;
  const Operation op = new_operation(new_uuid(), OperationAction::cancel, std::move(payload), now);
  if (auto r = put_operation(*tx, op); !r) return r.error();
  if (auto r = insert_audit_entry(*tx, "Pembatalan dijadwalkan", meeting->input.topic, actor); !r) {
    return r.error();
  }
  if (auto r = tx->commit(); !r) return r.error();
  return nlohmann::json{{"operation_id", op.id}, {"status", "cancelling"}};
}

Result<nlohmann::json> submit_series_cancel(Pool& pool, std::string_view series_id,
                                            std::string_view actor) {
  auto tx = begin_write(pool);
  if (!tx) return tx.error();
  auto meetings = decode_bodies<Meeting>(list_meeting_texts_of_series(*tx, series_id));
  if (!meetings) return meetings.error();
  std::vector<Meeting*> series;
  for (auto& m : *meetings) {
    // The list is filtered again on series_id, so only exact members count.
    if (m.series_id && *m.series_id == series_id) series.push_back(&m);
  }
  if (series.empty()) return not_found_error("Seri meeting tidak ditemukan");
  // One date still in flight refuses the whole series before anything is changed.
  for (const auto* m : series) {
    if (m->status == MeetingStatus::pending || m->status == MeetingStatus::updating ||
        m->status == MeetingStatus::cancelling) {
      return conflict_error("Sebagian tanggal masih diproses. Coba lagi setelah selesai");
    }
  }
  std::vector<std::string> cancelled;
  for (auto* m : series) {
    // Past dates, live dates and dates no longer confirmed are skipped. For example, in a series
    // of four where one date has ended and one is cancelled, two dates are marked.
    const std::int64_t now = tx->clock().now_unix();
    if (m->status == MeetingStatus::confirmed && m->execution != MeetingExecution::live &&
        m->input.end_at > now) {
      m->status = MeetingStatus::cancelling;
      m->updated_at = now;
      if (auto r = put_meeting(*tx, *m); !r) return r.error();
      cancelled.push_back(m->id);
    }
  }
  // A series with nothing left to cancel is refused instead of queuing an empty operation.
  if (cancelled.empty()) {
    return conflict_error("Tidak ada tanggal mendatang yang dapat dibatalkan");
  }
  OperationPayload payload;
  payload.meeting_id = cancelled.front();
  payload.meeting_ids = cancelled;
  payload.series_id.emplace(std::string(series_id));
  const Operation op = new_operation(new_uuid(), OperationAction::cancel_series, std::move(payload),
                                     tx->clock().now_unix());
  if (auto r = put_operation(*tx, op); !r) return r.error();
  if (auto r = insert_audit_entry(*tx, "Pembatalan seri dijadwalkan",
                                  fmt::format("{} tanggal", cancelled.size()), actor);
      !r) {
    return r.error();
  }
  if (auto r = tx->commit(); !r) return r.error();
  return nlohmann::json{{"meeting_ids", cancelled}, {"operation_id", op.id}};
}

}  // namespace tavro
