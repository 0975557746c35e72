#include "notify/unicode_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tavro {
namespace {

// Decodes the scalar at byte offset `i`, moving `i` past it; a negative value marks a broken
// sequence.
UChar32 next_scalar(std::string_view text, std::size_t& i) {
  UChar32 c = 0;
  int32_t pos = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), pos, static_cast<int32_t>(text.size()), c);
  i = static_cast<std::size_t>(pos);
  return c;
}

}  // namespace

std::string normalize_email(std::string_view text) {
  return lower_case_full(trim_white_space(text));
}

std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) next_scalar(text, i);
  return n;
}

std::string_view first_scalars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < text.size(); ++k) next_scalar(text, i);
  return text.substr(0, i);
}

}  // namespace tavro
