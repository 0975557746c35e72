#pragma once

#include "core/api_error.hpp"
#include "records/org.hpp"
#include "store/items.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// The booking policy: the item (policy, default), read on the pool. No default of its own: a
// missing item is 404.
Result<Policy> load_policy(Pool& pool);

// The same on a write transaction.
Result<Policy> get_policy_tx(WriteTx& tx);
// Sends the read of get_policy_tx ahead (see WriteTx::read_ahead).
void read_policy_ahead(WriteTx& tx);
Result<void> put_policy(WriteTx& tx, const Policy& policy);

// Replaces the policy; a gap may change only while no reservation is still to come.
Result<Policy> update_policy(Pool& pool, const Policy& policy, std::string_view actor);

}  // namespace tavro
