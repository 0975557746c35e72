#include "core/env.hpp"

#include <cstdlib>

#include "core/utf8.hpp"

namespace tavro {

std::optional<std::string> env_set(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_well_formed_utf8(value)) return std::nullopt;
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

bool env_present(const char* name) { return std::getenv(name) != nullptr; }

void set_env(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

}  // namespace tavro
