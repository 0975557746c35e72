#include "platform/terminal.hpp"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace tavro {

bool stdin_is_terminal() { return isatty(STDIN_FILENO) == 1; }
bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }
bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }
bool enable_escape_sequences() { return stdout_is_terminal(); }
void prepare_standard_streams() {}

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

std::optional<std::string> read_secret_line(std::string_view prompt) {
  const bool terminal = stdin_is_terminal();
  termios saved{};
  bool echo_off = false;
  if (terminal) {
    if (write(STDERR_FILENO, prompt.data(), prompt.size()) < 0) {
      // The prompt is a courtesy; the line is read all the same.
    }
    if (tcgetattr(STDIN_FILENO, &saved) == 0) {
      termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      quiet.c_lflag |= ECHONL;
      echo_off = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
  }
  std::string line;
  bool any = false;
  char c = 0;
  for (;;) {
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    any = true;
    line += c;
  }
  if (echo_off) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!any && line.empty() && c != '\n') return std::nullopt;
  return line;
}

}  // namespace tavro
