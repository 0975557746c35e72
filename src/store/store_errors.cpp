#include "store/store_errors.hpp"

#include <string>

namespace tavro {

ApiError storage_error(std::string_view cause) {
  return ApiError{ErrorKind::storage,
                  std::string(kStorageFailedText),
                  {},
                  ErrorCause{"database error", std::string(cause)}};
}

ApiError data_error(std::string_view json_error_text) {
  return ApiError{ErrorKind::storage,
                  std::string(kBadDataText),
                  {},
                  ErrorCause{"data error", std::string(json_error_text)}};
}

ApiError not_found_error() { return not_found_error(std::string(kNotFoundText)); }

}  // namespace tavro
