/*
 * Computes the SHA-256 of the running program file with OpenSSL's EVP digest calls, reading 64 KiB
 * at a time, and keeps the hex text for the rest of the process. It also formats the version line.
 * Any failure, whether in locating, opening, reading or hashing the file, gives an empty string
 * rather than an error.
 */
#include "app/program_checksum.hpp"

#include <array>
#include <fstream>
#include <memory>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "core/hex.hpp"
#include "platform/platform_text.hpp"
#include "platform/program_path.hpp"

namespace tavro {
namespace {

std::string compute_program_sha256() {
  std::error_code ec;
  auto path = program_file_path(ec);
  if (ec) return {};
  return compute_file_sha256(path);
}

}  // namespace

std::string compute_file_sha256(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // The context is freed by unique_ptr on every early return.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return {};
  std::array<char, 1 << 16> buffer{};
  // The last, partial read sets eof, but gcount still holds its byte count, so those bytes are
  // hashed before the loop ends.
  while (in) {
    in.read(buffer.data(), buffer.size());
    if (in.gcount() > 0 &&
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(in.gcount())) != 1) {
      return {};
    }
  }
  // A short read at the end of the file is expected; only badbit marks a real read error.
  if (in.bad()) return {};
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1) return {};
  // For SHA-256, length is 32 bytes, which gives 64 hex digits.
  return hex_encode(std::span<const std::uint8_t>(digest.data(), length));
}

std::string program_sha256_hex() {
  // Hashed at most once per process; a failure stays empty and is not retried.
  static const std::string cell = compute_program_sha256();
  return cell;
}

std::string version_line() {
  return fmt::format("Tavro Meeting {} ({})", kVersionText, kPlatformText);
}

}  // namespace tavro
