#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/api_error.hpp"
#include "records/host.hpp"
#include "records/org.hpp"
#include "state/sync_period.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// Whether one host can take one slot: nothing when free, else the first reason why not, as a
// text for people. Runs inside the caller's write transaction so what it read still holds when
// the caller stores its own reservation. `exclude` names a meeting being changed or moved. A host
// whose last sync is older than the limit of `sync` is refused: its schedule may have changed in
// Zoom since.
Result<std::optional<std::string>> check_host_conflicts(WriteTx& tx, const Host& host,
                                                        const SyncPeriod& sync,
                                                        const Policy& policy, std::int64_t start_at,
                                                        std::int64_t end_at,
                                                        std::int64_t participants,
                                                        std::optional<std::string_view> exclude);

// Sends the overlap search of check_host_conflicts ahead (see WriteTx::read_ahead), for the gaps of
// `policy`: it is of use when the policy of the transaction has the same gaps.
void read_host_conflicts_ahead(WriteTx& tx, std::string_view host_id, const Policy& policy,
                               std::int64_t start_at, std::int64_t end_at);

}  // namespace tavro
