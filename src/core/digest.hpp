#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavro {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 of the text's bytes.
Sha256Digest sha256(std::string_view text);

// HMAC-SHA-256 of `message` under `key`; the empty key is allowed.
Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::string_view message);

// SHA-256 of the text's bytes as 64 lower-case hexadecimal digits. Session ids, API-token hashes
// and e-mail keys of the reset rate are stored under it.
std::string sha256_hex(std::string_view text);

// HMAC-SHA-256 of `message` under `key` as 64 lower-case hexadecimal digits.
std::string hmac_sha256_hex(std::span<const std::uint8_t> key, std::string_view message);

// Byte equality that takes the same time for every pair of equal-length inputs.
bool constant_time_equals(std::string_view a, std::string_view b);

// 32 random bytes as URL-safe Base64 without padding (43 characters): session tokens, API
// tokens and single sign-on state.
std::string random_token_text();

}  // namespace tavro
