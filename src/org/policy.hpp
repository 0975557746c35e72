#pragma once

#include "core/api_error.hpp"
#include "records/org.hpp"
#include "store/items.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// The booking policy, item (policy, default), on a write transaction; load_policy reads it on
// the pool.
Result<Policy> get_policy_tx(WriteTx& tx);
Result<void> put_policy(WriteTx& tx, const Policy& policy);

// Replaces the policy; a gap may change only while no reservation is still to come.
Result<Policy> update_policy(Pool& pool, const Policy& policy, std::string_view actor);

}  // namespace tavro
