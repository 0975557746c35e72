/*
 * Address checks built on the Unicode helpers. normalize_email trims and fully lower-cases.
 * is_valid_email applies a handful of shape tests. recipient_list splits free text at separators
 * and keeps only the pieces that pass is_valid_email.
 */
#include "core/email_address.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/unicode.hpp"

namespace tavro {

std::string normalize_email(std::string_view text) { return to_lower_full(trim_white_space(text)); }

bool is_valid_email(std::string_view text) {
  std::string_view t = trim_white_space(text);
  std::size_t at = t.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view domain = t.substr(at + 1);
  // Only the first "@" splits the text. The domain must hold a dot and must not start with one. An
  // empty domain fails here because it has no dot.
  if (domain.find('.') == std::string_view::npos || domain.front() == '.') return false;
  if (t.size() > 254 || t.back() == '.') return false;
  if (t.find_first_of("<>,;\"") != std::string_view::npos) return false;
  return !contains_white_space(t);
}

std::vector<std::string> recipient_list(std::string_view text) {
  std::vector<std::string> out;
  auto emit = [&](std::string_view piece) {
    while (!piece.empty() && (piece.front() == '<' || piece.front() == '>')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == '<' || piece.back() == '>')) piece.remove_suffix(1);
    if (is_valid_email(piece)) out.emplace_back(piece);
  };
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t at = i;
    UChar32 c = 0;
    int32_t pos = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), pos, static_cast<int32_t>(text.size()),
            c);
    i = static_cast<std::size_t>(pos);
    bool separator = c == ',' || c == ';' || (c >= 0 && u_isUWhiteSpace(c));
    if (separator) {
      emit(text.substr(start, at - start));
      start = i;
    }
  }
  emit(text.substr(start));
  return out;
}

}  // namespace tavro
