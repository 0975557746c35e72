#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavro {

// Text helpers over Unicode scalar values (ICU). Inputs are UTF-8; invalid sequences count as
// one character each and are kept as they are.

// Removes White_Space characters at both ends.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_leading_white_space(std::string_view text);
bool is_blank(std::string_view text);  // empty after trimming
// Number of Unicode scalar values.
std::size_t char_count(std::string_view text);
// The first / last `n` scalar values.
std::string_view char_prefix(std::string_view text, std::size_t n);
std::string_view char_suffix(std::string_view text, std::size_t n);
// Full lower-casing (final sigma included), locale independent.
std::string to_lower_full(std::string_view text);
// Byte order of the full lower-cased texts; the ordering of names "compared in lower case".
bool less_nocase(std::string_view a, std::string_view b);
bool contains_white_space(std::string_view text);

}  // namespace tavro
