#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/api_error.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// The five values a reservation row takes from the meeting and the policy in force.
struct ReservationInput {
  std::string_view host_id;
  std::int64_t start_at = 0;
  std::int64_t end_at = 0;
  std::int64_t before_minutes = 0;
  std::int64_t after_minutes = 0;
};

// Holds the host from start_at - 60*before_minutes to end_at + 60*after_minutes (half-open).
// An empty or reversed span is refused by the table; a span beyond the 64-bit range is refused
// here before it can wrap around.
Result<void> insert_reservation(WriteTx& tx, std::string_view id, std::string_view meeting_id,
                                const ReservationInput& input);

// For any meeting input and policy record with the usual field names.
template <class Input, class Policy>
Result<void> insert_reservation(WriteTx& tx, std::string_view id, std::string_view meeting_id,
                                const Input& input, const Policy& policy) {
  return insert_reservation(tx, id, meeting_id,
                            ReservationInput{input.host_id, input.start_at, input.end_at,
                                             policy.before_minutes, policy.after_minutes});
}

// Removes every row of the meeting; none is no error.
Result<void> delete_meeting_reservations(WriteTx& tx, std::string_view meeting_id);
// Removes the meeting's rows but the one with id `keep_id`.
Result<void> delete_meeting_reservations_except(WriteTx& tx, std::string_view meeting_id,
                                                std::string_view keep_id);
// Removes the one row with this id, if any.
Result<void> delete_reservation(WriteTx& tx, std::string_view id);
// Removes every row of the host.
Result<void> delete_host_reservations(WriteTx& tx, std::string_view host_id);

// Sends the read of the two below ahead (see WriteTx::read_ahead).
void read_overlaps_ahead(WriteTx& tx, std::string_view host_id, std::int64_t from,
                         std::int64_t until);

// The meeting ids of the host's rows that overlap [from, until), in no particular order. Found
// through the start-time index between `from` less the host's longest row and `until`, so the
// cost follows the rows near the slot, not the host's rows before or after it.
Result<std::vector<std::string>> overlapping_reservation_meetings(WriteTx& tx,
                                                                  std::string_view host_id,
                                                                  std::int64_t from,
                                                                  std::int64_t until);
// True when any row of the host overlaps [from, until), found the same way.
Result<bool> host_reservation_overlaps(WriteTx& tx, std::string_view host_id, std::int64_t from,
                                       std::int64_t until);

// The host's minutes held by rows ending after `now`, each row's minutes truncated. Read from
// the minutes per day of end for the days after today's, so the cost follows the days booked
// ahead and today's rows, not every row ahead.
Result<std::int64_t> booked_minutes_ahead(WriteTx& tx, std::string_view host_id, std::int64_t now);
// How many rows, of every host, end after `now`.
Result<std::int64_t> count_reservations_ahead(WriteTx& tx, std::int64_t now);

}  // namespace tavro
