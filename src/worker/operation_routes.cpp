/*
 * Serves two staff endpoints over operations: one asks for a sync operation and answers with its
 * id, the other marks a failed operation dismissed and records an audit entry naming what failed,
 * both writes in one transaction.
 */
#include "worker/operation_routes.hpp"

#include <string>

#include "meetings/meeting_store.hpp"
#include "meetings/operations.hpp"
#include "records/json.hpp"
#include "store/audit.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"

namespace tavro {
namespace {

// Create and series create share wording, as do both cancels; sync and any other action read as a
// sync.
std::string_view action_words(const Word<OperationAction>& action) {
  if (action == OperationAction::create || action == OperationAction::create_series)
    return "membuat meeting";
  if (action == OperationAction::update) return "mengubah jadwal";
  if (action == OperationAction::cancel || action == OperationAction::cancel_series)
    return "membatalkan meeting";
  return "sinkronisasi";
}

}  // namespace

Result<Response> handle_sync(AppState& state, Request&) {
  auto id = enqueue_sync_operation(*state.pool);
  if (!id) return id.error();
  // The answer is only the operation id; the sync itself runs later in the worker.
  return json_response(200, dump_json(nlohmann::json{{"operation_id", *id}}));
}

Result<Response> handle_dismiss_operation(AppState& state, Request& request) {
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  auto op = get_operation_tx(*tx, request.param);
  if (!op) return op.error();
  // Anything but `failed`, including an already dismissed operation, is refused, so dismissing
  // twice is an error.
  if (op->status != OperationStatus::failed) {
    return bad_input_error("Hanya proses yang gagal yang bisa ditandai selesai");
  }
  op->status = OperationStatus::dismissed;
  op->updated_at = tx->clock().now_unix();
  if (auto r = put_operation(*tx, *op); !r) return r.error();

  // A failed update of a meeting titled Weekly review gives "Gagal mengubah jadwal: Weekly
  // review".
  std::string detail = "Gagal ";
  detail += action_words(op->action);
  if (const auto& id = op->payload.meeting_id) {
    // A meeting removed since is no error here: the entry just names no topic. The read fails
    // no statement, so the transaction stays usable.
    if (auto meeting = get_meeting_tx(*tx, *id)) {
      detail += ": " + meeting->input.topic;
    }
  }
  // The entry names the requesting user, unlike the worker's entries.
  if (auto r = insert_audit_entry(*tx, "Masalah ditandai selesai", detail, request.actor); !r) {
    return r.error();
  }
  if (auto r = tx->commit(); !r) return r.error();
  return json_response(200, dump_json(nlohmann::json{{"ok", true}}));
}

void register_operation_routes(Router& router, AppState& state) {
  // Both routes need a staff session and take a JSON body.
  router.add({.method = "POST",
              .path = "/api/sync",
              .guard = Guard::session_staff,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_sync)});
  router.add({.method = "POST",
              .path = "/api/operations/{id}/dismiss",
              .guard = Guard::session_staff,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_dismiss_operation)});
}

}  // namespace tavro
