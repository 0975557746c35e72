#pragma once

#include <vector>

#include "core/api_error.hpp"
#include "records/connection.hpp"
#include "store/pool.hpp"

namespace tavro {

// The masked view of every stored connection, oldest first (equal times keep id order).
Result<std::vector<ConnectionView>> list_connection_views(Pool& pool);

}  // namespace tavro
