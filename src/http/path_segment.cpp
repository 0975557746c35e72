/*
 * Converts between raw bytes and single path segments: percent_decode undoes %XX escapes and
 * refuses broken ones, and encode_path_segment escapes every byte outside the unreserved set.
 */
#include "http/path_segment.hpp"

#include "core/hex.hpp"

namespace tavro {

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two more characters must follow the %, so "%4" at the end gives nothing, as does a digit
    // hex_digit_value rejects with a negative value; "+" is left as is, not turned into a space.
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hex_digit_value(text[i + 1]), lo = hex_digit_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::string encode_path_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Example: "a/b c" becomes "a%2Fb%20c", so a slash in an id cannot open a new segment.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

}  // namespace tavro
