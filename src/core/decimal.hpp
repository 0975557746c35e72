#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavro {

// An optional single sign ("+" or "-"), then one or more ASCII digits, within the signed 64-bit
// range. Anything else (blanks, a lone sign, an overflow) gives nothing.
std::optional<std::int64_t> parse_signed_decimal(std::string_view text);

}  // namespace tavro
