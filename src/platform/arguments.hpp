#pragma once

#include <string>
#include <vector>

namespace tavro {

// The program's command-line arguments after the program name, as UTF-8 text (on Windows read
// from the UTF-16 command line, since `argv` there is in the local code page).
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace tavro
