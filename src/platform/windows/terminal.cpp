/*
 * Handles the standard streams. It tests whether each stream is a console, turns on escape
 * sequences, sets UTF-8 code pages and puts stdout and stderr in binary mode. It reads lines of
 * input, optionally with echo off for secrets. All reading goes through read_line, which reads one
 * character per call, so nothing past the line end is consumed.
 */
#include "platform/terminal.hpp"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/windows/wide_text.hpp"

namespace tavro {
namespace {

bool is_console(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// One line from standard input: from a console as UTF-16 (so any letter typed arrives), else as
// the bytes of the file or pipe. Nothing when the input ends before any character.
std::optional<std::string> read_line() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  std::string line;
  bool any = false;
  bool ended_by_line_feed = false;
  DWORD mode = 0;
  if (GetConsoleMode(in, &mode)) {
    std::wstring wline;
    wchar_t c = 0;
    DWORD n = 0;
    // One wide character per call; a failed read, or a read of zero characters, ends the line as
    // end of input.
    while (ReadConsoleW(in, &c, 1, &n, nullptr) && n == 1) {
      if (c == L'\n') {
        ended_by_line_feed = true;
        break;
      }
      any = true;
      wline += c;
    }
    // The line is converted once at the end, so the two halves of a surrogate pair, read in
    // separate calls, are joined.
    line = win::narrow(wline);
  } else {
    char c = 0;
    DWORD n = 0;
    while (ReadFile(in, &c, 1, &n, nullptr) && n == 1) {
      if (c == '\n') {
        ended_by_line_feed = true;
        break;
      }
      any = true;
      line += c;
    }
  }
  // A carriage return before the line feed (a CR LF line end) is dropped, whichever source the
  // line came from.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // An empty line ended by a line feed answers an empty string; only end of input with nothing
  // read answers nothing.
  if (!any && !ended_by_line_feed) return std::nullopt;
  return line;
}

}  // namespace

bool stdin_is_terminal() { return is_console(STD_INPUT_HANDLE); }
bool stdout_is_terminal() { return is_console(STD_OUTPUT_HANDLE); }
bool stderr_is_terminal() { return is_console(STD_ERROR_HANDLE); }

bool enable_escape_sequences() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(out, &mode)) return false;
  return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void prepare_standard_streams() {
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
  // Binary mode stops the C runtime from turning each "\n" into "\r\n", so output bytes go out
  // exactly as written.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void read_and_discard_stdin_line() { read_line(); }

std::optional<std::string> read_secret_line(std::string_view prompt) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  const bool console = GetConsoleMode(in, &mode) != 0;
  bool echo_off = false;
  if (console) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), prompt.data(), static_cast<DWORD>(prompt.size()),
              &written, nullptr);
    // echo_off records whether the mode change succeeded, so the old mode is restored only when it
    // was actually changed.
    echo_off = SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
  }
  auto line = read_line();
  if (echo_off) {
    SetConsoleMode(in, mode);
    // The line end the user typed was not echoed either.
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), "\n", 1, &written, nullptr);
  }
  return line;
}

}  // namespace tavro
