#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// The process environment, read by the rules the configuration keys use.

// Set with valid UTF-8 text (an empty value counts as set); otherwise nullopt.
std::optional<std::string> env_set(const char* name);
// The value when set, valid UTF-8 and not empty; otherwise the default.
std::string env_or_default(const char* name, std::string_view fallback);
// Set and byte for byte the word.
bool env_is_exactly(const char* name, std::string_view word);
// Present at all, whatever the value.
bool env_present(const char* name);
// Sets (replaces) a variable of this process.
void set_env(const char* name, const std::string& value);

}  // namespace tavro
