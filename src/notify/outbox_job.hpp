#pragma once

#include <cstdint>

#include "core/api_error.hpp"
#include "state/app_state.hpp"

namespace tavro {

inline constexpr std::size_t kOutboxBatch = 20;
inline constexpr std::int64_t kOutboxKeepSeconds = 2'592'000;  // 30 days
inline constexpr int kOutboxMaxAttempts = 5;

// The wait before the next try after the given number of failed attempts (1 to 4); none after.
std::int64_t outbox_retry_delay(std::int64_t attempts);

// One pass of the outbox: sends up to 20 due e-mails, oldest first, stores each outcome in its
// own write transaction (no transaction is open while a mail is sent), then removes finished
// e-mails older than 30 days. A failed send is stored on its e-mail; only a failure to read or
// write the store ends the pass.
Result<void> process_outbox(const AppState& state);

}  // namespace tavro
