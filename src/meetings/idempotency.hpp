#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "records/booking.hpp"
#include "records/meeting.hpp"
#include "records/recurrence.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// 8 to 100 bytes, compared exactly.
bool is_valid_idempotency_key(std::string_view key);

// The exact text stored per key: what was asked, in a fixed member order, so a repeat of the
// same submission always gives the same bytes whatever order its body had.
std::string booking_fingerprint(const MeetingInput& input, std::optional<std::string_view> existing,
                                const std::optional<Recurrence>& recurrence,
                                std::optional<std::string_view> replaces,
                                std::optional<std::string_view> request,
                                std::optional<std::int64_t> revision);

// Sends the read of lookup_idempotency ahead (see WriteTx::read_ahead).
void read_idempotency_ahead(WriteTx& tx, std::string_view key);

// Nothing when the key is new; the earlier answer when it was used with the same fingerprint;
// 409 when it was used for other data.
Result<std::optional<BookingAnswer>> lookup_idempotency(WriteTx& tx, std::string_view key,
                                                        std::string_view fingerprint);

// The host of the booking first made under `key`, or nothing for an unused key (or one whose
// booking named no host). Read on the pool, outside any transaction.
Result<std::optional<std::string>> idempotency_host(Pool& pool, std::string_view key);

Result<void> insert_idempotency(WriteTx& tx, std::string_view key, std::string_view fingerprint,
                                std::string_view operation_id);

}  // namespace tavro
