#pragma once

#include <string>
#include <string_view>

#include "core/api_error.hpp"

namespace tavro {

// What the fatal-error screen says of a failed start: the error's message and, when a stored
// record could not be read, which one and what the office can do about it.
std::string fatal_error_text(const ApiError& error);

// The fatal-error screen as written to standard error, without the Enter prompt: the heading,
// an empty line and the error text's lines each indented by five spaces.
std::string fatal_screen_text(std::string_view error, bool colors);

// Writes the fatal-error screen to standard error, waits for Enter when standard input is a
// terminal, and ends the process with exit code 1.
[[noreturn]] void show_fatal_screen(std::string_view error);

}  // namespace tavro
