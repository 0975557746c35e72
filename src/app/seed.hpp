#pragma once

#include <span>

#include "core/api_error.hpp"
#include "records/connection.hpp"
#include "state/app_state.hpp"

namespace tavro {

// Runs once before serving: makes sure a booking policy exists; in practice mode fills a store
// without hosts with a sample office; in live mode marks hosts whose connection is not loaded and
// writes the hosts the connections file declares. One write transaction; nothing stays on failure.
Result<void> seed_database(AppState& state, std::span<const Connection> file_connections);

}  // namespace tavro
