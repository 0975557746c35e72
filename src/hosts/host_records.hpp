#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/api_error.hpp"
#include "records/meeting.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// Meetings still being processed with Zoom, or booked here and not over yet (or live), on one of
// the hosts. Meetings found in Zoom without a booking never count.
std::uint64_t count_host_open_meetings(const std::vector<Meeting>& meetings,
                                       const std::vector<std::string>& host_ids, std::int64_t now);

// Removes the hosts with their reservations, live blocks and Zoom-only meetings in the caller's
// transaction; meetings booked here stay as history without reservations. Does not commit.
Result<void> remove_host_records(WriteTx& tx, const std::vector<std::string>& host_ids);

}  // namespace tavro
