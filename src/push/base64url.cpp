/*
 * Converts between bytes and unpadded base64url using the standard-alphabet codec. Decoding maps
 * '-' and '_' to '+' and '/', refuses every other character that is not a letter or digit, and
 * pads with '=' to a multiple of four.
 */
#include "push/base64url.hpp"

#include "accounts/digest.hpp"
#include "core/base64.hpp"

namespace tavro {

std::string base64url_encode(std::span<const std::uint8_t> bytes) { return base64url_nopad(bytes); }

std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text) {
  // One character left over carries less than a byte: no encoder writes that.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string standard;
  standard.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '-') {
      standard += '+';
    } else if (c == '_') {
      standard += '/';
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      standard += c;
    } else {
      return std::nullopt;
    }
  }
  while (standard.size() % 4 != 0) standard += '=';
  return base64_decode(standard);
}

}  // namespace tavro
