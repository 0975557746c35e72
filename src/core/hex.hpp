#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// The value of one hexadecimal digit of either case, or -1 for any other character.
int hex_digit_value(char c);

// True for 0-9, a-f and A-F.
bool is_hex_digit(char c);

// The text with A-F folded to a-f and every other byte kept.
std::string lower_hex(std::string_view text);

// Lower-case hexadecimal, two digits per byte.
std::string hex_encode(std::span<const std::uint8_t> bytes);

// Digits of either case. An odd number of digits or any other character gives nothing.
std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text);

}  // namespace tavro
