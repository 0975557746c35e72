#include "app/env.hpp"

#include <cstdlib>

#include <unicode/ustring.h>

namespace tavro {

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
