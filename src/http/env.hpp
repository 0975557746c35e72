#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// The three ways the program reads an environment variable.

// Set with valid UTF-8 text (an empty value counts as set).
std::optional<std::string> env_set(const char* name);
// The value when set, valid UTF-8 and not empty; otherwise the default.
std::string env_or_default(const char* name, std::string_view fallback);
// Set and byte for byte the word.
bool env_is_exactly(const char* name, std::string_view word);

}  // namespace tavro
