#include "app/env.hpp"

#include <cstdlib>

#include <unicode/ustring.h>

namespace tavro {

bool is_valid_utf8(std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // Preflight only: a sentinel substitution char makes ICU report ill-formed input instead of
  // replacing it.
  u_strFromUTF8WithSub(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()),
                       U_SENTINEL, nullptr, &status);
  return status != U_INVALID_CHAR_FOUND && status != U_ILLEGAL_ARGUMENT_ERROR;
}

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  std::string value(v);
  if (!is_valid_utf8(value)) return std::nullopt;
  return value;
}

bool env_present(const char* name) { return std::getenv(name) != nullptr; }

void set_env(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

}  // namespace tavro
