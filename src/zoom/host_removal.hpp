#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/api_error.hpp"
#include "records/meeting.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// Whether a meeting of one of the hosts still has to happen or is still being worked on in
// Zoom; such a meeting keeps its host from being removed. Imported meetings never count.
bool is_open_host_meeting(const Meeting& meeting, std::int64_t now);

// Open meetings among `meetings` whose host is one of `host_ids`.
std::uint64_t count_open_meetings(const std::vector<Meeting>& meetings,
                                  const std::vector<std::string>& host_ids, std::int64_t now);

// The same over every stored meeting, read on the pool, at the pool clock's time.
Result<std::uint64_t> count_host_open_meetings(Pool& pool,
                                               const std::vector<std::string>& host_ids);
// The same inside a write transaction, at the transaction clock's time.
Result<std::uint64_t> count_host_open_meetings_tx(WriteTx& tx,
                                                  const std::vector<std::string>& host_ids);

// Removes, on the caller's transaction, the reservations and live blocks of the hosts, their
// imported meetings, and the hosts themselves. Booked meetings stay stored. The caller commits.
Result<void> remove_host_records(WriteTx& tx, const std::vector<std::string>& host_ids);

}  // namespace tavro
