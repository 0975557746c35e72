/*
 * Turns a failed start into a screen on standard error. fatal_error_text composes the message and
 * adds which stored record could not be read. fatal_screen_text lays out the heading and the
 * indented body. show_fatal_screen writes that text, waits for Enter when it can, and ends the
 * process with exit code 1 without running static destructors.
 */
#include "app/fatal_screen.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/paint.hpp"
#include "core/env.hpp"
#include "platform/terminal.hpp"

namespace tavro {
namespace {

std::string indented_body(std::string_view error) {
  std::string body;
  bool first = true;
  while (!error.empty()) {
    auto nl = error.find('\n');
    std::string_view line = error.substr(0, nl);
    // Only a "\r" before a "\n" is removed; the last line keeps any "\r" it has.
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // "a\r\nb" becomes "     a\n     b". A trailing "\n" adds no empty last line, because the loop
    // ends once nothing is left.
    if (!first) body += '\n';
    body += "     ";
    body += line;
    first = false;
    if (nl == std::string_view::npos) break;
    error.remove_prefix(nl + 1);
  }
  return body;
}

void write_stderr(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

}  // namespace

std::string fatal_error_text(const ApiError& error) {
  std::string out = error.message;
  // Without a named record the message is returned alone.
  if (!error.cause.names_record()) return out;
  out += "\nData tersimpan yang tidak terbaca: jenis \"";
  out += error.cause.record_kind;
  out += "\", id \"";
  out += error.cause.record_id;
  out += "\".";
  out +=
      "\nPulihkan dari cadangan, atau perbaiki atau hapus baris data itu di basis data, lalu "
      "jalankan lagi.";
  return out;
}

std::string fatal_screen_text(std::string_view error, bool colors) {
  std::string out = "\n   ";
  out += paint("1;31", "\u2715", colors);
  out += ' ';
  out += paint("1", "Tavro Meeting tidak dapat dijalankan", colors);
  out += "\n\n";
  out += indented_body(error);
  out += '\n';
  return out;
}

void show_fatal_screen(std::string_view error) {
  // Colours need all three conditions; enable_escape_sequences is only tried once the first two
  // pass.
  const bool colors = stderr_is_terminal() && !env_present("NO_COLOR") && enable_escape_sequences();
  write_stderr(fatal_screen_text(error, colors));
  // The wait happens only when a terminal can answer it; with redirected input the process ends at
  // once.
  if (stdin_is_terminal()) {
    write_stderr("\n     Tekan Enter untuk menutup jendela ini.");
    std::fflush(stderr);
    read_and_discard_stdin_line();
  }
  // std::_Exit does not flush stdio buffers, so both streams are flushed here first.
  std::fflush(stdout);
  std::fflush(stderr);
  // Skip static destructors: worker threads may still be running.
  std::_Exit(1);
}

}  // namespace tavro
