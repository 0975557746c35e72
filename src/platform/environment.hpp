#pragma once

#include <optional>
#include <string>

namespace tavro {

// A variable of this process's environment as bytes, nullopt when it is absent. On Windows the
// environment is UTF-16 and comes back as UTF-8; a value that is not valid UTF-16 comes back as
// ill-formed UTF-8, so the configuration's "not valid Unicode" rule still sees it.
std::optional<std::string> environment_value(const char* name);

// Sets (replaces) a variable of this process; an empty value stays set, empty. Child processes
// and libraries that read the environment themselves see the new value.
void set_environment_value(const char* name, const std::string& value);

}  // namespace tavro
