#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/api_error.hpp"

namespace tavro {

inline constexpr std::size_t kBackupSaltSize = 16;
inline constexpr std::size_t kBackupNonceSize = 12;
inline constexpr std::size_t kBackupTagSize = 16;

using BackupKey = std::array<std::uint8_t, 32>;

// Argon2id (t=2, m=19456 KiB, p=1) over the password's UTF-8 bytes as given; fails with 400
// "Kata sandi cadangan tidak valid".
Result<BackupKey> derive_backup_key(std::string_view password, std::span<const std::uint8_t> salt);

struct SealedPayload {
  std::array<std::uint8_t, kBackupNonceSize> nonce{};
  std::vector<std::uint8_t> ciphertext;  // the tag at its end
};

// AES-256-GCM under a fresh random nonce, no associated data.
Result<SealedPayload> encrypt_backup_payload(std::span<const std::uint8_t> key,
                                             std::string_view plain);

// The plain text, or 400 "Kata sandi salah atau berkas cadangan rusak" when the tag does not
// verify (wrong key or password, damaged or cut file).
Result<std::string> decrypt_backup_payload(std::span<const std::uint8_t> key,
                                           std::span<const std::uint8_t> nonce,
                                           std::span<const std::uint8_t> ciphertext);

}  // namespace tavro
