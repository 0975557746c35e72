/*
 * Builds and converts ZoomError values: the no-answer error logs a warning and gives the status-0
 * message with a 60-second retry, and the ApiError conversion puts a reachability hint in place of
 * status-0 messages.
 */
#include "zoom/zoom_error.hpp"

#include <stdexcept>

#include "core/log.hpp"

namespace tavro {

// Called by boost::system::result when value() is taken from a failure; only the message is kept.
void throw_exception_from_error(const ZoomError& e, const boost::source_location&) {
  throw std::runtime_error("unchecked Zoom error: " + e.message);
}

ZoomError zoom_no_answer_error(std::string_view failure) {
  log_event(LogLevel::warn, "tavro_meeting::zoom", "Permintaan ke Zoom gagal sebelum ada jawaban",
            {{"error", std::string(failure)}});
  return zoom_dropped_message();
}

ZoomError zoom_dropped_message() { return ZoomError(std::string(kZoomDroppedText), 60, 0); }

ApiError zoom_error_to_api_error(const ZoomError& error) {
  // Decided by the status: a message alone does not tell whether Zoom was reached.
  if (error.status == 0) {
    return outside_service_error(
        "Server Tavro Meeting tidak dapat menjangkau Zoom (jaringan, proxy, atau "
        "sertifikat). Periksa koneksi internet server, lalu coba lagi");
  }
  return outside_service_error(error.message);
}

}  // namespace tavro
