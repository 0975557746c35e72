/*
 * Hashes, verifies and rules passwords with the Argon2 library and ICU. New hashes use fixed
 * id-variant parameters and a fresh 16-byte salt. Verification parses the stored PHC string only
 * far enough to refuse malformed text, and Argon2 reads the parameters from it.
 */
#include "accounts/password.hpp"

#include <argon2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <vector>

#include "core/log.hpp"
#include "core/unicode.hpp"
#include "platform/random.hpp"

namespace tavro {
namespace {

constexpr std::uint32_t kTimeCost = 2;
// 19456 KiB is 19 MiB of memory per hash.
constexpr std::uint32_t kMemoryKib = 19456;
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

// Length in bytes of an unpadded Base64 field, or -1 when its length cannot be one.
long decoded_length(std::string_view field) {
  // Unpadded Base64 turns each 4 characters into 3 bytes, so 43 characters give 32 bytes and 22
  // give 16. A remainder of 1 character cannot encode anything.
  if (field.size() % 4 == 1) return -1;
  return static_cast<long>(field.size() * 3 / 4);
}

}  // namespace

const std::string_view kPlaceholderHash =
    "$argon2id$v=19$m=19456,t=2,p=1$cXgtcGxhY2U$SMBVkHSAGtSWX96ARKIfYSX1vP/y+5J2";

bool is_known_role(const Word<Role>& role) { return role.value().has_value(); }

Result<std::string> hash_password(std::string_view password) {
  std::array<std::uint8_t, kSaltBytes> salt{};
  random_fill(salt);
  std::vector<char> encoded(
      argon2_encodedlen(kTimeCost, kMemoryKib, kLanes, kSaltBytes, kHashBytes, Argon2_id) + 1);
  int rc =
      argon2id_hash_encoded(kTimeCost, kMemoryKib, kLanes, password.data(), password.size(),
                            salt.data(), salt.size(), kHashBytes, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) {
    log_event(LogLevel::error, "tavro_meeting", "password hash failed",
              {{"error", argon2_error_message(rc)}});
    return internal_error("Kata sandi tidak dapat diproses; coba kembali");
  }
  return std::string(encoded.data());
}

bool verify_password(std::string_view password, std::string_view stored) {
  if (stored.empty() || stored.front() != '$') return false;
  argon2_type type;
  std::string_view rest = stored.substr(1);
  if (rest.starts_with("argon2id$")) {
    type = Argon2_id;
  } else if (rest.starts_with("argon2i$")) {
    type = Argon2_i;
  } else if (rest.starts_with("argon2d$")) {
    type = Argon2_d;
  } else {
    return false;
  }
  // An embedded NUL would cut short the C string handed to argon2_verify, so such text is refused.
  if (stored.find('\0') != std::string_view::npos) return false;
  // Fields: "", algorithm, version, parameters, salt, hash.
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    std::size_t end = stored.find('$', start);
    fields.push_back(stored.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Splitting "$argon2id$v=19$m=...$salt$hash" on '$' gives six fields, the first empty; any other
  // count is malformed.
  if (fields.size() != 6) return false;
  if (fields[2] != "v=19" && fields[2] != "v=16") return false;
  long out_len = decoded_length(fields[5]);
  // A 32-byte hash written as 43 characters passes. Hash fields decoding to fewer than 10 or more
  // than 64 bytes are refused before Argon2 runs.
  if (out_len < 10 || out_len > 64) return false;
  std::string text(stored);
  // argon2_verify recomputes with the stored parameters and compares in constant time.
  return argon2_verify(text.c_str(), password.data(), password.size(), type) == ARGON2_OK;
}

void verify_against_placeholder(std::string_view password) {
  (void)verify_password(password, kPlaceholderHash);
}

Result<void> check_password_policy(std::string_view password) {
  if (password.empty() || char_count(password) < 8 || password.size() > 200) {
    return bad_input_error("Kata sandi minimal 8 karakter");
  }
  bool has_non_digit = false;
  bool has_non_alpha = false;
  for (std::size_t i = 0; i < password.size();) {
    UChar32 c = 0;
    int32_t pos = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(password.data()), pos,
            static_cast<int32_t>(password.size()), c);
    i = static_cast<std::size_t>(pos);
    if (!(c >= '0' && c <= '9')) has_non_digit = true;
    // U8_NEXT yields a negative value for an ill-formed byte sequence, which counts as neither
    // digit nor letter. So "abcdefgh" and "12345678" are refused, while "abcd1234" passes.
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) has_non_alpha = true;
  }
  if (!has_non_digit || !has_non_alpha) {
    return bad_input_error("Kata sandi harus memadukan huruf dan angka atau simbol");
  }
  return ok();
}

}  // namespace tavro
