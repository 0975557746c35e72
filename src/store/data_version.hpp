#pragma once

#include <cstdint>
#include <optional>

#include "core/api_error.hpp"
#include "store/pool.hpp"

namespace tavro {

// A number that moves on with every committed write transaction that may have changed data, of
// this program or of another one on the same database, and stays still for those that only read
// under the write lock: equal readings mean nothing was written in between. Read it before the
// data it stands for, so that what is read after is at least as new as the reading. None when
// this program's commits kept it from being read consistently; the data may then have changed.
Result<std::optional<std::int64_t>> data_version(Pool& pool);

}  // namespace tavro
