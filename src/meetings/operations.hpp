#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "records/meeting.hpp"
#include "records/operation.hpp"
#include "records/recurrence.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// A queued operation, due at once. Stores nothing: the caller puts it in its own transaction.
Operation new_operation(std::string id, OperationAction action, OperationPayload payload,
                        std::int64_t now);

Result<void> put_operation(WriteTx& tx, const Operation& operation);
Result<Operation> get_operation_tx(WriteTx& tx, std::string_view id);

// The operations whose status is one of `statuses`, in ascending bytewise `id` order. Read
// through the status index: finished operations, however many, cost nothing here.
Result<std::vector<Operation>> list_operations_with_status(
    WriteTx& tx, std::initializer_list<OperationStatus> statuses);
Result<std::vector<Operation>> list_operations_with_status(
    Pool& pool, std::initializer_list<OperationStatus> statuses);

// Makes sure one sync pass is pending and gives its operation id.
Result<std::string> enqueue_sync_operation(Pool& pool);

// The meetings an operation concerns: the text elements of a non-empty `meeting_ids`, else a
// text `meeting_id`, else none.
std::vector<std::string> payload_meeting_ids(const OperationPayload& payload);

// The booked fields of a create, create_series or update payload.
Result<MeetingInput> operation_payload_meeting(const OperationPayload& payload);

// The repeat rule of a create_series payload.
Result<Recurrence> operation_payload_rule(const OperationPayload& payload);

}  // namespace tavro
