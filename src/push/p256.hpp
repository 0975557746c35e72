#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <openssl/types.h>

namespace tavro {

// NIST P-256 keys and the operations Web Push needs of them, over OpenSSL.

struct PKeyFree {
  void operator()(EVP_PKEY* key) const;
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyFree>;

inline constexpr std::size_t kP256PointSize = 65;  // 0x04, X, Y
using P256Point = std::array<std::uint8_t, kP256PointSize>;
using P256Scalar = std::array<std::uint8_t, 32>;

// The key pair of a big-endian private scalar; nothing unless 1 <= scalar < n.
PKey p256_key_from_scalar(std::span<const std::uint8_t> scalar);

// A fresh key pair from a cryptographically secure source seeded by the operating system.
PKey p256_generate_key();

// The private scalar as 32 big-endian bytes.
P256Scalar p256_private_scalar(const EVP_PKEY* key);

// The public point, uncompressed.
P256Point p256_public_point(const EVP_PKEY* key);

// A point of the curve in SEC 1 form (compressed or uncompressed) as its uncompressed form;
// nothing when the bytes are no point of the curve.
std::optional<P256Point> p256_read_point(std::span<const std::uint8_t> bytes);

// A public key of a point read by p256_read_point.
PKey p256_public_key(const P256Point& point);

// The ECDH shared secret (the X coordinate, 32 bytes).
std::optional<std::vector<std::uint8_t>> p256_ecdh(const EVP_PKEY* own, const EVP_PKEY* peer);

// ES256 (JWS): ECDSA over SHA-256 as the raw r || s pair, 32 bytes each.
std::optional<std::array<std::uint8_t, 64>> es256_sign(const EVP_PKEY* key,
                                                       std::string_view message);
bool es256_verify(const EVP_PKEY* key, std::string_view message,
                  std::span<const std::uint8_t> signature);

}  // namespace tavro
