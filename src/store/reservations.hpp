#pragma once

#include <cstdint>
#include <string_view>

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

}  // namespace tavro
