#pragma once

#include <cstdint>
#include <string>

#include <boost/system/result.hpp>

namespace tavro {

// The error value of every handler and store operation: an HTTP status and the Indonesian text
// shown to the user. The cause goes to the log, never into `message`.
struct ApiError {
  // Declared constructors keep ApiError from being constructible out of a single int (C++20
  // parenthesised aggregate init), which would make Result<int>'s implicit value constructor
  // ambiguous.
  ApiError() = default;
  ApiError(std::uint16_t s, std::string m, std::string c = {})
      : status(s), message(std::move(m)), code(std::move(c)) {}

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

inline ApiError api_error(std::uint16_t status, std::string message) {
  return ApiError{status, std::move(message), {}};
}

}  // namespace tavro
