/*
 * Reads environment variables through the platform layer under two rules: env_set and
 * env_or_default accept only well-formed UTF-8, while env_is_exactly and env_present look at the
 * raw value.
 */
#include "core/env.hpp"

#include "core/utf8.hpp"
#include "platform/environment.hpp"

namespace tavro {

std::optional<std::string> env_set(const char* name) {
  auto value = environment_value(name);
  if (!value || !is_well_formed_utf8(*value)) return std::nullopt;
  return value;
}

std::string env_or_default(const char* name, std::string_view fallback) {
  auto value = env_set(name);
  if (!value || value->empty()) return std::string(fallback);
  return *value;
}

bool env_is_exactly(const char* name, std::string_view word) {
  auto value = environment_value(name);
  // No UTF-8 check here: a byte-for-byte match is all that counts.
  return value && *value == word;
}

bool env_present(const char* name) { return environment_value(name).has_value(); }

void set_env(const char* name, const std::string& value) { set_environment_value(name, value); }

}  // namespace tavro
