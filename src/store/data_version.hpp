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

// The data version together with the number of this program's committed writers that wrote
// (the numbering of the write gate's change log), read at one moment. Each such writer moves the
// version on by exactly one, so when between two marks the version moved on as far as `writes`,
// no other program wrote in between, and the change log tells every item that changed.
struct DataMark {
  std::int64_t version = 0;
  std::uint64_t writes = 0;
};
Result<std::optional<DataMark>> data_mark(Pool& pool);

// Whether everything that changed between the two marks was written by this program's writers.
bool written_here_alone(const DataMark& before, const DataMark& after);

}  // namespace tavro
