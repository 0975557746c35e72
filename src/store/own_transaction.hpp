#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "store/db.hpp"
#include "store/pool.hpp"

namespace tavro {

// What a transaction of its own is for. One that only reads is begun READ ONLY on PostgreSQL: the
// server refuses it any write, and a COMMIT whose answer is lost is known to have saved nothing.
enum class TransactionUse { writes, reads };

// Runs `work` in a transaction of its own on one connection, outside the write gate: the upkeep
// of the schema and of the change table, which none of the program's writers waits for. The
// transaction commits when `work` answers true; false, or a failure, rolls it back. A connection
// left in doubt is closed rather than lent again. With `lock_wait`, no statement of it waits
// longer than that for a lock another session holds (its first one included) and fails as a
// lock wait instead.
// `use` tells whether it only reads.
DbResult<bool> in_own_transaction(Pool& pool,
                                  const std::function<DbResult<bool>(DbConnection&)>& work,
                                  std::optional<std::chrono::milliseconds> lock_wait = {},
                                  TransactionUse use = TransactionUse::writes);

}  // namespace tavro
