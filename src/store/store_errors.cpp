#include "store/store_errors.hpp"

#include <string>

#include "core/log.hpp"

namespace tavro {

ApiError storage_error(std::string_view cause) {
  log_event(LogLevel::error, "tavro_meeting", "database error", {{"error", std::string(cause)}});
  return ApiError{ErrorKind::storage, std::string(kStorageFailedText)};
}

ApiError data_error(std::string_view json_error_text) {
  log_event(LogLevel::error, "tavro_meeting", "data error",
            {{"error", std::string(json_error_text)}});
  return ApiError{ErrorKind::storage, std::string(kBadDataText)};
}

ApiError not_found_error() { return not_found_error(std::string(kNotFoundText)); }

}  // namespace tavro
