/*
 * Trims chosen ASCII blank characters from either end of a view without copying, and checks that a
 * text holds only printable ASCII or tabs.
 */
#include "core/ascii.hpp"

namespace tavro {

std::string_view trim_ascii_front(std::string_view text, std::string_view blanks) {
  while (!text.empty() && blanks.find(text.front()) != std::string_view::npos) {
    text.remove_prefix(1);
  }
  return text;
}

std::string_view trim_ascii_back(std::string_view text, std::string_view blanks) {
  while (!text.empty() && blanks.find(text.back()) != std::string_view::npos) {
    text.remove_suffix(1);
  }
  return text;
}

// The result is a view into the caller's text and is valid only as long as that text is.
std::string_view trim_ascii(std::string_view text, std::string_view blanks) {
  return trim_ascii_back(trim_ascii_front(text, blanks), blanks);
}

bool is_visible_ascii(std::string_view text) {
  for (unsigned char c : text) {
    // Bytes are read unsigned, so every byte above 0x7e fails, UTF-8 included, and so does DEL.
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

}  // namespace tavro
