#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/system/result.hpp>

#include "core/api_error.hpp"

namespace tavro {

// The failure of a Zoom call. `status` is Zoom's HTTP status or one this client assigns
// (401, 403); 0 means that no usable answer came, so whether Zoom acted is unknown.
struct ZoomError {
  ZoomError() = default;
  ZoomError(std::string m, std::int64_t r, std::uint16_t s)
      : message(std::move(m)), retry_after(r), status(s) {}

  std::string message;
  std::int64_t retry_after = 0;
  std::uint16_t status = 0;

  friend bool operator==(const ZoomError&, const ZoomError&) = default;
};

[[noreturn]] void throw_exception_from_error(const ZoomError& e, const boost::source_location& loc);

template <class T>
using ZoomResult = boost::system::result<T, ZoomError>;

inline constexpr std::string_view kZoomDroppedText =
    "Koneksi ke Zoom terputus; hasil perlu diverifikasi";

// The no-answer error, after a WARN event naming the transport failure.
ZoomError zoom_no_answer_error(std::string_view failure);
// The same error without a log event.
ZoomError zoom_dropped_message();

// What the connection routes answer for a Zoom failure: always 400.
ApiError zoom_error_to_api_error(const ZoomError& error);

}  // namespace tavro
