/*
 * Wraps OpenSSL's SHA-256 and HMAC-SHA-256 into fixed 32-byte digests, gives hex forms of both
 * through hex_encode, and adds a byte comparison built on CRYPTO_memcmp and random tokens made
 * from platform random bytes and base64url.
 */
#include "core/digest.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <array>

#include "core/base64.hpp"
#include "core/hex.hpp"
#include "platform/random.hpp"

namespace tavro {

Sha256Digest sha256(std::string_view text) {
  Sha256Digest md{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), md.data());
  return md;
}

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::string_view message) {
  // OpenSSL wants a non-null key pointer even for the empty key.
  static const unsigned char kNoKey = 0;
  Sha256Digest md{};
  unsigned int len = 0;
  // For an empty key the ternary hands OpenSSL the address of a static zero byte together with a
  // length of zero.
  HMAC(EVP_sha256(), key.empty() ? static_cast<const void*>(&kNoKey) : key.data(),
       static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), md.data(), &len);
  return md;
}

std::string sha256_hex(std::string_view text) { return hex_encode(sha256(text)); }

std::string hmac_sha256_hex(std::span<const std::uint8_t> key, std::string_view message) {
  return hex_encode(hmac_sha256(key, message));
}

bool constant_time_equals(std::string_view a, std::string_view b) {
  // Unequal lengths return at once, so only equal-length inputs are compared in constant time; two
  // empty texts are equal without calling OpenSSL.
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string random_token_text() {
  std::array<std::uint8_t, 32> raw{};
  random_fill(raw);
  return base64url_encode(raw);
}

}  // namespace tavro
