#pragma once

#include <string>

namespace tavro {

// A random (version 4) UUID as 36 characters of lower-case hyphenated hexadecimal.
std::string new_uuid();

}  // namespace tavro
