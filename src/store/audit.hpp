#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/api_error.hpp"
#include "store/acting_user.hpp"
#include "store/item_rows.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// Adds one entry (kind `audit`, a new UUID as id, the transaction clock's time) in the caller's
// transaction, so the entry exists exactly when the change it describes is committed.
Result<void> insert_audit_entry(WriteTx& tx, std::string_view action, std::string_view detail,
                                std::string_view actor);

// insert_audit_entry with the acting user's text as actor.
Result<void> append_audit(WriteTx& tx, const ActingUser& actor, std::string_view action,
                          std::string_view detail);

// The `limit` newest entries, newest `at` first and equal times in ascending bytewise `id` order.
// Found through the index of `at`: the cost follows `limit`, not the years of entries. An entry
// without a numeric `at` is left out.
Result<std::vector<ItemText>> list_newest_audit_rows(Pool& pool, std::size_t limit);

}  // namespace tavro
