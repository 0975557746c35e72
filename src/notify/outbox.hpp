#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api_error.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// An iCalendar attachment with its method ("REQUEST" or "CANCEL").
struct CalendarPart {
  std::string ics;
  std::string method;
};

// Queues one e-mail in the caller's transaction, so it exists exactly when the change that
// causes it commits. Nothing is queued (and the call succeeds) when the SMTP settings cannot be
// read, sending is switched off, or no recipient remains. Recipients are sorted bytewise and
// exact repeats dropped; letter case is kept. `secret` is a sealed text or empty; `expires_at`
// 0 means no expiry.
Result<void> insert_outbox_email(WriteTx& tx, std::vector<std::string> recipients,
                                 std::string subject, std::string body, std::string secret,
                                 std::optional<CalendarPart> calendar, std::int64_t expires_at);

// insert_outbox_email without a secret or expiry.
Result<void> queue_email(WriteTx& tx, std::vector<std::string> recipients, std::string subject,
                         std::string body, std::optional<CalendarPart> calendar);

}  // namespace tavro
