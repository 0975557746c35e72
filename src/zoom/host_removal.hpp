#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/api_error.hpp"
#include "hosts/host_records.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// Open meetings of the hosts over every stored meeting, read on the pool at the pool clock's
// time (the quick check before a removal).
Result<std::uint64_t> count_host_open_meetings(Pool& pool,
                                               const std::vector<std::string>& host_ids);
// The same inside the removal's write transaction, where the answer is binding.
Result<std::uint64_t> count_host_open_meetings_tx(WriteTx& tx,
                                                  const std::vector<std::string>& host_ids);

}  // namespace tavro
