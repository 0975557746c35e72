#pragma once

#include <cstdint>

#include "core/api_error.hpp"
#include "store/pool.hpp"

namespace tavro {

// A number that every committed write transaction advances (the scheduler_lock counter): equal
// readings mean nothing was written in between. Read it before the data it stands for, so that
// what is read after is at least as new as the reading.
Result<std::int64_t> data_version(Pool& pool);

}  // namespace tavro
