/*
 * Maps error kinds to HTTP statuses, logs an error's cause at the request or job boundary (a cause
 * naming a record only the first time its body is met), and turns an unchecked error result into a
 * plain exception.
 */
#include "core/api_error.hpp"

#include <stdexcept>

#include "core/log.hpp"

namespace tavro {

std::uint16_t status_of(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::bad_input:
    case ErrorKind::outside_service:
      return 400;
    case ErrorKind::unauthenticated:
      return 401;
    case ErrorKind::forbidden:
      return 403;
    case ErrorKind::not_found:
      return 404;
    case ErrorKind::conflict:
      return 409;
    case ErrorKind::too_many:
      return 429;
    case ErrorKind::busy:
    case ErrorKind::stopping:
      return 503;
    case ErrorKind::storage:
    case ErrorKind::internal:
      // storage and internal leave the switch and get 500, as does any value outside the listed
      // kinds.
      break;
  }
  return 500;
}

void log_error_cause(const ApiError& e) {
  if (e.cause.empty()) return;
  if (!e.cause.names_record()) {
    log_event(LogLevel::error, "tavro_meeting", e.cause.event, {{"error", e.cause.text}});
    return;
  }
  // Kind and id joined by a newline form the key, and the record's digest goes along with it, so a
  // record whose body changes is logged again.
  const std::string key = e.cause.record_kind + '\n' + e.cause.record_id;
  if (!log_first_time(key, e.cause.record_digest)) return;
  log_event(LogLevel::error, "tavro_meeting", e.cause.event,
            {{"kind", e.cause.record_kind}, {"id", e.cause.record_id}, {"error", e.cause.text}});
}

// The exception text carries the status, the user message and the place where the unchecked value
// was taken.
void throw_exception_from_error(const ApiError& e, const boost::source_location& loc) {
  throw std::runtime_error(std::string("unchecked error ") + std::to_string(e.status) + " " +
                           e.message + " at " + loc.file_name() + ":" + std::to_string(loc.line()));
}

}  // namespace tavro
