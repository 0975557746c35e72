#pragma once

#include <span>
#include <string>

#include "core/api_error.hpp"

namespace tavro {

// The main sequence over the arguments after the program name. Gives the exit code for the
// ways out that end without the fatal screen (0, or 1 for a failed verify), or the error whose
// text the fatal screen shows.
Result<int> async_main(std::span<const std::string> args);

// The process entry: runs the main sequence and turns its error into the fatal screen (exit 1).
int program_main(int argc, char** argv);

}  // namespace tavro
