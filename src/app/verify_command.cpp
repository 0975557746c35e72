/*
 * Implements the verify command. It takes the checksum text from a 64-digit argument, from a named
 * file, or from the sidecar file beside the program, then collects every line whose first token is
 * 64 hex digits. It succeeds when the program's own checksum is among them. Files are read whole
 * and must be well-formed UTF-8, and each failure becomes a message in the outcome rather than an
 * exception.
 */
#include "app/verify_command.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "app/program_checksum.hpp"
#include "core/env.hpp"
#include "core/hex.hpp"
#include "core/utf8.hpp"
#include "platform/path_text.hpp"
#include "platform/platform_text.hpp"
#include "platform/program_path.hpp"

namespace tavro {
namespace {

bool is_checksum_token(std::string_view t) {
  // Exactly 64 hex digits, which is the hex length of a SHA-256.
  return t.size() == 64 && std::ranges::all_of(t, is_hex_digit);
}

// The first token of a line, delimited by Unicode white space.
std::string_view first_token(std::string_view line) {
  const auto* s = reinterpret_cast<const uint8_t*>(line.data());
  const auto length = static_cast<int32_t>(line.size());
  int32_t i = 0;
  int32_t start = -1;
  while (i < length) {
    int32_t at = i;
    UChar32 c = 0;
    // U8_NEXT moves i past one code point and gives a negative c for a malformed sequence, which
    // then counts as a non-space byte inside a token.
    U8_NEXT(s, i, length, c);
    const bool space = c >= 0 && u_isUWhiteSpace(c);
    if (start < 0 && !space) start = at;
    // The token ends at the first white space after it, and `at` is the byte offset where that
    // space begins.
    if (start >= 0 && space) return line.substr(start, at - start);
  }
  // A line that is empty or all white space gives an empty view, which is_checksum_token rejects.
  if (start < 0) return {};
  return line.substr(start);
}

struct ReadText {
  bool ok = false;
  std::string text;
  std::string error;
};

ReadText read_utf8_file(const std::filesystem::path& path) {
  std::error_code ec;
  // A directory gets its own message instead of whatever opening or reading it would report.
  if (std::filesystem::is_directory(path, ec)) {
    return {false, {}, std::make_error_code(std::errc::is_a_directory).message()};
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return {false, {}, std::error_code(errno, std::generic_category()).message()};
  std::ostringstream buffer;
  buffer << in.rdbuf();
  std::string text = std::move(buffer).str();
  // A read failure other than reaching end of file reports the errno text.
  if (!in.good() && !in.eof()) {
    return {false, {}, std::error_code(errno, std::generic_category()).message()};
  }
  if (!is_well_formed_utf8(text)) return {false, {}, "stream did not contain valid UTF-8"};
  return {true, std::move(text), {}};
}

}  // namespace

std::vector<std::string> listed_checksums(std::string_view text) {
  std::vector<std::string> found;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (auto token = first_token(line); is_checksum_token(token)) {
      // Stored lower-cased, so an upper-case listing still compares equal to a lower-case program
      // checksum.
      found.push_back(lower_hex(token));
    }
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return found;
}

VerifyOutcome verify_against(const std::string& program_checksum,
                             const std::optional<std::string>& argument) {
  // An empty checksum means the program file could not be read, so nothing is compared.
  if (program_checksum.empty()) return {false, "Berkas aplikasi tidak dapat dibaca"};
  std::string checksum_text;
  if (!argument) {
    std::error_code ec;
    auto program = program_file_path(ec);
    if (ec) return {false, ec.message()};
    auto sidecar = program.parent_path() / "tavro-meeting.sha256";
    auto read = read_utf8_file(sidecar);
    if (!read.ok) {
      return {false, fmt::format("{} tidak ditemukan. Berikan checksum resmi: tavro-meeting "
                                 "verify <SHA-256 atau BINARY-SHA256SUMS.txt>",
                                 path_text(sidecar))};
    }
    checksum_text = std::move(read.text);
  } else if (is_checksum_token(*argument)) {
    checksum_text = *argument;
  } else {
    auto read = read_utf8_file(path_from_text(*argument));
    if (!read.ok) return {false, fmt::format("Tidak dapat membaca {}: {}", *argument, read.error)};
    checksum_text = std::move(read.text);
  }
  auto listed = listed_checksums(checksum_text);
  if (listed.empty()) return {false, "Tidak ada checksum SHA-256 yang valid untuk dibandingkan"};
  // Any one listed checksum is enough, so a sums file covering several builds matches as long as
  // one of its lines is this program's.
  if (std::ranges::find(listed, program_checksum) != listed.end()) {
    return {true, fmt::format("COCOK: berkas ini asli Tavro Meeting {} ({}).\nSHA-256 {}",
                              kVersionText, kPlatformText, program_checksum)};
  }
  return {false, fmt::format("TIDAK COCOK: berkas ini berbeda dari checksum resmi. Jangan "
                             "jalankan; unduh ulang dari halaman resmi.\nSHA-256 berkas ini: {}",
                             program_checksum)};
}

VerifyOutcome run_verify_command(const std::optional<std::string>& argument) {
  return verify_against(program_sha256_hex(), argument);
}

}  // namespace tavro
