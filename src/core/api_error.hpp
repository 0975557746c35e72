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
  internal,         // 500: any other failure of the program itself
};

std::uint16_t status_of(ErrorKind kind);

// The error value of every handler and store operation: its kind (hence the HTTP status) and
// the Indonesian text shown to the user. The cause goes to the log, never into `message`.
struct ApiError {
  ApiError() = default;
  ApiError(ErrorKind k, std::string m, std::string c = {})
      : kind(k), status(status_of(k)), message(std::move(m)), code(std::move(c)) {}

  ErrorKind kind = ErrorKind::internal;
  std::uint16_t status = 500;
  std::string message;
  // Set only by the session layer's refusals ("unauthenticated", "forbidden", "csrf").
  std::string code;

  friend bool operator==(const ApiError&, const ApiError&) = default;
};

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

inline bool is_not_found(const ApiError& e) { return e.kind == ErrorKind::not_found; }

}  // namespace tavro
