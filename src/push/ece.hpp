#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "push/p256.hpp"

namespace tavro {

inline constexpr std::uint32_t kEceRecordSize = 4096;

// Message encryption for Web Push in the aes128gcm content coding: the body's header (salt,
// record size, key id = the sender's public point) and the payload in one record, unpadded.
// The sender's key pair and the salt must be fresh for every message; they are parameters so
// that a known example can be reproduced. A payload too long for the record size gets a record
// size of its own, so it is never split.
std::optional<std::vector<std::uint8_t>> encrypt_aes128gcm(
    std::span<const std::uint8_t> payload, const P256Point& receiver_point,
    std::span<const std::uint8_t> auth_secret, const EVP_PKEY* sender_key,
    std::span<const std::uint8_t, 16> salt, std::uint32_t record_size = kEceRecordSize);

}  // namespace tavro
