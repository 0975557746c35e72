/*
 * Draws, normalizes, digests and formats eight-digit reset codes.
 */
#include "accounts/reset_code.hpp"

#include <array>
#include <cstring>

#include <fmt/format.h>

#include "core/digest.hpp"
#include "platform/random.hpp"

namespace tavro {

std::string random_reset_code(const std::function<std::uint32_t()>& draw) {
  std::uint32_t v = draw();
  while (v > 4199999999u) v = draw();
  return fmt::format("{:08d}", v % 100000000u);
}

std::string random_reset_code() {
  return random_reset_code([] {
    std::array<std::uint8_t, 4> b{};
    random_fill(b);
    std::uint32_t v = 0;
    std::memcpy(&v, b.data(), sizeof v);
    return v;
  });
}

std::string reset_code_digits(std::string_view typed) {
  std::string out;
  for (char c : typed) {
    if (c >= '0' && c <= '9') out.push_back(c);
  }
  return out;
}

std::string reset_code_digest(std::span<const std::uint8_t> server_key, std::string_view digits) {
  // The fixed prefix keeps these digests apart from HMACs that the same key makes over other text.
  return hmac_sha256_hex(server_key, std::string("tavro-password-reset:") + std::string(digits));
}

std::string reset_code_display(std::string_view code) {
  return std::string(code.substr(0, 4)) + "-" + std::string(code.substr(4));
}

}  // namespace tavro
