#pragma once

#include <string_view>

namespace tavro {

// Byte-level trimming for protocol texts (header values, cookie pieces, SQL scripts), where only
// the named ASCII characters count as blanks.
inline constexpr std::string_view kSpaceTab = " \t";
inline constexpr std::string_view kAsciiWhiteSpace = " \t\r\n";

std::string_view trim_ascii_front(std::string_view text, std::string_view blanks = kSpaceTab);
std::string_view trim_ascii_back(std::string_view text, std::string_view blanks = kSpaceTab);
std::string_view trim_ascii(std::string_view text, std::string_view blanks = kSpaceTab);

// Printable ASCII or a tab: what a header value or a cookie may carry.
bool is_visible_ascii(std::string_view text);

}  // namespace tavro
