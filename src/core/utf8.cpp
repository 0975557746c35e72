/*
 * Checks and repairs UTF-8 with ICU's U8_NEXT, which moves the index past one sequence at a time
 * and yields a negative code point for an ill-formed one.
 */
#include "core/utf8.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace tavro {

bool is_well_formed_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto len = static_cast<std::int32_t>(bytes.size());
  std::int32_t i = 0;
  while (i < len) {
    UChar32 c;
    // U8_NEXT always advances i, so the loop ends; a negative c stops the check at the first bad
    // sequence.
    U8_NEXT(s, i, len, c);
    if (c < 0) return false;
  }
  return true;
}

std::string replace_ill_formed_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto len = static_cast<std::int32_t>(bytes.size());
  std::int32_t i = 0;
  while (i < len) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, len, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      // Well-formed sequences are copied unchanged, byte for byte from start to the new index.
      out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

}  // namespace tavro
