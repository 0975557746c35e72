#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "meetings/recurrence.hpp"
#include "records/booking.hpp"
#include "records/meeting.hpp"
#include "records/org.hpp"
#include "records/recurrence.hpp"
#include "state/sync_period.hpp"
#include "store/pool.hpp"

namespace tavro {

struct AppState;

// What one booking submission asks. `existing` changes that meeting; without it new meetings are
// made, one per date. `replaces` marks a move; `request` approves that request.
struct BookingSubmission {
  std::optional<std::int64_t> revision;
  std::optional<Recurrence> recurrence;
  MeetingInput input;
  std::string idempotency_key;
  std::optional<std::string> replaces;
  std::optional<std::string> existing;
  std::optional<std::string> request;
};

// Where a booking is stored, whether the program runs in practice mode, and how fresh a host's
// sync must be to take it.
struct BookingPlace {
  Pool& pool;
  bool practice = false;
  SyncPeriod sync = {};
};

// The place of the running service's bookings.
BookingPlace booking_place_of(const AppState& state);

// A submission whose fields, key, dates, horizon and work hours have been checked, with its
// fingerprint: everything decided before the write transaction opens.
struct PreparedBooking {
  BookingSubmission submission;
  std::vector<Occurrence> dates;
  std::string fingerprint;
  std::string timezone;
  Policy policy;  // as read before the transaction
};

// The refusals of a move of `meeting` to the account `target_host_id`, in their order. Applied
// on the pool read and again inside the write transaction, where a cancel or move that
// committed meanwhile is seen.
Result<void> check_movable(const Meeting& meeting, std::string_view target_host_id);

// Steps before the transaction: reads policy and profile from the pool and checks the input.
Result<PreparedBooking> prepare_booking(Pool& pool, const BookingSubmission& submission);
// Steps inside one write transaction: key lookup, host checks, writes, audit, commit.
Result<BookingAnswer> record_booking(BookingPlace place, const PreparedBooking& prepared,
                                     std::string_view actor);

// The one path that records new meetings, series, changes, moves and approvals. A repeat of the
// same submission under the same key answers the first answer again.
Result<BookingAnswer> submit_booking(BookingPlace place, const BookingSubmission& submission,
                                     std::string_view actor);

}  // namespace tavro
