/*
 * Reads and sets process environment variables through the C library.
 */
#include "platform/environment.hpp"

#include <cstdlib>

namespace tavro {

// An unset name gives nullopt, but a set and empty one gives an empty string.
std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The overwrite flag of 1 replaces any existing value, and the result of setenv is ignored.
void set_environment_value(const char* name, const std::string& value) {
  ::setenv(name, value.c_str(), 1);
}

}  // namespace tavro
