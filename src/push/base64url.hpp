#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// Unpadded base64url (the URL-safe alphabet, no trailing "="), as Web Push writes every key.
std::string base64url_encode(std::span<const std::uint8_t> bytes);

// Only the URL-safe alphabet without padding decodes; "=", "+", "/" or white space give nothing.
std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text);

}  // namespace tavro
