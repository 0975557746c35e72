/*
 * Trims Unicode white space from UTF-8 text by code point, returning views into the caller's text.
 */
#include "booking/white_space.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tavro {

namespace {

std::size_t leading_end(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    std::int32_t next = i;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    // A sequence that fails to decode (c < 0) stops the scan like any non-space, so malformed
    // UTF-8 is never trimmed.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    i = next;
  }
  return static_cast<std::size_t>(i);
}

std::size_t trailing_start(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t i = static_cast<std::int32_t>(text.size());
  while (i > 0) {
    std::int32_t prev = i;
    UChar32 c;
    U8_PREV(s, 0, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    i = prev;
  }
  return static_cast<std::size_t>(i);
}

}  // namespace

std::string_view trim_leading_unicode_space(std::string_view text) {
  return text.substr(leading_end(text));
}

// Leading space goes first, then trailing: "  ab\t" becomes "ab", and all-space text becomes
// empty.
std::string_view trim_unicode_space(std::string_view text) {
  text = trim_leading_unicode_space(text);
  return text.substr(0, trailing_start(text));
}

bool is_unicode_blank(std::string_view text) { return trim_unicode_space(text).empty(); }

}  // namespace tavro
