/*
 * Fills 16 random bytes, forces the version bits of byte 6 and the variant bits of byte 8, then
 * splits the 32 hex digits 8-4-4-4-12.
 */
#include "core/uuid.hpp"

#include <array>
#include <cstdint>

#include "core/hex.hpp"
#include "platform/random.hpp"

namespace tavro {

std::string new_uuid() {
  std::array<std::uint8_t, 16> b{};
  random_fill(b);
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  const std::string h = hex_encode(b);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

}  // namespace tavro
