/*
 * Reads environment variables in three ways. env_set keeps only values that are set and pass
 * is_utf8_text. env_or_default also treats an empty value as unset. env_is_exactly compares the
 * raw bytes and skips that UTF-8 check.
 */
#include "http/env.hpp"

#include <cstdlib>

#include "http/router.hpp"

namespace tavro {

std::optional<std::string> env_set(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_utf8_text(value)) return std::nullopt;
  return std::string(value);
}

std::string env_or_default(const char* name, std::string_view fallback) {
  auto value = env_set(name);
  if (!value || value->empty()) return std::string(fallback);
  return *value;
}

bool env_is_exactly(const char* name, std::string_view word) {
  const char* value = std::getenv(name);
  return value != nullptr && std::string_view(value) == word;
}

}  // namespace tavro
