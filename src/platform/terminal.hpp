#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// Terminal tests of the standard streams (on Windows: the handle is a console).
bool stdin_is_terminal();
bool stdout_is_terminal();
bool stderr_is_terminal();

// Whether the console of standard output shows ANSI escape sequences (colours, the window
// title), switching them on where that is needed. Linux terminals always do, so this is the
// terminal test of standard output; on Windows it reads the console mode of standard output and
// writes it back with virtual-terminal processing added, false when either is refused.
bool enable_escape_sequences();

// Readies the standard streams once at start: on Windows the console shows UTF-8 and standard
// output and error write their bytes unchanged (no carriage return added before a line feed).
// Nothing to do on Linux.
void prepare_standard_streams();

// Reads one line from standard input and drops it; end of input and read errors end the wait too.
void read_and_discard_stdin_line();

// Reads one line from standard input without its line end. On a terminal the prompt goes to
// standard error first and the typed text is not echoed. Nothing when the input ends before
// any byte was read.
std::optional<std::string> read_secret_line(std::string_view prompt);

}  // namespace tavro
