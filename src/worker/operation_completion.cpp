/*
 * Turns a Zoom answer into the stored outcome of a taken operation. finish_operation runs
 * complete, which in one write transaction re-reads the operation, lets apply_result update the
 * affected meetings and reservations (retire_replaced adding the cancel of a moved meeting's
 * predecessor), marks the operation succeeded, and queues mail and an audit entry from the
 * meetings written. mail_kind and audit_action pick their wording from the action and from what
 * was written. A live create whose answer carries no meeting id writes nothing here and goes to
 * the failure settling after that transaction is dropped.
 */
#include "worker/operation_completion.hpp"

#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/civil_date.hpp"
#include "core/rfc3339.hpp"
#include "core/uuid.hpp"
#include "meetings/meeting_mail.hpp"
#include "meetings/meeting_store.hpp"
#include "meetings/operations.hpp"
#include "records/json_members.hpp"
#include "records/meeting.hpp"
#include "store/audit.hpp"
#include "store/reservations.hpp"
#include "store/store_errors.hpp"
#include "store/write_tx.hpp"
#include "worker/failure_settling.hpp"
#include "zoom/zoom_client.hpp"

namespace tavro {
namespace {

// Pairs each occurrence id with its parsed start; a non-object result, a missing or non-array
// `occurrences`, and entries lacking either text or with an unparseable time give nothing, so a
// poor answer makes matching fail rather than the completion.
std::vector<std::pair<std::string, std::int64_t>> occurrence_list(const nlohmann::json& result) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  if (!result.is_object()) return out;
  auto list = result.find("occurrences");
  if (list == result.end() || !list->is_array()) return out;
  for (const auto& entry : *list) {
    auto id = json_text(json_member(entry, "occurrence_id"));
    auto start = json_text(json_member(entry, "start_time"));
    if (!id || !start) continue;
    if (auto at = parse_rfc3339(*start)) out.emplace_back(std::move(*id), *at);
  }
  return out;
}

void set_zoom_fields(Meeting& meeting, const nlohmann::json& result) {
  // All three fields are set from this answer, so a field the answer lacks does not keep an older
  // value.
  meeting.zoom_id = result.is_object() ? json_id_text(result) : std::nullopt;
  meeting.join_url = json_text(json_member(result, "join_url"));
  meeting.passcode = json_text(json_member(result, "password"));
}

// None for the cancel that ends a move: the mail about the move goes out with the new meeting.
std::optional<MeetingMailKind> mail_kind(const Operation& op, const std::vector<Meeting>& written) {
  // A create that carries `replaces` is the second half of a move, so its mail is `moved`; any
  // other single create is `confirmed`.
  if (op.action == OperationAction::create) {
    return !written.empty() && written.front().replaces ? MeetingMailKind::moved
                                                        : MeetingMailKind::confirmed;
  }
  if (op.action == OperationAction::create_series) return MeetingMailKind::confirmed;
  if (op.action == OperationAction::update) return MeetingMailKind::updated;
  // Both cancel actions land here; the cancel queued by retire_replaced has `moved` set and so
  // sends no mail.
  if (op.payload.moved.value_or(false)) return std::nullopt;
  return MeetingMailKind::cancelled;
}

// With no kind (the cancel ending a move) the entry still reads as a cancellation; `count` only
// splits confirmations, e.g. 1 meeting gives the single wording and 4 the series one.
std::string_view audit_action(std::optional<MeetingMailKind> kind, std::size_t count) {
  if (kind == MeetingMailKind::confirmed) {
    return count == 1 ? "Meeting terkonfirmasi" : "Meeting berulang terkonfirmasi";
  }
  if (kind == MeetingMailKind::updated) return "Meeting diperbarui";
  if (kind == MeetingMailKind::moved) return "Meeting dipindahkan ke akun lain";
  return "Meeting dibatalkan";
}

// The earlier meeting of a move gives way once the new one is confirmed, unless it is running
// or no longer confirmed.
Result<void> retire_replaced(WriteTx& tx, const Meeting& created, std::int64_t now) {
  // Precondition: `created.replaces` is set; the caller checks it.
  auto earlier = get_meeting_tx(tx, *created.replaces);
  if (!earlier) return earlier.error();
  // A running or no longer confirmed earlier meeting is left as is and no cancel is queued, so
  // both meetings stay.
  if (earlier->status != MeetingStatus::confirmed || earlier->execution == MeetingExecution::live)
    return {};
  // Marking it `cancelling` lets the queued cancel's completion make it `cancelled`, since
  // apply_result only finishes meetings in that state.
  earlier->status = MeetingStatus::cancelling;
  earlier->moved_to = created.id;
  earlier->updated_at = now;
  if (auto r = put_meeting(tx, *earlier); !r) return r.error();
  OperationPayload payload;
  payload.meeting_id = earlier->id;
  // `moved` makes mail_kind return none for this cancel, so people get one mail about the move,
  // not a second about the cancel.
  payload.moved = true;
  auto cancel = new_operation(new_uuid(), OperationAction::cancel, std::move(payload), now);
  // The cancel is written in the same transaction as the new meeting's confirmation, so both
  // persist or neither does.
  return put_operation(tx, cancel);
}

Result<void> apply_result(WriteTx& tx, const AppState& state, const Operation& op,
                          const std::vector<std::string>& ids, const nlohmann::json& result,
                          std::int64_t now, std::vector<Meeting>& written) {
  if (op.action == OperationAction::cancel || op.action == OperationAction::cancel_series) {
    for (const auto& id : ids) {
      auto meeting = get_meeting_tx(tx, id);
      if (!meeting) return meeting.error();
      // Meetings no longer `cancelling` are skipped and left out of `written`, so a cancel with
      // nothing to do sends no mail and writes no audit entry.
      if (meeting->status != MeetingStatus::cancelling) continue;
      meeting->status = MeetingStatus::cancelled;
      meeting->updated_at = now;
      // A cancelled meeting holds no time any more, so all its reservations are removed.
      if (auto r = delete_meeting_reservations(tx, meeting->id); !r) return r.error();
      if (auto r = put_meeting(tx, *meeting); !r) return r.error();
      written.push_back(std::move(*meeting));
    }
    return {};
  }
  if (op.action == OperationAction::create_series) {
    auto occurrences = occurrence_list(result);
    for (const auto& id : ids) {
      auto meeting = get_meeting_tx(tx, id);
      if (!meeting) return meeting.error();
      meeting->status = MeetingStatus::confirmed;
      set_zoom_fields(*meeting, result);
      meeting->occurrence_id.reset();
      // Occurrences match by exact start second: a meeting at 1700000000 takes the id of the
      // occurrence whose start_time parses to 1700000000; with none it keeps no occurrence id.
      for (const auto& [occ, start] : occurrences) {
        if (start == meeting->input.start_at) {
          meeting->occurrence_id = occ;
          break;
        }
      }
      // An unmatched meeting is flagged for a person to check, except in practice mode, which
      // completes with an empty object and so has no occurrences to match.
      meeting->needs_review = !meeting->occurrence_id && !state.practice();
      meeting->updated_at = now;
      if (auto r = put_meeting(tx, *meeting); !r) return r.error();
      written.push_back(std::move(*meeting));
    }
    return {};
  }
  if (op.action == OperationAction::create || op.action == OperationAction::update) {
    // Only the first listed meeting is handled for a single create or update.
    if (ids.empty()) return bad_input_error("Operasi tidak memiliki meeting");
    auto meeting = get_meeting_tx(tx, ids.front());
    if (!meeting) return meeting.error();
    auto data = operation_payload_meeting(op.payload);
    if (!data) return data.error();
    // The booked fields come from the operation's payload, not from Zoom's answer.
    meeting->input = std::move(*data);
    if (op.action == OperationAction::update) {
      // An update keeps the stored Zoom id, link and passcode; only a create takes them from the
      // answer.
      meeting->revision += 1;
    } else {
      set_zoom_fields(*meeting, result);
    }
    meeting->status = MeetingStatus::confirmed;
    meeting->updated_at = now;
    // Only the hold recorded with this operation stays; older ones of the meeting go.
    if (auto r = delete_meeting_reservations_except(tx, meeting->id, op.id); !r) {
      return r.error();
    }
    // The predecessor is retired before the new meeting is saved, both within this transaction.
    if (op.action == OperationAction::create && meeting->replaces) {
      if (auto r = retire_replaced(tx, *meeting, now); !r) return r.error();
    }
    if (auto r = put_meeting(tx, *meeting); !r) return r.error();
    written.push_back(std::move(*meeting));
    return {};
  }
  // Other actions, such as sync, change no meeting here.
  return {};
}

// The completion's transaction; `lost_answer` is set (and nothing written) when a live create
// came back without the id of the meeting Zoom made.
Result<void> complete(const AppState& state, const Operation& operation,
                      const nlohmann::json& result, bool& lost_answer) {
  // Everything below shares this transaction; any early return drops it and writes nothing.
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  std::int64_t now = tx->clock().now_unix();
  auto op = get_operation_tx(*tx, operation.id);
  if (!op) return op.error();
  // Completing an already succeeded operation again changes nothing, so meetings, mail and audit
  // are never applied twice.
  if (op->status == OperationStatus::succeeded) return {};

  auto ids = payload_meeting_ids(op->payload);
  // Practice mode is exempt, as it completes with an empty object and no Zoom meeting.
  if ((op->action == OperationAction::create || op->action == OperationAction::create_series) &&
      !state.practice() && !(result.is_object() && json_id_text(result))) {
    lost_answer = true;
    // Returning before the commit leaves the operation unchanged for finish_operation to settle as
    // failed.
    return {};
  }

  std::vector<Meeting> written;
  if (auto r = apply_result(*tx, state, *op, ids, result, now, written); !r) return r.error();

  op->status = OperationStatus::succeeded;
  // Clearing the error drops any message left by earlier attempts.
  op->error = "";
  op->updated_at = now;
  if (auto r = put_operation(*tx, *op); !r) return r.error();

  const auto kind = mail_kind(*op, written);
  // No mail when nothing was written, nor for the cancel that ends a move.
  if (!written.empty() && kind) {
    if (auto r = queue_meeting_mail(*tx, *kind, written); !r) return r.error();
  }
  if (!written.empty()) {
    const auto& topic = written.front().input.topic;
    // Five meetings of a series give e.g. "Standup (5 tanggal)"; a single meeting gives just its
    // topic.
    std::string detail =
        written.size() == 1 ? topic : fmt::format("{} ({} tanggal)", topic, written.size());
    // The entry is written with an empty acting user, as the worker and not a person made the
    // change.
    if (auto r = append_audit(*tx, ActingUser{}, audit_action(kind, written.size()), detail); !r) {
      return r.error();
    }
  }
  return tx->commit();
}

}  // namespace

Result<void> finish_operation(const AppState& state, const Operation& operation,
                              const nlohmann::json& result) {
  bool lost_answer = false;
  // `lost_answer` is only acted on when the completion itself returned success; an error is passed
  // back as is.
  auto done = complete(state, operation, result, lost_answer);
  // The settling opens its own transaction, after the completion's has been rolled back.
  if (done && lost_answer) return settle_failed_operation(zoom_dropped_message(), state, operation);
  return done;
}

}  // namespace tavro
