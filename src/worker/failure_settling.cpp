/*
 * Turns a failed Zoom call into stored state: the operation's status and next attempt, the
 * meetings it touched, and an audit line. All are written in one transaction that commits only
 * when every step has succeeded.
 */
#include "worker/failure_settling.hpp"

#include <algorithm>

#include "meetings/meeting_store.hpp"
#include "meetings/operations.hpp"
#include "store/audit.hpp"
#include "store/reservations.hpp"
#include "store/store_errors.hpp"
#include "store/write_tx.hpp"

namespace tavro {
namespace {

// Sets one meeting of a refused operation back to where it was before the operation.
Result<void> set_meeting_back(WriteTx& tx, const Operation& operation, std::string_view id,
                              std::int64_t now) {
  auto meeting = get_meeting_tx(tx, id);
  if (!meeting) return meeting.error();
  if (operation.action == OperationAction::create ||
      operation.action == OperationAction::create_series) {
    // A refused creation leaves a failed meeting and frees every reservation held for it.
    meeting->status = MeetingStatus::failed;
    if (auto r = delete_meeting_reservations(tx, meeting->id); !r) return r.error();
  } else if (operation.action == OperationAction::update) {
    meeting->status = MeetingStatus::confirmed;
    // Only the hold the change added goes; the earlier booking keeps its own.
    if (auto r = delete_reservation(tx, operation.id); !r) return r.error();
  } else {
    meeting->status = MeetingStatus::confirmed;
    // For any other action, only a refused move clears the target and flags the meeting for
    // review; otherwise the meeting is simply confirmed again.
    if (operation.payload.moved.value_or(false)) {
      meeting->moved_to.reset();
      meeting->needs_review = true;
    }
  }
  meeting->updated_at = now;
  return put_meeting(tx, *meeting);
}

}  // namespace

Result<void> settle_failed_operation(const ZoomError& error, const AppState& state,
                                     const Operation& operation) {
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  std::int64_t now = tx->clock().now_unix();

  Operation op = operation;
  op.error = error.message;
  op.updated_at = now;
  if (error.status == 429) {
    op.status = OperationStatus::queued;
    // A retry_after of 5 waits 30 seconds, 3600 waits 3600, and 200000 waits 86400.
    op.next_at = now + std::clamp(error.retry_after, kMinRetryAfter, kMaxRetryAfter);
  } else if (error.status >= 1 && error.status <= 499) {
    op.status = OperationStatus::failed;
    // Every meeting the payload names is set back; the first one that fails aborts the whole
    // transaction.
    for (const auto& id : payload_meeting_ids(op.payload)) {
      if (auto r = set_meeting_back(*tx, op, id, now); !r) return r.error();
    }
  } else {
    op.status = OperationStatus::uncertain;
  }

  if (auto r = put_operation(*tx, op); !r) return r.error();
  // The audit entry is written with a default-constructed acting user.
  if (auto r = append_audit(*tx, ActingUser{}, "Integrasi perlu perhatian", error.message); !r) {
    return r.error();
  }
  return tx->commit();
}

}  // namespace tavro
