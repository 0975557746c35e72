/*
 * Keeps the operation queue: it builds queued operations, stores and reads them by id inside a
 * write transaction, and lists those in chosen statuses from either a transaction or the pool
 * through one shared template. enqueue_sync_operation uses that listing inside its own transaction
 * to give back a queued or processing sync operation before adding a new one. The payload readers
 * prefer the decoded members of an OperationPayload and fall back to the raw JSON kept in `kept`,
 * so a member that failed to decode is decoded again for its error.
 */
#include "meetings/operations.hpp"

#include <algorithm>

#include "core/uuid.hpp"
#include "store/decoded_items.hpp"
#include "store/items.hpp"
#include "store/operation_items.hpp"
#include "store/write_tx.hpp"

namespace tavro {

namespace {

// Serves any source that list_operation_rows_by_status accepts, running one listing per status
// into the same vector; the first failing listing ends the call with its error and the rows
// gathered so far are dropped with `out`.
template <class Source>
Result<std::vector<Operation>> operations_with_status(
    Source& source, std::initializer_list<OperationStatus> statuses) {
  std::vector<Operation> out;
  for (OperationStatus status : statuses) {
    auto r = append_decoded(out, list_operation_rows_by_status(source, word_text(status)));
    if (!r) return r.error();
  }
  // Sorting after the merge makes the order independent of the order of `statuses`: ids "b"
  // (queued) and "a" (processing) come out as "a", "b" for either order of the two statuses.
  std::sort(out.begin(), out.end(),
            [](const Operation& a, const Operation& b) { return a.id < b.id; });
  return out;
}

}  // namespace

Result<std::vector<Operation>> list_operations_with_status(
    WriteTx& tx, std::initializer_list<OperationStatus> statuses) {
  return operations_with_status(tx, statuses);
}

Result<std::vector<Operation>> list_operations_with_status(
    Pool& pool, std::initializer_list<OperationStatus> statuses) {
  return operations_with_status(pool, statuses);
}

Operation new_operation(std::string id, OperationAction action, OperationPayload payload,
                        std::int64_t now) {
  Operation op;
  op.id = std::move(id);
  op.action = action;
  op.status = OperationStatus::queued;
  op.payload = std::move(payload);
  op.created_at = now;
  op.updated_at = now;
  op.error = "";
  op.attempts = 0;
  op.next_at = now;
  return op;
}

Result<void> put_operation(WriteTx& tx, const Operation& operation) {
  return put_item(tx, operation.id, operation);
}

Result<Operation> get_operation_tx(WriteTx& tx, std::string_view id) {
  return get_item<Operation>(tx, id);
}

// The check for a pending sync and the insert run in one write transaction, so both see the same
// queue.
Result<std::string> enqueue_sync_operation(Pool& pool) {
  auto tx = begin_write(pool);
  if (!tx) return tx.error();
  auto operations =
      list_operations_with_status(*tx, {OperationStatus::queued, OperationStatus::processing});
  if (!operations) return operations.error();
  for (const auto& op : *operations) {
    if (op.action == OperationAction::sync) {
      return op.id;  // dropping the transaction writes nothing
    }
  }
  // The id comes from new_uuid and the timestamp from the transaction's clock, which also sets
  // next_at.
  auto op =
      new_operation(new_uuid(), OperationAction::sync, OperationPayload{}, tx->clock().now_unix());
  if (auto r = put_operation(*tx, op); !r) return r.error();
  if (auto r = tx->commit(); !r) return r.error();
  return op.id;
}

// Precedence: the decoded meeting_ids, else a JSON array in `kept` with non-string elements
// skipped; meeting_id is added only when that gives nothing, so meeting_ids [] with meeting_id
// "m1" gives ["m1"].
std::vector<std::string> payload_meeting_ids(const OperationPayload& payload) {
  std::vector<std::string> out;
  if (payload.meeting_ids) {
    out = *payload.meeting_ids;
  } else if (auto ids = payload.kept.find("meeting_ids");
             ids != payload.kept.end() && ids->is_array()) {
    for (const auto& id : *ids) {
      if (id.is_string()) out.push_back(id.get<std::string>());
    }
  }
  if (out.empty() && payload.meeting_id) out.push_back(*payload.meeting_id);
  return out;
}

// A member that did not read is in `kept`: reading it again gives the reader's own refusal.
Result<MeetingInput> operation_payload_meeting(const OperationPayload& payload) {
  if (payload.data) return *payload.data;
  auto data = payload.kept.find("data");
  // Missing from both the decoded members and `kept`.
  if (data == payload.kept.end()) return data_error("missing field `data`");
  auto input = decode_meeting_input(*data);
  if (!input) return data_error(input.error().text());
  return std::move(*input);
}

Result<Recurrence> operation_payload_rule(const OperationPayload& payload) {
  if (payload.recurrence && *payload.recurrence) return **payload.recurrence;
  // A present but empty recurrence leaves `value` as JSON null, so the refusal comes from
  // decode_recurrence itself; an absent one is read from `kept`, and absence there is its own
  // error.
  nlohmann::json value = nullptr;
  if (!payload.recurrence) {
    auto kept = payload.kept.find("recurrence");
    if (kept == payload.kept.end()) return data_error(JsonError{"missing field `recurrence`"});
    value = *kept;
  }
  auto rule = decode_recurrence(value);
  if (!rule) return data_error(rule.error());
  return std::move(*rule);
}

}  // namespace tavro
