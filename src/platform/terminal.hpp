#pragma once

namespace tavro {

// Terminal tests of the standard streams. On Linux every terminal understands ANSI escape
// sequences, so "can the console show colours and titles" is the same test as "is a terminal".
bool stdin_is_terminal();
bool stdout_is_terminal();
bool stderr_is_terminal();

// Reads one line from standard input and drops it; end of input and read errors end the wait too.
void read_and_discard_stdin_line();

}  // namespace tavro
