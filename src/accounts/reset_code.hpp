#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tavro {

// Eight decimal digits, leading zeros kept, drawn without bias: 32-bit draws above
// 4,199,999,999 are thrown away. `draw` supplies the 32-bit values (the OS random source by
// default; tests hand a fixed sequence).
std::string random_reset_code(const std::function<std::uint32_t()>& draw);
std::string random_reset_code();

// The ASCII digits of a typed code, in order ("1234-5678" and "1234 5678" give "12345678").
std::string reset_code_digits(std::string_view typed);

// The stored form of a code: HMAC-SHA-256 under the server key, so that reading the store does
// not reveal the code (a bare hash of 8 digits is reversed by trying all 10^8).
std::string reset_code_digest(std::span<const std::uint8_t> server_key, std::string_view digits);

// The code as the e-mail shows it: "1234-5678".
std::string reset_code_display(std::string_view code);

}  // namespace tavro
