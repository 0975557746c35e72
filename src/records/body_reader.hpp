#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/system/result.hpp>

namespace tavro {

// A request body or query the reader refuses before any handler runs: answered as plain text
// ("text/plain; charset=utf-8") with this status.
struct BodyRefusal {
  std::uint16_t status = 400;
  std::string text;

  friend bool operator==(const BodyRefusal&, const BodyRefusal&) = default;
};

[[noreturn]] void throw_exception_from_error(const BodyRefusal& e,
                                             const boost::source_location& loc);

template <class T>
using BodyResult = boost::system::result<T, BodyRefusal>;

inline constexpr std::size_t kBodyLimit = 1'048'576;

// application/json, or any application/<x>+json, parameters allowed.
bool is_json_content_type(std::string_view content_type);

// Reads a request body into a record: 415 when the content type is not JSON, 413 over `limit`,
// 400 for text that is not JSON, 422 (with the member path) for JSON that does not fit.
template <class T>
BodyResult<T> read_body(std::string_view content_type, std::string_view body,
                        std::size_t limit = kBodyLimit);

}  // namespace tavro
