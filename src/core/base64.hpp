#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// Standard alphabet with padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Standard alphabet with padding; anything else (white space, missing padding) gives nothing.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// Unpadded base64url (the URL-safe alphabet, no trailing "="), as Web Push, JWTs and our random
// tokens write it.
std::string base64url_encode(std::span<const std::uint8_t> bytes);

// Only the URL-safe alphabet without padding decodes; "=", "+", "/" or white space give nothing.
std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text);

}  // namespace tavro
