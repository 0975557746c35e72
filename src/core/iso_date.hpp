#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/civil_date.hpp"

namespace tavro {

// The calendar that typed dates (series ends, holidays) are read in.
inline constexpr std::int64_t kMinIsoDateYear = -262143;
inline constexpr std::int64_t kMaxIsoDateYear = 262142;

// Reads "2026-03-05", "2026-3-5", "+2026-03-05" (white space allowed before each number, nothing
// after the day). Fails on dates that do not exist or lie outside the calendar above.
std::optional<CivilDate> parse_iso_date(std::string_view text);

}  // namespace tavro
