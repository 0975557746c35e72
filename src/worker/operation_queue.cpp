#include "worker/operation_queue.hpp"

#include <optional>
#include <string>
#include <vector>

#include "core/zone_time.hpp"
#include "meetings/meeting_store.hpp"
#include "meetings/operations.hpp"
#include "org/org_settings.hpp"
#include "records/recurrence.hpp"
#include "store/items.hpp"
#include "store/orderings.hpp"
#include "store/store_errors.hpp"
#include "store/write_tx.hpp"
#include "worker/failure_settling.hpp"
#include "worker/operation_completion.hpp"
#include "worker/sync_pass.hpp"
#include "zoom/meeting_body.hpp"
#include "zoom/zoom_calls.hpp"

namespace tavro {
namespace {

// An update of a meeting that has no Zoom meeting yet cannot be carried out; a refusal (not an
// unknown outcome) so the meeting returns to where it was.
ZoomError no_zoom_meeting_error() { return ZoomError("Meeting belum memiliki ID Zoom", 0, 400); }

// What became of an operation whose Zoom work was cut off is unknown until a sync looks.
void settle_stuck(Operation& op) {
  op.status =
      op.action == OperationAction::sync ? OperationStatus::failed : OperationStatus::uncertain;
  op.error = std::string(kStuckText);
}

// Step one, in its own short transaction: stuck operations end, the oldest due one is taken.
Result<std::optional<Operation>> take_operation(const AppState& state) {
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  std::int64_t now = tx->clock().now_unix();
  auto operations =
      list_operations_with_status(*tx, {OperationStatus::queued, OperationStatus::processing});
  if (!operations) return operations.error();

  bool settled = false;
  for (auto& op : *operations) {
    if (op.status == OperationStatus::processing && now - op.updated_at > kStuckAfterSeconds) {
      settle_stuck(op);
      if (auto r = put_operation(*tx, op); !r) return r.error();
      settled = true;
    }
  }

  sort_operations_by_created_at_asc(*operations);
  std::optional<Operation> taken;
  for (auto& op : *operations) {
    if (op.status == OperationStatus::queued && op.next_at <= now) {
      op.status = OperationStatus::processing;
      op.attempts += 1;
      op.updated_at = now;
      if (auto r = put_operation(*tx, op); !r) return r.error();
      taken = op;
      break;
    }
  }
  // An idle pass ends without a commit: nothing to make durable, and the data version (which
  // every commit advances) stays, so the bootstrap document stays built.
  if (!settled && !taken) return taken;  // dropping the transaction writes nothing
  if (auto r = tx->commit(); !r) return r.error();
  return taken;
}

// The Zoom work of a meeting action; a JSON answer on success.
Result<ZoomResult<nlohmann::json>> call_zoom(const AppState& state, const Operation& op,
                                             const Meeting& meeting, const Host& host,
                                             const Org& org) {
  std::string zone = zone_name_for_label(org.timezone);
  std::string zoom_id = meeting.zoom_id.value_or("");
  std::optional<std::string_view> occurrence;
  if (meeting.occurrence_id) occurrence = std::string_view(*meeting.occurrence_id);

  if (op.action == OperationAction::create) {
    auto data = operation_payload_meeting(op.payload);
    if (!data) return data.error();
    return zoom_create_meeting(state, host, zoom_meeting_body(meeting.id, *data, zone));
  }
  if (op.action == OperationAction::create_series) {
    auto rule = operation_payload_rule(op.payload);
    if (!rule) return rule.error();
    auto data = operation_payload_meeting(op.payload);
    if (!data) return data.error();
    auto ids = payload_meeting_ids(op.payload);
    std::string reference = meeting.id;
    if (op.payload.series_id && *op.payload.series_id) reference = **op.payload.series_id;
    auto body = zoom_meeting_body(reference, *data, zone);
    body["type"] = 8;
    body["recurrence"] = zoom_recurrence_body(*rule, data->start_at,
                                              static_cast<std::int64_t>(ids.size()), org.timezone);
    return zoom_create_meeting(state, host, body);
  }
  if (op.action == OperationAction::update) {
    auto data = operation_payload_meeting(op.payload);
    if (!data) return data.error();
    // A meeting that never reached Zoom has nothing to change there; sending it would address
    // the collection path instead of a meeting.
    if (zoom_id.empty()) return ZoomResult<nlohmann::json>(no_zoom_meeting_error());
    auto body = zoom_meeting_body(meeting.id, *data, zone);
    if (occurrence) {
      body.erase("topic");
      body.erase("type");
    }
    return zoom_update_meeting(state, host, zoom_id, body, occurrence);
  }
  if (op.action == OperationAction::cancel || op.action == OperationAction::cancel_series) {
    // Nothing exists in Zoom to delete: the cancel is complete here.
    if (zoom_id.empty()) return ZoomResult<nlohmann::json>(nlohmann::json::object());
    if (op.action == OperationAction::cancel_series) occurrence.reset();
    return zoom_delete_meeting(state, host, zoom_id, occurrence);
  }
  return ZoomResult<nlohmann::json>(ZoomError("Operasi tidak dikenal", 0, 400));
}

Result<void> run_meeting_action(const AppState& state, const Operation& op) {
  if (!op.payload.meeting_id) return bad_input_error("Operasi tidak memiliki meeting");
  auto meeting = get_meeting(*state.pool, *op.payload.meeting_id);
  if (!meeting) return meeting.error();
  auto host = get_item<Host>(*state.pool, meeting->input.host_id);
  if (!host) return host.error();
  auto org = get_org_settings(*state.pool);
  if (!org) return org.error();

  if (state.practice()) return finish_operation(state, op, nlohmann::json::object());

  auto answer = call_zoom(state, op, *meeting, *host, *org);
  if (!answer) return answer.error();
  if (!*answer) return settle_failed_operation(answer->error(), state, op);
  return finish_operation(state, op, **answer);
}

}  // namespace

Result<int> settle_interrupted_operations(const AppState& state) {
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  auto operations = list_operations_with_status(*tx, {OperationStatus::processing});
  if (!operations) return operations.error();
  if (operations->empty()) return 0;  // dropping the transaction writes nothing
  for (auto& op : *operations) {
    settle_stuck(op);
    if (auto r = put_operation(*tx, op); !r) return r.error();
  }
  if (auto r = tx->commit(); !r) return r.error();
  if (auto r = enqueue_sync_operation(*state.pool); !r) return r.error();
  return static_cast<int>(operations->size());
}

Result<void> process_operation_queue(const AppState& state) {
  auto taken = take_operation(state);
  if (!taken) return taken.error();
  if (!*taken) return {};
  const Operation& op = **taken;
  if (op.action == OperationAction::sync) return run_sync_operation(state, op);
  return run_meeting_action(state, op);
}

}  // namespace tavro
