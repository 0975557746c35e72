#pragma once

#include "core/api_error.hpp"
#include "records/snapshot.hpp"
#include "state/app_state.hpp"

namespace tavro {

// Reads items, reservations and idempotency rows inside one transaction, so the snapshot shows
// one moment of the store (a meeting never without its reservation). Login sessions and
// pending sign-on exchanges are left out.
Result<Snapshot> snapshot_database(const AppState& state);

}  // namespace tavro
