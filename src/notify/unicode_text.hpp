#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/unicode.hpp"

namespace tavro {

// Small Unicode helpers over UTF-8 text, all through ICU, beside those of core/unicode. Invalid
// UTF-8 sequences count as one character each and are never treated as white space or letters.

// Full Unicode lower-case mapping (so "İ" grows to two code points).
inline std::string lower_case_full(std::string_view text) { return to_lower_full(text); }

// Trim, then lower-case: the stored form of account e-mail addresses.
std::string normalize_email(std::string_view text);

// Number of Unicode scalar values.
std::size_t scalar_count(std::string_view text);

// The first `n` scalar values of the text.
std::string_view first_scalars(std::string_view text, std::size_t n);

}  // namespace tavro
