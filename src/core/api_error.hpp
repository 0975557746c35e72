#pragma once

#include <cstdint>
#include <string>

#include <boost/system/result.hpp>

namespace tavro {

// What went wrong, as the caller is told; the answered status follows from the kind.
enum class ErrorKind : std::uint8_t {
  bad_input,        // 400: the request cannot be carried out as sent
  outside_service,  // 400: Zoom or another outside service refused or failed
  unauthenticated,  // 401
  forbidden,        // 403: signed in, but not allowed
  not_found,        // 404
  conflict,         // 409: the data's current state refuses the change
  too_many,         // 429: asked too often; try again later
  storage,          // 500: the database or a stored record failed
  busy,             // 503: another session holds what the change needs; try again shortly
  stopping,         // 503: the service is stopping and cut the request off
  internal,         // 500: any other failure of the program itself
};

std::uint16_t status_of(ErrorKind kind);

// Why an internal fault happened, for the log alone: the event ("database error", "data error")
// and the cause's own text. Empty for the errors a user causes.
struct ErrorCause {
  ErrorCause() = default;
  ErrorCause(std::string event_name, std::string cause_text)
      : event(std::move(event_name)), text(std::move(cause_text)) {}

  std::string event;
  std::string text;
  // The stored record that could not be read, when that is the failure: its kind and id, so
  // that the log and the start's refusal name the row to mend, and a digest of its body, so that
  // the log names it once while it stays as it is.
  std::string record_kind;
  std::string record_id;
  std::string record_digest;

  bool empty() const { return event.empty(); }
  bool names_record() const { return !record_kind.empty(); }
};

// The error value of every handler and store operation: its kind (hence the HTTP status) and
// the Indonesian text shown to the user. The cause travels with the error up to the request or
// job boundary, which logs it once (log_error_cause); it is never answered.
struct ApiError {
  ApiError() = default;
  ApiError(ErrorKind k, std::string m, std::string c = {}, ErrorCause why = {})
      : kind(k),
        status(status_of(k)),
        message(std::move(m)),
        code(std::move(c)),
        cause(std::move(why)) {}

  ErrorKind kind = ErrorKind::internal;
  std::uint16_t status = 500;
  std::string message;
  // Set only by the session layer's refusals ("unauthenticated", "forbidden", "csrf").
  std::string code;
  ErrorCause cause;

  // Two errors are the same answer whatever their causes.
  friend bool operator==(const ApiError& a, const ApiError& b) {
    return a.kind == b.kind && a.status == b.status && a.message == b.message && a.code == b.code;
  }
};

// Logs the error's cause, if it has one, as one ERROR event; called where a request is answered
// or a worker job's failure is handled, so each cause is logged exactly once. A cause that names
// an unreadable record is logged the first time that record's body is met, not at every request
// or job round that meets it again.
void log_error_cause(const ApiError& e);

// `.value()` on a Result holding an error is a bug; boost finds this through ADL and we throw a
// plain exception that the request and worker boundaries catch and log.
[[noreturn]] void throw_exception_from_error(const ApiError& e, const boost::source_location& loc);

template <class T>
using Result = boost::system::result<T, ApiError>;

// Result<void> helper: `return ok();`
inline Result<void> ok() { return {}; }

// The named ways to make an error, one per kind.
inline ApiError bad_input_error(std::string message) {
  return {ErrorKind::bad_input, std::move(message)};
}
inline ApiError outside_service_error(std::string message) {
  return {ErrorKind::outside_service, std::move(message)};
}
inline ApiError unauthenticated_error(std::string message) {
  return {ErrorKind::unauthenticated, std::move(message)};
}
inline ApiError forbidden_error(std::string message) {
  return {ErrorKind::forbidden, std::move(message)};
}
inline ApiError not_found_error(std::string message) {
  return {ErrorKind::not_found, std::move(message)};
}
inline ApiError conflict_error(std::string message) {
  return {ErrorKind::conflict, std::move(message)};
}
inline ApiError too_many_error(std::string message) {
  return {ErrorKind::too_many, std::move(message)};
}
inline ApiError internal_error(std::string message) {
  return {ErrorKind::internal, std::move(message)};
}

// `e` carrying the cause of the failure it stands for, so wrapping a failure keeps it for the log.
inline ApiError with_cause_of(ApiError e, const ApiError& from) {
  e.cause = from.cause;
  return e;
}

inline bool is_not_found(const ApiError& e) { return e.kind == ErrorKind::not_found; }

}  // namespace tavro
