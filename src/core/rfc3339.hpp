#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavro {

// An RFC 3339 date and time ("2026-01-05T02:00:00Z", separator T, t or a blank, optional
// fraction, Z or a numeric offset) as Unix seconds.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

}  // namespace tavro
