#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// Terminal tests of the standard streams. On Linux every terminal understands ANSI escape
// sequences, so "can the console show colours and titles" is the same test as "is a terminal".
bool stdin_is_terminal();
bool stdout_is_terminal();
bool stderr_is_terminal();

// Reads one line from standard input and drops it; end of input and read errors end the wait too.
void read_and_discard_stdin_line();

// Reads one line from standard input without its line end. On a terminal the prompt goes to
// standard error first and the typed text is not echoed. Nothing when the input ends before
// any byte was read.
std::optional<std::string> read_secret_line(std::string_view prompt);

}  // namespace tavro
