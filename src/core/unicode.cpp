/*
 * UTF-8 text helpers built on ICU. Scalar values are stepped with U8_NEXT and U8_PREV, white space
 * means the Unicode White_Space property, and counts and prefixes are measured in scalar values.
 * Lower-casing goes through a UnicodeString with the root locale. The views returned by the
 * trimming, prefix and suffix functions point into the caller's text.
 */
#include "core/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace tavro {

namespace {

// Next scalar value at `i`; an invalid byte counts as one character.
UChar32 next_char(std::string_view text, std::size_t& i) {
  auto length = static_cast<std::int32_t>(text.size());
  auto pos = static_cast<std::int32_t>(i);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), pos, length, c);
  i = static_cast<std::size_t>(pos);
  return c;
}

std::size_t leading_white_space_end(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    UChar32 c = next_char(text, next);
    // A negative value marks an ill-formed sequence, which stops the trim like any non-space
    // character.
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    start = next;
  }
  return start;
}

}  // namespace

std::string_view trim_leading_white_space(std::string_view text) {
  return text.substr(leading_white_space_end(text));
}

std::string_view trim_white_space(std::string_view text) {
  const std::size_t start = leading_white_space_end(text);
  std::size_t end = text.size();
  while (end > start) {
    auto pos = static_cast<std::int32_t>(end);
    UChar32 c;
    // U8_PREV steps back from end but never past start, so the trailing scan cannot reenter the
    // leading white space already cut.
    U8_PREV(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::int32_t>(start),
            pos, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    end = static_cast<std::size_t>(pos);
  }
  return text.substr(start, end - start);
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

bool contains_white_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    UChar32 c = next_char(text, i);
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return true;
  }
  return false;
}

std::size_t char_count(std::string_view text) {
  std::size_t i = 0, n = 0;
  while (i < text.size()) {
    next_char(text, i);
    ++n;
  }
  return n;
}

std::string_view char_prefix(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < text.size(); ++k) next_char(text, i);
  return text.substr(0, i);
}

std::string_view char_suffix(std::string_view text, std::size_t n) {
  std::size_t total = char_count(text);
  // A text of n characters or fewer comes back whole. Otherwise the first total - n characters are
  // skipped, so "héllo" with n = 2 gives "lo".
  if (total <= n) return text;
  std::size_t i = 0;
  for (std::size_t k = 0; k < total - n; ++k) next_char(text, i);
  return text.substr(i);
}

std::string to_lower_full(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool less_nocase(std::string_view a, std::string_view b) {
  // Both sides are lowered in full and then compared as UTF-8 bytes, so "B" sorts after "a".
  return to_lower_full(a) < to_lower_full(b);
}

}  // namespace tavro
