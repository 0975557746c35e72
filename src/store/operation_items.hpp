#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/api_error.hpp"
#include "store/item_rows.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// The `operation` items whose stored `status` is `status`, in ascending bytewise `id` order.
// Found through the status index: the cost follows the operations of that status, not every
// operation ever stored.
Result<std::vector<ItemText>> list_operation_rows_by_status(Pool& pool, std::string_view status);
Result<std::vector<ItemText>> list_operation_rows_by_status(WriteTx& tx, std::string_view status);

// The operations whose `status` is `status` or `other_status` and whose
// `updated_at` is `since` or later, in ascending bytewise `id` order, through the index of status
// and `updated_at`: the cost follows the operations changed since then, not those that failed
// long ago. An operation of those statuses without a numeric `updated_at` is among them, since
// nothing rules it out; its record is the caller's to refuse.
Result<std::vector<ItemText>> list_operation_rows_with_status_since(Pool& pool,
                                                                    std::string_view status,
                                                                    std::string_view other_status,
                                                                    std::int64_t since);

// The `limit` newest operations, newest `created_at` first and equal times in ascending bytewise
// `id` order; found through the index of `created_at`.
Result<std::vector<ItemText>> list_newest_operation_rows(Pool& pool, std::size_t limit);

// The same among the operations of `action` whose status is `status` or `other_status`, through
// the index of action and `created_at`: the cost follows the newest operations of the action.
Result<std::vector<ItemText>> list_newest_operation_rows_of_action(Pool& pool,
                                                                   std::string_view action,
                                                                   std::string_view status,
                                                                   std::string_view other_status,
                                                                   std::size_t limit);

}  // namespace tavro
