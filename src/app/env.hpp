#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// The process environment, read through the rules the configuration keys use.

// Present with a value that is valid UTF-8 (the empty value included); otherwise nullopt.
std::optional<std::string> env_text(const char* name);

// Present at all, whatever the value.
bool env_present(const char* name);

// Sets (replaces) a variable of this process.
void set_env(const char* name, const std::string& value);

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace tavro
