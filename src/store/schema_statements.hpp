#pragma once

#include <string_view>

#include "store/db.hpp"
#include "store/pool.hpp"

namespace tavro {

// Runs the statements of `list` (separated by semicolons) one by one, outside any transaction.
// On PostgreSQL a CREATE INDEX IF NOT EXISTS of an index that exists is left out: the statement
// would take a lock on its table first, and wait for any session that holds a change to it.
DbResult<void> apply_statements(Pool& pool, std::string_view list);

}  // namespace tavro
