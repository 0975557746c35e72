#include "bootstrap/unreadable_records.hpp"

#include <string>

#include "core/log.hpp"

namespace tavro {

void report_left_out(const ApiError& error) {
  const ErrorCause& cause = error.cause;
  // Apart from the data errors of the same rows (log_error_cause), which a request that reads
  // the row itself may meet.
  if (!log_first_time("left out\n" + cause.record_kind + '\n' + cause.record_id,
                      cause.record_digest)) {
    return;
  }
  log_event(LogLevel::warn, "tavro_meeting::bootstrap",
            "unreadable record left out of the document",
            {{"kind", cause.record_kind},
             {"id", cause.record_id},
             {"error", cause.empty() ? error.message : cause.text}});
}

}  // namespace tavro
