#include "platform/terminal.hpp"

#include <unistd.h>

#include <cerrno>

namespace tavro {

bool stdin_is_terminal() { return isatty(STDIN_FILENO) == 1; }
bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }
bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

void read_and_discard_stdin_line() {
  // Byte by byte on the raw descriptor: nothing else reads stdin, and a buffered reader could
  // block waiting for more than the one line we need.
  char c = 0;
  for (;;) {
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') return;
  }
}

}  // namespace tavro
